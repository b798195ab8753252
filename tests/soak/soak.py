#!/usr/bin/env python3
"""Long session of the real viewer in a real X window.

Starts its own Xvfb, writes a long mixed session (valid entries, rejected
ones, carriage returns) to the viewer's standard input in one go and closes
it, then checks every line the viewer prints against a model of the reader,
samples the resident memory after outcome 100 and after the last one, closes
the viewer's window as a window manager would and checks that it exits with 0.
"""

import argparse
import random
import re
import shlex
import shutil
import sys
import tempfile
import threading
import time

from xvfb import PROMPT, Server, Viewer, ViewerError

REJECTED = b"Expected three integers from -2147483648 to 2147483647; the parameters are unchanged"
INT_MIN, INT_MAX = -2**31, 2**31 - 1


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


# ---------------------------------------------------------------------------
# The model: whole-text regular expressions instead of a byte-at-a-time reader.

BLANKS = re.compile(rb"[ \t\n\v\f\r]*")
NUMBER = re.compile(rb"[+-]?[0-9]+")
SIGN = re.compile(rb"[+-]")


def model(data):
    """Outcomes for the whole input: ("entry", (ax, ay, e)), ("rejected",) or ("end",)."""
    outcomes = []
    pos = 0
    while True:
        values = []
        stop = None
        for _ in range(3):
            pos = BLANKS.match(data, pos).end()
            number = NUMBER.match(data, pos)
            if number is None:
                sign = SIGN.match(data, pos)
                after = sign.end() if sign else pos
                if after == len(data):
                    outcomes.append(("end",))
                    return outcomes
                stop = after
                break
            value = int(number.group())
            if not INT_MIN <= value <= INT_MAX:
                stop = number.end()
                break
            values.append(value)
            pos = number.end()
        if stop is None:
            outcomes.append(("entry", tuple(values)))
            continue
        outcomes.append(("rejected",))
        line_end = data.find(b"\n", stop)
        pos = len(data) if line_end < 0 else line_end + 1


# ---------------------------------------------------------------------------
# The session: what each piece of text is meant to give, written down as it is
# made, so that the model is checked against it as well.

REJECTED_LINES = [
    b"1.5 2 3", b"2147483648 1 1", b"-2147483649 0 0", b"- 4 5", b"0x1F 2 3", b"8 x",
    b"1,000 2 3", b"abc", b"\xff\xfe\x00", b"99999999999999999999 1 1", b"1 2 +", b"+-3 4 5",
    b"1 4294967301 1", b"\xc2\xa01 2 3",
]


def number_text(rng, value):
    text = str(value).encode()
    if value >= 0 and rng.random() < 0.1:
        text = b"+" + text
    if rng.random() < 0.1:
        sign = text[:1] if text[:1] in (b"+", b"-") else b""
        text = sign + b"0" * rng.randint(1, 30) + text[len(sign):]
    return text


def random_value(rng):
    pick = rng.random()
    if pick < 0.6:
        return rng.randint(-50, 50)
    if pick < 0.8:
        return rng.choice([INT_MIN, INT_MAX, 0, -1, 1])
    return rng.randint(INT_MIN, INT_MAX)


def make_session(rng, count):
    """Returns the input bytes and the intended outcomes (without the end)."""
    pieces = []
    intended = []
    while len(intended) < count:
        end = rng.choice([b"\n", b"\n", b"\r\n"])
        if rng.random() < 0.3 and len(intended) < count - 1:
            pieces.append(rng.choice(REJECTED_LINES) + end)
            intended.append(("rejected",))
            continue
        values = tuple(random_value(rng) for _ in range(3))
        texts = [number_text(rng, v) for v in values]
        seps = []
        for text in texts[1:]:
            choices = [b" ", b"  ", b"\t", b"\n", b"\r\n", b" \v\f "]
            if text[:1] in (b"+", b"-"):
                choices.append(b"")  # a sign ends the number before it
            seps.append(rng.choice(choices))
        line = texts[0] + seps[0] + texts[1] + seps[1] + texts[2]
        if len(intended) == count - 1:
            # The last entry ends with its last digit, right at the end of input.
            pieces.append(line)
        elif rng.random() < 0.1 and len(intended) < count - 2:
            # Two entries on one line: the second is kept for the next cycle.
            more = tuple(random_value(rng) for _ in range(3))
            pieces.append(line + b" " + b" ".join(str(v).encode() for v in more) + end)
            intended.append(("entry", values))
            values = more
        else:
            pieces.append(line + end)
        intended.append(("entry", values))
    return b"".join(pieces), intended


def expected_lines(outcomes):
    """The viewer's standard output cut at line ends, and for each line the
    number of outcomes the viewer has dealt with once it has printed it."""
    current = (0, 0, 0)
    lines = []

    def status():
        return b" ax: %d ay: %d e: %d" % current

    lines.append((status(), 0))
    for done, outcome in enumerate(outcomes, 1):
        if outcome[0] == "entry":
            current = outcome[1]
            lines.append((PROMPT + status(), done))
        elif outcome[0] == "rejected":
            # The message ends the prompt's line; the status line stands alone.
            lines.append((PROMPT + REJECTED, done - 1))
            lines.append((status(), done))
        else:
            lines.append((PROMPT, done))
    return lines


def resident_kb(viewer):
    return viewer.process.memory_info().rss // 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("viewer")
    parser.add_argument("--entries", type=int, default=2000)
    parser.add_argument("--seed", type=int, default=20240611)
    parser.add_argument("--rss-margin-kb", type=int, default=2048,
                        help="allowed growth of VmRSS from outcome 100 to the last; negative: not checked")
    parser.add_argument("--wrapper", default="", help="command line to run the viewer under, e.g. valgrind")
    parser.add_argument("--timeout", type=float, default=900)
    args = parser.parse_args()

    for tool in ["Xvfb"] + shlex.split(args.wrapper)[:1]:
        if shutil.which(tool) is None:
            fail(tool + " is not installed")
    rng = random.Random(args.seed)
    data, intended = make_session(rng, args.entries)
    outcomes = model(data)
    if outcomes != intended + [("end",)]:
        fail("the model and the session disagree: the test itself is wrong")
    want = expected_lines(outcomes)
    entries = sum(1 for o in outcomes if o[0] == "entry")
    rejections = sum(1 for o in outcomes if o[0] == "rejected")

    stderr_file = tempfile.TemporaryFile()
    started = time.monotonic()
    deadline = started + args.timeout
    try:
        with Server() as display, Viewer(args.viewer, display, wrapper=shlex.split(args.wrapper),
                                         stderr=stderr_file) as viewer:
            def feed():
                try:
                    viewer.send(data)
                    viewer.close_input()
                except BrokenPipeError:
                    pass

            threading.Thread(target=feed, daemon=True).start()
            rss_early = None
            for index, (expected, done) in enumerate(want):
                line = viewer.read_line(timeout=deadline - time.monotonic())
                if line is None:
                    fail("output ended after %d of %d lines (exit %s)" % (index, len(want), viewer.popen.poll()))
                if line != expected:
                    fail("line %d: got %r, want %r" % (index, line[:120], expected[:120]))
                # The viewer runs on while this is read, so the early sample lands
                # within a cycle or two of outcome 100.
                if done == 100 and rss_early is None:
                    rss_early = resident_kb(viewer)
            rss_late = resident_kb(viewer)
            elapsed = time.monotonic() - started
            # Nothing more may come while the viewer waits for its window to close.
            extra = viewer.output_within(0.5)
            if extra:
                fail("output after the end of input: %r" % extra[:120])
            code = viewer.end(timeout=60)
    except ViewerError as error:
        fail(str(error))
    stderr_file.seek(0)
    errors = stderr_file.read().decode(errors="replace")
    print("%d outcomes (%d entries, %d rejections) in %d lines, %.1f s; VmRSS %s kB after outcome 100, "
          "%s kB after the last" % (len(outcomes) - 1, entries, rejections, len(want), elapsed,
                                    rss_early, rss_late))
    if code != 0:
        fail("exit code %d after the close; standard error:\n%s" % (code, errors[-20000:]))
    if rss_early is not None and args.rss_margin_kb >= 0 and rss_late - rss_early > args.rss_margin_kb:
        fail("resident memory grew by %d kB" % (rss_late - rss_early))
    print("soak passed")


if __name__ == "__main__":
    main()
