#!/usr/bin/env python3
"""Fails when a linked x86-64 program holds AVX code outside Highway's AVX targets.

Highway compiles the AVX2 and AVX-512 draw paths into the namespaces N_AVX2,
N_AVX3 and N_AVX3_DL, and dispatches to them only on processors that have the
instructions. Any other function must run on the baseline. A file compiled
with -mavx2 (say) breaks that silently: the inline functions it uses are
emitted there as AVX copies too, and the linker may keep one of those for every
caller. This disassembles the programs and lists each function outside those
namespaces that uses a VEX- or EVEX-encoded instruction. A listing in which no
instruction is recognised fails too: the check would read nothing.

    baseline_code_test.py OBJDUMP PROGRAM...
"""
import re
import subprocess
import sys

AVX_NAMESPACES = ("::N_AVX2::", "::N_AVX3::", "::N_AVX3_DL::")
FUNCTION = re.compile(r"^[0-9a-f]+ <(.*)>:$")
# GNU objdump indents instructions; llvm-objdump does not once an address has
# eight or more hex digits, as in Windows and Mach-O images.
INSTRUCTION = re.compile(r"^\s*[0-9a-f]+:\s+(\S+)\s*(.*)$")
# VEX and EVEX instructions are the SSE and AVX ones spelled with a leading v,
# or any instruction on ymm, zmm or mask registers.
AVX_REGISTER = re.compile(r"%(ymm[0-9]+|zmm[0-9]+|k[0-7])\b")
NOT_VEX = {"verr", "verw"}


def is_avx(mnemonic, operands):
    return (mnemonic.startswith("v") and mnemonic not in NOT_VEX) or AVX_REGISTER.search(operands) is not None


def disassemble(objdump, program):
    return subprocess.run([objdump, "-d", "-C", "--no-show-raw-insn", program],
                          check=True, capture_output=True, text=True).stdout


def offenders(listing):
    """The first AVX instruction of each function outside the AVX targets, and
    how many instructions the listing has."""
    found = {}
    instructions = 0
    function = None
    for line in listing.splitlines():
        start = FUNCTION.match(line)
        if start:
            function = start.group(1)
            continue
        instruction = INSTRUCTION.match(line)
        if function is None or instruction is None:
            continue
        instructions += 1
        if not any(n in function for n in AVX_NAMESPACES) and is_avx(instruction.group(1), instruction.group(2)):
            found.setdefault(function, line.strip())
    return found, instructions


def main():
    objdump, programs = sys.argv[1], sys.argv[2:]
    failed = False
    for program in programs:
        found, instructions = offenders(disassemble(objdump, program))
        for function, line in sorted(found.items()):
            print("%s: %s uses AVX outside the AVX targets: %s" % (program, function, line))
        if instructions == 0:
            print("%s: no instruction recognised in the listing of %s" % (program, objdump))
        failed = failed or bool(found) or instructions == 0
        if not found and instructions > 0:
            print("%s: AVX code only in %s" % (program, ", ".join(n.strip(":") for n in AVX_NAMESPACES)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
