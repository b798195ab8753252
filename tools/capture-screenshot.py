#!/usr/bin/env python3
"""Captures the real viewer's window under a private Xvfb as a PNG.

    python3 tools/capture-screenshot.py [--viewer PATH] [--entry "10 10 1"] [OUTPUT.png]

Starts its own X server, types the entry on the viewer's standard input, waits
for the next prompt (the picture is on screen by then), grabs the window and
writes its grey levels as an 8-bit greyscale PNG.
"""
import argparse
import os
import sys

from xvfb import Server, Viewer, ViewerError, window_box

try:
    from PIL import ImageGrab
except ImportError:
    raise SystemExit("Pillow is missing: Debian's python3-pil has it, for /usr/bin/python3 "
                     "(tools/setup-debian.sh installs it)") from None

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output", nargs="?", default=os.path.join(ROOT, "docs", "perlin-10-10-1.png"))
    parser.add_argument("--viewer", default=os.path.join(ROOT, "build", "release", "viewer", "perlin"))
    parser.add_argument("--entry", default="10 10 1")
    options = parser.parse_args()

    with Server() as display, Viewer(options.viewer, display) as viewer:
        try:
            viewer.read_through_prompt()
            viewer.send(options.entry.encode() + b"\n")
            viewer.read_through_prompt()
            picture = ImageGrab.grab(bbox=window_box(display, "Perlin"), xdisplay=display).convert("L")
            picture.save(options.output, "PNG")
            print(f"wrote {options.output}: {picture.width} x {picture.height}, entry {options.entry}")
            viewer.close_input()
            viewer.end()
        except ViewerError as error:
            sys.exit(str(error))


if __name__ == "__main__":
    main()
