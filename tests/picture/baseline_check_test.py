#!/usr/bin/env python3
"""The baseline check itself, on listings in the forms objdump prints them.

Each case hands baseline_code_test.py a listing through a stand-in objdump
and expects its verdict.
"""
import os
import stat
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "baseline_code_test.py")

# GNU objdump: instructions indented.
GNU_PLAIN_AVX = """
Disassembly of section .text:

0000000000401000 <drawRow(double*)>:
  401000:\tvmovsd 0x8(%rdi),%xmm0
  401005:\tret
"""
# llvm-objdump on a Windows image: addresses of nine hex digits, no indent.
LLVM_WINDOWS_PLAIN_AVX = """
Disassembly of section .text:

0000000140001000 <drawRow(double*)>:
140001000:     \tvmovsd\t8(%rdi), %xmm0
140001005:     \tretq
"""
LLVM_WINDOWS_AVX_IN_TARGET = """
0000000140001000 <draw_detail::N_AVX2::drawRow(double*)>:
140001000:     \tvfmadd231pd\t%ymm1, %ymm2, %ymm0
140001005:     \tretq

0000000140001010 <main>:
140001010:     \tverr\t%ax
140001013:     \tmovsd\t8(%rdi), %xmm0
140001018:     \tretq
"""
MASK_REGISTER = """
0000000000401000 <lanesOf(int)>:
  401000:\tkmovw  %edi,%k1
"""
NO_INSTRUCTIONS = """
perlin.exe:\tfile format unknown

Disassembly of section .text:

0000000140001000 <main>:
"""

CASES = [
    # name, listing, exit code, text the verdict must hold
    ("GNU listing, AVX in a plain function", GNU_PLAIN_AVX, 1, "drawRow(double*) uses AVX"),
    ("llvm listing of a Windows image, AVX in a plain function", LLVM_WINDOWS_PLAIN_AVX, 1,
     "drawRow(double*) uses AVX"),
    ("AVX only in the AVX2 target; verr is no VEX instruction", LLVM_WINDOWS_AVX_IN_TARGET, 0, "AVX code only in"),
    ("an AVX-512 mask register, whose mnemonic has no v", MASK_REGISTER, 1, "lanesOf(int) uses AVX"),
    ("a listing in which nothing reads as an instruction", NO_INSTRUCTIONS, 1, "no instruction recognised"),
]


class BaselineCheck(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.objdump = os.path.join(self.directory.name, "objdump")
        with open(self.objdump, "w") as script:
            script.write("#!%s\nimport sys\nsys.stdout.write(open(sys.argv[-1]).read())\n" % sys.executable)
        os.chmod(self.objdump, stat.S_IRWXU)

    def tearDown(self):
        self.directory.cleanup()

    def test_verdicts(self):
        for name, listing, code, verdict in CASES:
            with self.subTest(name):
                program = os.path.join(self.directory.name, "program")
                with open(program, "w") as out:
                    out.write(listing)
                run = subprocess.run([sys.executable, CHECK, self.objdump, program], capture_output=True, text=True)
                self.assertEqual(run.returncode, code, run.stdout + run.stderr)
                self.assertIn(verdict, run.stdout)


if __name__ == "__main__":
    unittest.main()
