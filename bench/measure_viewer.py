#!/usr/bin/env python3
"""Figures of the real viewer under its own Xvfb server.

Starts the executable with standard input and output on pipes and measures:
start-up (process start to the first prompt), entry to picture (an entry
written to the time the next prompt arrives, which is printed only after the
picture has been presented), resident memory and thread count from
/proc/<pid>/status. Then closes standard input and sends SIGTERM, which SDL
turns into a quit request, and expects exit code 0.

    python3 bench/measure_viewer.py [--exe build/release/viewer/perlin] [--entries 60]

Exits 1 if the program misbehaves (no prompt, a crash, another exit code);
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

TARGETS = {
    "start-up": ("ms", 50.0),
    "entry to picture, median": ("ms", 5.0),
    "resident memory (VmHWM)": ("MB", 20.0),
    "threads": ("", 1),
}


class Failure(Exception):
    pass


def read_until_prompt(process, pending):
    """Reads standard output until a prompt; returns what follows it."""
    fd = process.stdout.fileno()
    deadline = time.monotonic() + TIMEOUT
    while PROMPT not in pending:
        remaining = deadline - time.monotonic()
        if remaining <= 0 or not select.select([fd], [], [], remaining)[0]:
            raise Failure("no prompt within %.0f s" % TIMEOUT)
        chunk = os.read(fd, 4096)
        if not chunk:
            raise Failure("the program closed its output (exit code %s)" % process.wait())
        pending += chunk
    return pending.split(PROMPT, 1)[1]


def status_fields(pid):
    fields = {}
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            name, _, value = line.partition(":")
            fields[name] = value.strip()
    return fields


def kilobytes(field):
    return int(field.split()[0])


def measure(exe, entries, display):
    env = dict(os.environ, DISPLAY=display)
    env.pop("SDL_VIDEODRIVER", None)
    started = time.perf_counter()
    process = subprocess.Popen([exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, env=env, bufsize=0)
    try:
        pending = read_until_prompt(process, b"")
        startup_ms = (time.perf_counter() - started) * 1000.0

        rng = random.Random(4)
        latencies = []
        for _ in range(entries):
            entry = "%d %d %d\n" % (rng.randint(-1000, 1000), rng.randint(-1000, 1000), rng.randint(-9, 9))
            sent = time.perf_counter()
            process.stdin.write(entry.encode())
            pending = read_until_prompt(process, pending)
            latencies.append((time.perf_counter() - sent) * 1000.0)

        fields = status_fields(process.pid)
        process.stdin.close()
        time.sleep(0.2)  # input has ended: the program now only waits for its window to close
        process.send_signal(signal.SIGTERM)
        code = process.wait(timeout=TIMEOUT)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    if code != 0:
        raise Failure("exit code %d after SIGTERM, expected 0" % code)
    latencies.sort()
    return {
        "start-up": startup_ms,
        "entry to picture, median": statistics.median(latencies),
        "entry to picture, 95th percentile": latencies[max(0, int(round(0.95 * len(latencies))) - 1)],
        "resident memory (VmRSS)": kilobytes(fields["VmRSS"]) / 1024.0,
        "resident memory (VmHWM)": kilobytes(fields["VmHWM"]) / 1024.0,
        "threads": int(fields["Threads"]),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--exe", default=os.path.join(here, "..", "build", "release", "viewer", "perlin"))
    parser.add_argument("--entries", type=int, default=60)
    arguments = parser.parse_args()

    server, display = start_xvfb()
    try:
        figures = measure(arguments.exe, arguments.entries, display)
    except Failure as failure:
        print("measure_viewer: %s" % failure, file=sys.stderr)
        return 1
    finally:
        server.terminate()
        server.wait()

    print("%s on Xvfb %s, %d entries" % (os.path.relpath(arguments.exe), display, arguments.entries))
    for name, value in figures.items():
        unit = TARGETS.get(name, ("ms" if "entry" in name else "MB", None))[0] if name != "threads" else ""
        line = "%-36s %8.2f %s" % (name, value, unit) if name != "threads" else "%-36s %8d" % (name, value)
        if name in TARGETS:
            limit = TARGETS[name][1]
            line += "   (target <= %s%s: %s)" % (limit, unit, "met" if value <= limit else "MISSED")
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
