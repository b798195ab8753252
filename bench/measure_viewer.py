#!/usr/bin/env python3
"""Figures of the real viewer beside a textbook viewer, under one Xvfb server.

Starts the viewer and bench/textbook_viewer.cpp (the same SDL calls, with the
noise of a textbook port and SDL_MapRGB per pixel) side by side, standard input
and output on pipes, and measures for each: start-up (process start to the
first prompt) and entry to picture (an entry written to the time the next
prompt arrives, which is printed only after the picture has been presented).
Each entry goes to both programs, in a random order, and the ratio of the two
times is taken per entry. For the viewer it also reads resident memory and the
thread count from /proc/<pid>/status, then closes standard input and sends
SIGTERM, which SDL turns into a quit request, and expects exit code 0.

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
import select
import signal
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tools"))
from xvfb import start_xvfb  # noqa: E402

PROMPT = b"New ax, ay, e (spaced): "
TIMEOUT = 10.0

# The ratio's target is against the textbook viewer.
TARGETS = {
    "entry to picture, ratio to the other viewer (median)": ("x", 0.15),
    "resident memory (VmHWM)": ("MB", 20.0),
    "threads": ("", 1),
}


class Failure(Exception):
    pass


class Program:
    """One viewer on pipes, with what it has printed after its last prompt."""

    def __init__(self, name, exe, display):
        self.name = name
        env = dict(os.environ, DISPLAY=display)
        env.pop("SDL_VIDEODRIVER", None)
        started = time.perf_counter()
        self.process = subprocess.Popen([exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, env=env, bufsize=0)
        self.pending = b""
        self.read_until_prompt()
        self.startup_ms = (time.perf_counter() - started) * 1000.0

    def read_until_prompt(self):
        fd = self.process.stdout.fileno()
        deadline = time.monotonic() + TIMEOUT
        while PROMPT not in self.pending:
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([fd], [], [], remaining)[0]:
                raise Failure("%s: no prompt within %.0f s" % (self.name, TIMEOUT))
            chunk = os.read(fd, 4096)
            if not chunk:
                raise Failure("%s closed its output (exit code %s)" % (self.name, self.process.wait()))
            self.pending += chunk
        self.pending = self.pending.split(PROMPT, 1)[1]

    def entry_ms(self, entry):
        sent = time.perf_counter()
        self.process.stdin.write(entry)
        self.read_until_prompt()
        return (time.perf_counter() - sent) * 1000.0

    def finish(self):
        """Ends input, then asks the program to quit; returns its exit code."""
        self.process.stdin.close()
        time.sleep(0.2)  # input has ended: the viewer now only waits for its window to close
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        return self.process.wait(timeout=TIMEOUT)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def status_fields(pid):
    fields = {}
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            name, _, value = line.partition(":")
            fields[name] = value.strip()
    return fields


def kilobytes(field):
    return int(field.split()[0])


def percentile95(values):
    ordered = sorted(values)
    return ordered[max(0, int(round(0.95 * len(ordered))) - 1)]


def startups(exes, starts, display):
    """Median time to the first prompt of each program, started in turns."""
    times = [[] for _ in exes]
    for _ in range(starts):
        for k, exe in enumerate(exes):
            program = Program(os.path.basename(exe), exe, display)
            try:
                times[k].append(program.startup_ms)
                if program.finish() != 0:
                    raise Failure("%s: exit code %d at the end, expected 0" % (exe, program.process.returncode))
            finally:
                program.kill()
    return [statistics.median(t) for t in times]


def measure(viewer_exe, other_exe, entries, fixed_entry, display):
    programs = []
    try:
        viewer = Program("viewer", viewer_exe, display)
        programs.append(viewer)
        textbook = Program("other viewer", other_exe, display)
        programs.append(textbook)
        rng = random.Random(4)
        times = {viewer: [], textbook: []}
        ratios = []
        for _ in range(entries):
            entry = fixed_entry or ("%d %d %d\n" % (
                rng.randint(-1000, 1000), rng.randint(-1000, 1000), rng.randint(-9, 9))).encode()
            pair = [viewer, textbook]
            rng.shuffle(pair)
            for program in pair:
                times[program].append(program.entry_ms(entry))
            ratios.append(times[viewer][-1] / times[textbook][-1])
        fields = status_fields(viewer.process.pid)
        codes = {program.name: program.finish() for program in programs}
    finally:
        for program in programs:
            program.kill()
    for name, code in codes.items():
        if code != 0:
            raise Failure("%s: exit code %d at the end, expected 0" % (name, code))
    return {
        "viewer entry to picture, median": statistics.median(times[viewer]),
        "viewer entry to picture, 95th percentile": percentile95(times[viewer]),
        "other viewer entry to picture, median": statistics.median(times[textbook]),
        "entry to picture, ratio to the other viewer (median)": statistics.median(ratios),
        "resident memory (VmRSS)": kilobytes(fields["VmRSS"]) / 1024.0,
        "resident memory (VmHWM)": kilobytes(fields["VmHWM"]) / 1024.0,
        "threads": int(fields["Threads"]),
    }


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
    textbook_exe = arguments.against or os.path.join(arguments.build, "bench", "textbook-viewer")
    fixed_entry = (arguments.entry + "\n").encode() if arguments.entry else None

    server, display = start_xvfb()
    try:
        viewer_start, other_start = startups([viewer_exe, textbook_exe], arguments.starts, display)
        figures = {"viewer start-up (median)": viewer_start, "other viewer start-up (median)": other_start}
        figures.update(measure(viewer_exe, textbook_exe, arguments.entries, fixed_entry, display))
    except Failure as failure:
        print("measure_viewer: %s" % failure, file=sys.stderr)
        return 1
    finally:
        server.terminate()
        server.wait()

    print("%s beside %s (the other viewer) on Xvfb %s, %d entries each%s" % (
        os.path.relpath(viewer_exe), os.path.relpath(textbook_exe), display, arguments.entries,
        ", all " + arguments.entry if arguments.entry else ""))
    for name, value in figures.items():
        unit = unit_of(name)
        line = "%-56s %8d" % (name, value) if name == "threads" else "%-56s %8.3f %s" % (name, value, unit)
        if name in TARGETS and not (arguments.against and "ratio" in name):
            limit = TARGETS[name][1]
            line += "   (target <= %s%s: %s)" % (limit, unit, "met" if value <= limit else "MISSED")
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
