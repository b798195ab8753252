#!/usr/bin/env python3
"""Captures the real viewer's window under a private Xvfb as a PNG.

    python3 tools/capture-screenshot.py [--viewer PATH] [--entry "10 10 1"] [OUTPUT.png]

Starts its own X server, types the entry on the viewer's standard input, waits
for the next prompt (the picture is on screen by then), grabs the window and
writes its grey levels as an 8-bit greyscale PNG. A PNG already there with the
same pixels is left as it is, so that the same picture leaves a checkout
clean whatever encoder wrote it. Without --viewer it runs the viewer built
last of tools/run-viewer.sh's (build/viewer) and the release build's.
"""
import argparse
import os
import sys

from xvfb import Server, Viewer, ViewerError, window_box

try:
    from PIL import Image, ImageGrab
except ImportError:
    raise SystemExit("Pillow is missing: Debian's python3-pil has it, for /usr/bin/python3 "
                     "(tools/setup-debian.sh installs it)") from None

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILT_VIEWERS = [os.path.join(ROOT, "build", "viewer", "viewer", "perlin"),
                 os.path.join(ROOT, "build", "release", "viewer", "perlin")]


def default_viewer():
    built = [path for path in BUILT_VIEWERS if os.access(path, os.X_OK)]
    if not built:
        sys.exit("no viewer is built: run `bash tools/run-viewer.sh` (it builds build/viewer/viewer/perlin), "
                 "or give --viewer PATH")
    return max(built, key=os.path.getmtime)


def same_pixels(picture, path):
    try:
        with Image.open(path) as existing:
            return existing.mode == picture.mode and existing.size == picture.size and \
                existing.tobytes() == picture.tobytes()
    except (OSError, SyntaxError):
        return False


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output", nargs="?", default=os.path.join(ROOT, "docs", "perlin-10-10-1.png"))
    parser.add_argument("--viewer", help="the viewer to run (default: the one built last in build/viewer or "
                                         "build/release)")
    parser.add_argument("--entry", default="10 10 1")
    options = parser.parse_args()
    viewer_path = options.viewer or default_viewer()
    if not os.access(viewer_path, os.X_OK):
        sys.exit(f"no viewer at {viewer_path}")

    with Server() as display, Viewer(viewer_path, display) as viewer:
        try:
            viewer.read_through_prompt()
            viewer.send(options.entry.encode() + b"\n")
            viewer.read_through_prompt()
            picture = ImageGrab.grab(bbox=window_box(display, "Perlin"), xdisplay=display).convert("L")
            if same_pixels(picture, options.output):
                print(f"kept {options.output}: the same pixels, entry {options.entry}, from {viewer_path}")
            else:
                picture.save(options.output, "PNG")
                print(f"wrote {options.output}: {picture.width} x {picture.height}, entry {options.entry}, "
                      f"from {viewer_path}")
            viewer.close_input()
            viewer.end()
        except ViewerError as error:
            sys.exit(str(error))


if __name__ == "__main__":
    main()
