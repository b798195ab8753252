#!/usr/bin/env python3
"""Fails when a linked x86-64 program holds AVX code outside Highway's AVX targets.

Highway compiles the AVX2 and AVX-512 draw paths into the namespaces N_AVX2,
N_AVX3 and N_AVX3_DL, and dispatches to them only on processors that have the
instructions. Any other function must run on the baseline. A file compiled
with -mavx2 (say) breaks that silently: the inline functions it uses are
emitted there as AVX copies too, and the linker may keep one of those for every
caller. This disassembles the programs and lists each function outside those
namespaces that uses a VEX- or EVEX-encoded instruction.

    baseline_code_test.py OBJDUMP PROGRAM...
"""
import re
import subprocess
import sys

AVX_NAMESPACES = ("::N_AVX2::", "::N_AVX3::", "::N_AVX3_DL::")
FUNCTION = re.compile(r"^[0-9a-f]+ <(.*)>:$")
INSTRUCTION = re.compile(r"^\s+[0-9a-f]+:\s+(\S+)\s*(.*)$")
# VEX and EVEX instructions are the SSE and AVX ones spelled with a leading v,
# or any instruction on ymm, zmm or mask registers.
AVX_REGISTER = re.compile(r"%(ymm|zmm|k[0-7])\b")
NOT_VEX = {"verr", "verw"}


def is_avx(mnemonic, operands):
    return (mnemonic.startswith("v") and mnemonic not in NOT_VEX) or AVX_REGISTER.search(operands) is not None


def offenders(objdump, program):
    listing = subprocess.run([objdump, "-d", "-C", "--no-show-raw-insn", program],
                             check=True, capture_output=True, text=True).stdout
    found = {}
    function = None
    for line in listing.splitlines():
        start = FUNCTION.match(line)
        if start:
            function = start.group(1)
            continue
        instruction = INSTRUCTION.match(line)
        if function is None or instruction is None or any(n in function for n in AVX_NAMESPACES):
            continue
        if is_avx(instruction.group(1), instruction.group(2)):
            found.setdefault(function, line.strip())
    return found


def main():
    objdump, programs = sys.argv[1], sys.argv[2:]
    failed = False
    for program in programs:
        found = offenders(objdump, program)
        for function, line in sorted(found.items()):
            print("%s: %s uses AVX outside the AVX targets: %s" % (program, function, line))
        failed = failed or bool(found)
        if not found:
            print("%s: AVX code only in %s" % (program, ", ".join(n.strip(":") for n in AVX_NAMESPACES)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
