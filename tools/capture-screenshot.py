#!/usr/bin/env python3
"""Captures the real viewer's window under a private Xvfb as a PNG.

    python3 tools/capture-screenshot.py [--viewer PATH] [--entry "10 10 1"] [OUTPUT.png]

Starts its own X server, types the entry on the viewer's standard input, waits
for the next prompt (the picture is on screen by then), grabs the window with
xwd and writes its grey levels as an 8-bit greyscale PNG.
"""
import argparse
import os
import signal
import struct
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xvfb import start_xvfb  # noqa: E402

PROMPT = b"New ax, ay, e (spaced): "
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def read_until_prompt(stream):
    seen = b""
    while not seen.endswith(PROMPT):
        byte = stream.read(1)
        if not byte:
            sys.exit("the viewer stopped before its prompt; it printed: " + seen.decode(errors="replace"))
        seen += byte
    return seen


def grey_levels_from_xwd(dump):
    fields = struct.unpack(">25I", dump[:100])
    header_size, pixmap_format, width, height = fields[0], fields[2], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    green_mask, colours = fields[15], fields[19]
    if pixmap_format != 2 or bits_per_pixel != 32:
        sys.exit("unexpected xwd image format")
    data = dump[header_size + 12 * colours:]
    shift = (green_mask & -green_mask).bit_length() - 1
    order = "<" if byte_order == 0 else ">"
    rows = []
    for row in range(height):
        words = struct.unpack_from(f"{order}{width}I", data, row * bytes_per_line)
        rows.append(bytes((word & green_mask) >> shift for word in words))
    return width, height, rows


def png(width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    header = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    raw = b"".join(b"\x00" + row for row in rows)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output", nargs="?", default=os.path.join(ROOT, "docs", "perlin-10-10-1.png"))
    parser.add_argument("--viewer", default=os.path.join(ROOT, "build", "release", "viewer", "perlin"))
    parser.add_argument("--entry", default="10 10 1")
    options = parser.parse_args()

    server, display = start_xvfb()
    environment = dict(os.environ, DISPLAY=display)
    viewer = subprocess.Popen([options.viewer], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=environment)
    try:
        read_until_prompt(viewer.stdout)
        viewer.stdin.write(options.entry.encode() + b"\n")
        viewer.stdin.flush()
        read_until_prompt(viewer.stdout)
        dump = subprocess.run(["xwd", "-silent", "-name", "Perlin", "-display", display],
                              check=True, capture_output=True).stdout
        width, height, rows = grey_levels_from_xwd(dump)
        with open(options.output, "wb") as out:
            out.write(png(width, height, rows))
        print(f"wrote {options.output}: {width} x {height}, entry {options.entry}")
    finally:
        viewer.stdin.close()
        viewer.send_signal(signal.SIGTERM)
        viewer.wait(timeout=10)
        server.terminate()
        server.wait(timeout=10)


if __name__ == "__main__":
    main()
