#!/usr/bin/env python3
"""The Windows viewer under wine, in a window on a private Xvfb, as a user meets it.

    wine_smoke_test.py WINESERVER VIEWER_EXE WINE...

WINE is the command that runs a Windows program, with its arguments.

A rejected entry after an entry gets its message and the entry's picture again,
which, read back while the prompt waits, is compared pixel for pixel with the
grey levels of the independent model of the noise; the end of input gets the
prompt's line end, and the window's close then ends the program with exit
code 0. Every
byte of output is compared, so a \\r before a line end fails.
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "noise"))

import noise_reference  # noqa: E402
from xvfb import Server, Viewer, ViewerError, window_box  # noqa: E402

try:
    from PIL import ImageGrab
except ImportError:
    raise SystemExit("Pillow is missing: Debian's python3-pil has it, for /usr/bin/python3 "
                     "(tools/setup-debian.sh installs it)") from None

# wine's first start in a prefix sets it up, which takes long on a loaded machine.
PATIENCE_SECONDS = 120
# wine hands a window's pixels to the X server while the program waits for
# window events, which the viewer does while the prompt waits.
PICTURE_PATIENCE_SECONDS = 30
SIDE = noise_reference.PICTURE_SIZE
PROMPT = b"New ax, ay, e (spaced): "
REJECTED = b"Expected three integers from -2147483648 to 2147483647; the parameters are unchanged\n"
ENTRY = (10, 10, 1)


def status(ax, ay, e):
    return b" ax: %d ay: %d e: %d\n" % (ax, ay, e)


def expected_greys(ax, ay, e):
    table = noise_reference.seeded_table(0)
    return [int(noise_reference.sample(table, ax * (j / SIDE), ay * (i / SIDE), float(e)) * 255.0) & 0xFF
            for i in range(SIDE) for j in range(SIDE)]


def picture_mismatches(display, greys):
    """Empty when the window shows `greys`; otherwise what is wrong."""
    picture = ImageGrab.grab(bbox=window_box(display, "Perlin"), xdisplay=display).convert("RGB")
    if picture.size != (SIDE, SIDE):
        return "the window is %d x %d, not %d x %d" % (*picture.size, SIDE, SIDE)
    wrong = [(k % SIDE, k // SIDE, pixel, greys[k]) for k, pixel in enumerate(picture.getdata())
             if pixel != (greys[k],) * 3]
    if not wrong:
        return ""
    return "%d pixels differ, the first (column, row, shown, grey): %s" % (len(wrong), wrong[:3])


def wait_for_picture(display, greys):
    """Empty once the window shows `greys`; what is wrong if it never does."""
    deadline = time.monotonic() + PICTURE_PATIENCE_SECONDS
    while True:
        mismatches = picture_mismatches(display, greys)
        if not mismatches or time.monotonic() > deadline:
            return mismatches
        time.sleep(0.1)


def expect_output(viewer, wanted, what):
    got = viewer.read_until(wanted[-1:] if wanted.endswith(b"\n") else PROMPT, PATIENCE_SECONDS)
    if got is None:
        raise ViewerError("%s: the output ended, with exit code %s, before %r" %
                          (what, viewer.wait_for_exit_code(PATIENCE_SECONDS), wanted))
    if got != wanted:
        raise ViewerError("%s: printed %r, not %r" % (what, got, wanted))


def run(wineserver, executable, wine, errors):
    # A wine server already running for the prefix keeps the desktop process
    # that its first program started, with no display when that was a test
    # without one; the viewer's window could not be made there. Its own server
    # starts the desktop on this test's display.
    subprocess.run([wineserver, "--wait"], check=True)
    with Server() as display, Viewer(executable, display, wrapper=wine, stderr=errors,
                                     timeout=PATIENCE_SECONDS) as viewer:
        expect_output(viewer, status(0, 0, 0) + PROMPT, "at start")
        viewer.send(b"%d %d %d\n" % ENTRY)
        expect_output(viewer, status(*ENTRY) + PROMPT, "after the entry")
        viewer.send(b"1.5 2 3\n")
        expect_output(viewer, REJECTED + status(*ENTRY) + PROMPT, "after a rejected entry")
        mismatches = wait_for_picture(display, expected_greys(*ENTRY))
        if mismatches:
            raise ViewerError("the picture of %d %d %d: %s" % (*ENTRY, mismatches))
        viewer.close_input()
        expect_output(viewer, b"\n", "at the end of input")
        code = viewer.end()
        if code != 0:
            raise ViewerError("closing the window ended it with exit code %d, not 0" % code)
        rest = viewer.output_within(0)
        if rest:
            raise ViewerError("printed %r after the end of input" % rest)


def main():
    # What wine and the viewer say on standard error is all there is to go on
    # when wine ends before the viewer prints anything.
    with tempfile.TemporaryFile() as errors:
        try:
            run(sys.argv[1], sys.argv[2], sys.argv[3:], errors)
        except ViewerError as error:
            errors.seek(0)
            print("%s\nstandard error: %r" % (error, errors.read()[-2000:]))
            return 1
    print("the picture of %d %d %d, a rejected entry and the close under wine as on Linux" % ENTRY)
    return 0


if __name__ == "__main__":
    sys.exit(main())
