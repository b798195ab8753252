#!/usr/bin/env python3
"""Figures of the real viewer beside a textbook viewer, each under an Xvfb server of its own.

Runs the viewer and bench/textbook_viewer.cpp (the same SDL calls, with the
noise of a textbook port and SDL_MapRGB per pixel) side by side, standard input
and output on pipes, each with its window alone on a screen of its own, and
measures for each: start-up (process start to the first prompt) and entry to
picture (an entry written to the time the next prompt arrives, which is
printed only after the picture has been presented).
Each entry goes to both programs, in a random order, and the ratio of the two
times is taken per entry. For the viewer it also reads resident memory (now
and at its peak) and the thread count, then ends input and closes its window,
and expects exit code 0. It first prints the CPU model and the widest draw
path the processor offers (the viewer itself does not say which it took).

    python3 bench/measure_viewer.py [--build build/release] [--entries 60]
        [--starts 5] [--entry "10 10 1"] [--against OTHER_VIEWER]

--entry sends the same entry every time instead of random ones; --against
measures another build of the viewer (today's, say) in the textbook viewer's
place. Start-up is the median of --starts starts of each, taken in turns.

Exits 1 if a program misbehaves (no prompt, a crash, another exit code);
missed targets are reported, not treated as failures.
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import time

import processor

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tools"))
from xvfb import Server, Viewer, ViewerError  # noqa: E402

RATIO = "entry to picture, ratio to the other viewer (median)"
# The ratio's targets are against the textbook viewer: on random entries, and
# on one entry repeated (small cells such as 10 10 1 are its best case).
RANDOM_ENTRY_RATIO_TARGET = 0.045
FIXED_ENTRY_RATIO_TARGET = 0.075
TARGETS = {
    RATIO: ("x", RANDOM_ENTRY_RATIO_TARGET),
    "resident memory (peak)": ("MB", 20.0),
    "threads": ("", 2),
}


def started(exe, display):
    """The program and the milliseconds to its first prompt."""
    start = time.perf_counter()
    program = Viewer(exe, display)
    program.read_through_prompt()
    return program, (time.perf_counter() - start) * 1000.0


def finish(program):
    """Ends its input; the textbook viewer then ends, the viewer waits for its
    window to be closed. Returns the exit code."""
    program.close_input()
    try:
        return program.popen.wait(timeout=0.5)
    except subprocess.TimeoutExpired:  # the viewer, which ends when its window closes
        return program.end()


def startups(exes, starts, displays):
    """Median time to the first prompt of each program, started in turns."""
    times = [[] for _ in exes]
    for _ in range(starts):
        for k, (exe, display) in enumerate(zip(exes, displays)):
            program, ms = started(exe, display)
            with program:
                times[k].append(ms)
                code = finish(program)
            if code != 0:
                raise ViewerError("%s: exit code %d at the end, expected 0" % (exe, code))
    return [statistics.median(t) for t in times]


def entry_ms(program, entry):
    sent = time.perf_counter()
    program.send(entry)
    program.read_through_prompt()
    return (time.perf_counter() - sent) * 1000.0


def peak_resident_mb(pid):
    """VmHWM from /proc: psutil gives the resident memory now, not its peak."""
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    raise ViewerError("no VmHWM in /proc/%d/status" % pid)


def measure(viewer_exe, other_exe, entries, fixed_entry, displays):
    viewer, _ = started(viewer_exe, displays[0])
    with viewer:
        other, _ = started(other_exe, displays[1])
        with other:
            rng = random.Random(4)
            times = {viewer: [], other: []}
            ratios = []
            for _ in range(entries):
                entry = fixed_entry or ("%d %d %d\n" % (
                    rng.randint(-1000, 1000), rng.randint(-1000, 1000), rng.randint(-9, 9))).encode()
                pair = [viewer, other]
                rng.shuffle(pair)
                for program in pair:
                    times[program].append(entry_ms(program, entry))
                ratios.append(times[viewer][-1] / times[other][-1])
            figures = {
                "viewer entry to picture, median": statistics.median(times[viewer]),
                "viewer entry to picture, 95th percentile": sorted(times[viewer])[int(0.95 * entries + 0.5) - 1],
                "other viewer entry to picture, median": statistics.median(times[other]),
                RATIO: statistics.median(ratios),
                "resident memory (now)": viewer.process.memory_info().rss / (1024.0 * 1024.0),
                "resident memory (peak)": peak_resident_mb(viewer.popen.pid),
                "threads": viewer.process.num_threads(),
            }
            codes = {"viewer": finish(viewer), "other viewer": finish(other)}
    for name, code in codes.items():
        if code != 0:
            raise ViewerError("%s: exit code %d at the end, expected 0" % (name, code))
    return figures


# The x86 vector extensions behind the viewer's draw paths, widest first, as
# /proc/cpuinfo names them.
VECTOR_FLAGS = [("avx512f", "AVX3 (AVX-512)"), ("avx2", "AVX2"), ("sse4_1", "SSE4"), ("ssse3", "SSSE3")]


def widest_vector_unit():
    """The widest draw path this processor could run by its flags; None where
    /proc/cpuinfo has no x86 flags. The viewer does not report the path it
    takes, so this is what the processor offers, not a reading of the viewer."""
    try:
        with open("/proc/cpuinfo") as info:
            flags = next((line.split(":", 1)[1].split() for line in info if line.startswith("flags")), None)
    except OSError:
        return None
    if flags is None:
        return None
    return next((name for flag, name in VECTOR_FLAGS if flag in flags), "scalar")


def unit_of(name):
    if name in TARGETS:
        return TARGETS[name][0]
    return "MB" if "memory" in name else "ms"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--build", default=os.path.join(here, "..", "build", "release"))
    parser.add_argument("--entries", type=int, default=60)
    parser.add_argument("--starts", type=int, default=5)
    parser.add_argument("--entry", help='the same entry every time, such as "10 10 1"')
    parser.add_argument("--against", help="another viewer in the textbook viewer's place")
    arguments = parser.parse_args()
    viewer_exe = os.path.join(arguments.build, "viewer", "perlin")
    other_exe = arguments.against or os.path.join(arguments.build, "bench", "textbook-viewer")
    fixed_entry = (arguments.entry + "\n").encode() if arguments.entry else None

    try:
        # A window that another covers costs the X server nothing to show:
        # on one screen, where both windows open in its middle, the program
        # started first would present for free.
        with Server() as viewer_display, Server() as other_display:
            displays = (viewer_display, other_display)
            viewer_start, other_start = startups([viewer_exe, other_exe], arguments.starts, displays)
            figures = {"viewer start-up (median)": viewer_start, "other viewer start-up (median)": other_start}
            figures.update(measure(viewer_exe, other_exe, arguments.entries, fixed_entry, displays))
    except ViewerError as failure:
        print("measure_viewer: %s" % failure, file=sys.stderr)
        return 1

    path = widest_vector_unit()
    print("CPU: %s; draw path: %s" % (processor.model(), (
        "the widest the build carries up to %s (the processor's widest; the viewer does not report its own)" % path
        if path else "not known here (no x86 flags; the viewer does not report its own)")))
    print("%s beside %s (the other viewer), %d entries each%s" % (
        os.path.relpath(viewer_exe), os.path.relpath(other_exe), arguments.entries,
        ", all " + arguments.entry if arguments.entry else ""))
    for name, value in figures.items():
        unit = unit_of(name)
        line = "%-56s %8d" % (name, value) if name == "threads" else "%-56s %8.3f %s" % (name, value, unit)
        if name in TARGETS and not (arguments.against and "ratio" in name):
            limit = FIXED_ENTRY_RATIO_TARGET if name == RATIO and fixed_entry else TARGETS[name][1]
            line += "   (target <= %s%s: %s)" % (limit, unit, "met" if value <= limit else "MISSED")
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
