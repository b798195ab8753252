#!/usr/bin/env python3
"""Times perlin-render as a whole process against its own one-thread runs and
against the tools a user would otherwise pick, in paired rounds.

Each round runs every contender of a part once, in a shuffled order; each
ratio is taken between two contenders of the same round, and the medians over
the rounds are reported. The children run on the processors this script may
run on (pin it with taskset); "N threads" is their count.

- Threads: a 4096 x 4096 8-bit picture of 10 10 1 as PNG and as PGM, written
  to /dev/null, on 1 and on N threads, and as PNG on the threads the program
  picks by itself (one a processor, fewer where the picture is too small).
  The 1 x 1 PGM is the process's floor (start, set-up, exit). Sampling = PGM
  - floor; encode = PNG - PGM, on the same number of threads. Beside them, N one-thread PGM processes side by
  side: how much N processors of this machine give at once, the ceiling of
  any N-thread speed-up (a shared virtual machine gives much less than N).
- Start: `perlin-render 10 10 1 -o x.png` against `pgmnoise 400 400 |
  pnmtopng > x.png` (Debian's netpbm, the two processes joined by a pipe, no
  shell) and against Debian's python3 with Pillow writing the same grey array
  (read from a .npy file made before the rounds). A missing peer is skipped.
- Memory: the peak resident set of a 16384 x 16384 8-bit PNG on 1 and on N
  threads, once each, as GNU time (/usr/bin/time) reports it.

  render_bench.py [--render PATH] [--against PATH] [--rounds N] [--starts N] [--size N] [--big N]

--render defaults to build/release/render/perlin-render beside this script's
folder; --against names another build of perlin-render (say, the last
release), which then runs beside it in every round of the first two parts.
The draw path is the widest grid path, as build/release/bench/grid-timer of
the same build names it.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import processor

PARAMETERS = ["10", "10", "1"]
MEMORY_GOAL_MB = 64.0
GNU_TIME = "/usr/bin/time"


def grid_path(render):
    """The grid sampler's widest path, as the build's grid-timer names it."""
    timer = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(render))), "bench", "grid-timer")
    if not os.path.exists(timer):
        return "unknown (no grid-timer beside the program)"
    done = subprocess.run([timer, "1", "1", "1", "1"], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          check=True)
    return done.stdout.split()[0]


def run_once(commands, output=None, piped=True):
    """Runs the commands as one pipeline, or side by side when not piped;
    returns their seconds. Each must exit 0."""
    out = open(output, "wb") if output else subprocess.DEVNULL
    try:
        start = time.perf_counter()
        processes, upstream = [], None
        for k, command in enumerate(commands):
            last = k == len(commands) - 1 or not piped
            process = subprocess.Popen(command, stdin=upstream if upstream is not None else subprocess.DEVNULL,
                                       stdout=out if last else subprocess.PIPE, stderr=subprocess.PIPE)
            if upstream is not None:
                upstream.close()
            upstream = process.stdout if piped else None
            processes.append(process)
        for process in processes:
            process.wait()
        seconds = time.perf_counter() - start
    finally:
        if output:
            out.close()
    for command, process in zip(commands, processes):
        if process.returncode != 0:
            raise SystemExit(f"{' '.join(command)}: exit {process.returncode}: {process.stderr.read().decode()}")
        process.stderr.close()
    return seconds


def paired_rounds(contenders, rounds):
    """{name: [seconds of each round]}, every contender once a round, shuffled.
    A contender is (commands, output file or None[, piped])."""
    times = {name: [] for name in contenders}
    names = list(contenders)
    for _ in range(rounds):
        random.shuffle(names)
        for name in names:
            times[name].append(run_once(*contenders[name]))
    return times


def median_ratio(times, numerator, denominator):
    return statistics.median(a / b for a, b in zip(times[numerator], times[denominator]))


def median_of(values):
    return statistics.median(list(values))


def verdict(value, goal, at_most):
    met = value <= goal if at_most else value >= goal
    return f"goal {'<=' if at_most else '>='} {goal:g}: {'met' if met else 'missed'}"


def thread_part(builds, size, threads, rounds):
    print(f"\n## Threads: {size} x {size}, 8 bits, {' '.join(PARAMETERS)}, to /dev/null; {rounds} rounds")
    contenders = {}
    for build, program in builds.items():
        for fmt in ("png", "pgm"):
            for count in sorted({1, threads}):
                contenders[(build, fmt, count)] = ([[program, *PARAMETERS, "--size", f"{size}x{size}", "--format",
                                                     fmt, "--threads", str(count), "-o", "/dev/null"]], None)
        contenders[(build, "floor", 1)] = ([[program, *PARAMETERS, "--size", "1x1", "--format", "pgm", "-o",
                                             "/dev/null"]], None)
        # The threads a user gets without --threads.
        contenders[(build, "png", "default")] = ([[program, *PARAMETERS, "--size", f"{size}x{size}", "--format",
                                                   "png", "-o", "/dev/null"]], None)
    # What the processors give at once: N one-thread PGM processes side by
    # side against one alone, the most N threads of one process could gain.
    one = [builds["perlin-render"], *PARAMETERS, "--size", f"{size}x{size}", "--format", "pgm", "--threads", "1",
           "-o", "/dev/null"]
    contenders["side by side"] = ([one] * threads, None, False)
    times = paired_rounds(contenders, rounds)
    for build, program in builds.items():
        with tempfile.NamedTemporaryFile(suffix=".png") as picture:
            run_once([[program, *PARAMETERS, "--size", f"{size}x{size}", "-o", picture.name]])
            print(f"{build}: the PNG is {os.path.getsize(picture.name) / 1e6:.2f} MB "
                  f"({os.path.getsize(picture.name) / size / size * 100:.1f} % of its samples)")
    capacity = statistics.median(threads * alone / together for alone, together in
                                 zip(times[("perlin-render", "pgm", 1)], times["side by side"]))
    print(f"\nThe processors' capacity: {threads} one-thread PGM processes side by side do {capacity:.2f} times "
          f"the work of one in its time (medians of the rounds' ratios)")
    for build in builds:
        print(f"\n{build}: medians, ms")
        for fmt in ("png", "pgm"):
            row = ", ".join(f"{count} thread{'s' if count > 1 else ''} {median_of(times[(build, fmt, count)]) * 1e3:.1f}"
                            for count in sorted({1, threads}))
            print(f"  {fmt.upper()}: {row}")
        print(f"  floor (1 x 1 PGM): {median_of(times[(build, 'floor', 1)]) * 1e3:.1f}")
        print(f"  PNG with the default threads: {median_of(times[(build, 'png', 'default')]) * 1e3:.1f}")
        if threads > 1:
            for fmt in ("png", "pgm"):
                speedup = median_ratio(times, (build, fmt, 1), (build, fmt, threads))
                print(f"  {fmt.upper()} 1 thread / {threads} threads: {speedup:.2f} x"
                      + (f" ({verdict(speedup, 3.0, False)})" if fmt == "png" else ""))
            speedup = median_ratio(times, (build, "png", 1), (build, "png", "default"))
            print(f"  PNG 1 thread / the default threads on {threads} processors: {speedup:.2f} x "
                  f"({verdict(speedup, 3.0, False)})")
        for count in sorted({1, threads}):
            ratios = [(png - pgm) / (pgm - floor) for png, pgm, floor in
                      zip(times[(build, "png", count)], times[(build, "pgm", count)], times[(build, "floor", 1)])]
            encode = median_of(png - pgm for png, pgm in zip(times[(build, "png", count)], times[(build, "pgm", count)]))
            sampling = median_of(pgm - floor for pgm, floor in zip(times[(build, "pgm", count)],
                                                                    times[(build, "floor", 1)]))
            ratio = statistics.median(ratios)
            print(f"  {count} thread{'s' if count > 1 else ''}: encode {encode * 1e3:.1f} ms, sampling "
                  f"{sampling * 1e3:.1f} ms, encode / sampling {ratio:.2f} ({verdict(ratio, 1.0, True)})")
        if len(builds) > 1 and build != "perlin-render":
            for fmt in ("png", "pgm"):
                for count in sorted({1, threads}):
                    ratio = median_ratio(times, ("perlin-render", fmt, count), (build, fmt, count))
                    print(f"  perlin-render / {build}, {fmt.upper()} on {count}: {ratio:.2f} x")


def start_part(builds, rounds, folder):
    print(f"\n## Start: the whole process of a 400 x 400 PNG of {' '.join(PARAMETERS)}; {rounds} rounds")
    grey = os.path.join(folder, "grey.npy")
    contenders = {build: ([[program, *PARAMETERS, "-o", os.path.join(folder, f"{k}.png")]], None)
                  for k, (build, program) in enumerate(builds.items())}
    pgm = os.path.join(folder, "grey.pgm")
    run_once([[builds["perlin-render"], *PARAMETERS, "-o", pgm]])
    subprocess.run(["/usr/bin/python3", "-c", "import sys, numpy; d = open(sys.argv[1], 'rb').read(); "
                    "numpy.save(sys.argv[2], numpy.frombuffer(d[-160000:], numpy.uint8).reshape(400, 400))",
                    pgm, grey], check=True)
    baselines = []
    if shutil.which("pgmnoise") and shutil.which("pnmtopng"):
        contenders["pgmnoise | pnmtopng"] = ([["pgmnoise", "400", "400"], ["pnmtopng"]],
                                             os.path.join(folder, "netpbm.png"))
        baselines.append(("pgmnoise | pnmtopng", 0.5))
    else:
        print("  (no netpbm: pgmnoise | pnmtopng skipped)")
    pillow = subprocess.run(["/usr/bin/python3", "-c", "import numpy, PIL"], capture_output=True).returncode == 0
    if pillow:
        contenders["python3 + Pillow"] = ([["/usr/bin/python3", "-c",
                                            "import sys, numpy; from PIL import Image; "
                                            "Image.fromarray(numpy.load(sys.argv[1])).save(sys.argv[2])",
                                            grey, os.path.join(folder, "pillow.png")]], None)
        baselines.append(("python3 + Pillow", 0.25))
    else:
        print("  (no python3 with NumPy and Pillow: skipped)")
    times = paired_rounds(contenders, rounds)
    for name in contenders:
        print(f"  {name}: median {median_of(times[name]) * 1e3:.2f} ms")
    for build in builds:
        for baseline, goal in baselines:
            ratio = median_ratio(times, build, baseline)
            print(f"  {build} / {baseline}: {ratio:.3f} x ({verdict(ratio, goal, True)})")
        if build != "perlin-render":
            print(f"  perlin-render / {build}: {median_ratio(times, 'perlin-render', build):.3f} x")


def memory_part(program, size, threads):
    print(f"\n## Memory: peak resident set of a {size} x {size} 8-bit PNG, to /dev/null")
    # A child forked from this interpreter starts with its resident pages,
    # and the kernel's peak keeps them past exec: GNU time, a small program,
    # forks the picture's process and reports its own child's peak.
    if not os.path.exists(GNU_TIME):
        print(f"  (no {GNU_TIME}: Debian's package time measures the peak; skipped)")
        return
    for count in sorted({1, threads}):
        start = time.perf_counter()
        done = subprocess.run([GNU_TIME, "-f", "%M", program, *PARAMETERS, "--size", f"{size}x{size}", "--format",
                               "png", "--threads", str(count), "-o", "/dev/null"], capture_output=True, text=True,
                              check=True)
        seconds = time.perf_counter() - start
        megabytes = int(done.stderr.split()[-1]) / 1024.0
        print(f"  {count} thread{'s' if count > 1 else ''}: {megabytes:.1f} MB in {seconds:.2f} s "
              f"(MB: {verdict(megabytes, MEMORY_GOAL_MB, True)})")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--render", default=os.path.join(here, "..", "build", "release", "render", "perlin-render"))
    parser.add_argument("--against", default=None, help="another build of perlin-render, run beside it")
    parser.add_argument("--rounds", type=int, default=11, help="rounds of the threads' part")
    parser.add_argument("--starts", type=int, default=40, help="rounds of the start part")
    parser.add_argument("--size", type=int, default=4096)
    parser.add_argument("--big", type=int, default=16384, help="the side of the memory part's picture (0: skip)")
    args = parser.parse_args()

    builds = {"perlin-render": os.path.abspath(args.render)}
    if args.against:
        builds["against"] = os.path.abspath(args.against)
    threads = len(os.sched_getaffinity(0))
    print(f"CPU: {processor.model()}; {os.cpu_count()} logical processors, this run on {threads} of them "
          f"({sorted(os.sched_getaffinity(0))})")
    print(f"Draw path: {grid_path(builds['perlin-render'])}, the grid sampler's widest on this processor")
    for build, program in builds.items():
        print(f"{build}: {program}")
    with tempfile.TemporaryDirectory() as folder:
        thread_part(builds, args.size, threads, args.rounds)
        start_part(builds, args.starts, folder)
    if args.big > 0:
        memory_part(builds["perlin-render"], args.big, threads)
    return 0


if __name__ == "__main__":
    sys.exit(main())
