#!/usr/bin/env python3
"""The shared noise library exports its public API alone, under its SONAME.

  exported_symbols_test.py NM READELF LIBRARY SONAME

Every defined dynamic symbol, demangled, must lie in namespace perlin and
outside perlin::detail: no symbol of Highway's, of the standard library's
templates or of the library's own internals may become something a program
links against.
"""
import subprocess
import sys


def main():
    nm, readelf, library, soname = sys.argv[1:]
    listing = subprocess.run([nm, "-D", "--defined-only", "-C", library], capture_output=True, text=True,
                             check=True).stdout
    names = [line.split(maxsplit=2)[2] for line in listing.splitlines() if len(line.split(maxsplit=2)) == 3]
    foreign = [name for name in names if not name.startswith("perlin::") or name.startswith("perlin::detail::")]
    for name in foreign:
        print(f"exported, and not the public API: {name}")
    dynamic = subprocess.run([readelf, "-d", library], capture_output=True, text=True, check=True).stdout
    if f"Library soname: [{soname}]" not in dynamic:
        print(f"{library} has no SONAME {soname}")
        return 1
    if not names:
        print(f"{library} exports nothing")
        return 1
    if foreign:
        return 1
    print(f"{len(names)} symbols, all of perlin's public API")
    return 0


if __name__ == "__main__":
    sys.exit(main())
