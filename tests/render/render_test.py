#!/usr/bin/env python3
"""perlin-render as its users meet it: the real program, its files read back by
Pillow and NumPy, its exit codes and messages.

    render_test.py PROGRAM SOURCE_DIR [unittest arguments, e.g. a class name]

The samples are checked against the independent model of the noise
(tests/noise/noise_reference.py) and against the picture digests and known
pixels the C++ tests pin, read from their sources so that there is one copy.
"""
import errno
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

import numpy as np
from PIL import Image

PROGRAM = os.path.abspath(sys.argv[1])
SOURCE_DIR = sys.argv[2]
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "noise"))
import noise_reference  # noqa: E402

EX_USAGE, EX_CANTCREAT, EX_IOERR = 64, 73, 74
FNV_OFFSET = 0xCBF29CE484222325
FNV_PRIME = 0x100000001B3


def read_source(path):
    with open(os.path.join(SOURCE_DIR, path), encoding="utf-8") as f:
        return f.read()


def pinned_digests():
    """{(ax, ay, e): digest} of tests/picture/picture_digest_test.cpp."""
    text = read_source("tests/picture/picture_digest_test.cpp")
    found = re.findall(r"\{\{(-?\d+), (-?\d+), (-?\d+)\}, 0x([0-9A-F]{16})u\}", text)
    return {(int(a), int(b), int(c)): int(d, 16) for a, b, c, d in found}


def known_pixels():
    """[((ax, ay, e), column, row, grey)] of tests/support/known_pixels.h."""
    text = read_source("tests/support/known_pixels.h")
    found = re.findall(r"\{\{(-?\d+), (-?\d+), (-?\d+)\}, (\d+), (\d+), (\d+)\}", text)
    return [((int(a), int(b), int(c)), int(j), int(i), int(g)) for a, b, c, j, i, g in found]


def fnv1a(data):
    digest = FNV_OFFSET
    for byte in data:
        digest = ((digest ^ byte) * FNV_PRIME) & 0xFFFFFFFFFFFFFFFF
    return digest


def grey_levels(samples):
    """The viewer's grey level: the low 8 bits of trunc(s * 255)."""
    return ((samples * 255.0).astype(np.int32) & 0xFF).astype(np.uint8)


def run(args, cwd=None, stdout=subprocess.PIPE, **kwargs):
    return subprocess.run([PROGRAM, *args], cwd=cwd, stdout=stdout, stderr=subprocess.PIPE, **kwargs)


def open_terminal(test):
    """A pseudo-terminal's two ends, or the test skipped where none can be
    opened: some build roots and containers have no /dev/pts."""
    try:
        return os.openpty()
    except OSError as error:
        test.skipTest(f"no pseudo-terminal can be opened here (openpty: {error.strerror})")


def render(args, cwd):
    done = run(args, cwd=cwd)
    if done.returncode != 0:
        raise AssertionError(f"{args}: exit {done.returncode}: {done.stderr.decode(errors='replace')}")
    return done


class Folder(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.dir = self.folder.name

    def tearDown(self):
        self.folder.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def bytes_of(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def samples(self, parameters, size="400x400"):
        render([*map(str, parameters), "--size", size, "-o", "s.npy"], self.dir)
        return np.load(self.path("s.npy"))


class BadArguments(Folder):
    CASES = [
        ([], "expected three parameters AX AY E, got 0"),
        (["1", "2"], "expected three parameters AX AY E, got 2"),
        (["1", "2", "3", "4"], "expected three parameters AX AY E, got 4"),
        (["1.5", "2", "3"], "AX '1.5' is not an integer from -2147483648 to 2147483647"),
        (["1", "0x1F", "3"], "AY '0x1F' is not an integer"),
        (["1", "2", "2147483648"], "E '2147483648' is not an integer"),
        (["-2147483649", "0", "0"], "AX '-2147483649' is not an integer"),
        (["1,000", "2", "3"], "AX '1,000' is not an integer"),
        (["+", "2", "3"], "AX '+' is not an integer"),
        (["5-6", "7", "8"], "AX '5-6' is not an integer"),
        ([" 5", "6", "7"], "AX ' 5' is not an integer"),
        (["", "6", "7"], "AX '' is not an integer"),
        (["1", "2", "٣"], "E '٣' is not an integer"),
        (["1", "2", "3", "--size", "0x400"], "size '0x400' is not WxH with each side from 1 to 65535"),
        (["1", "2", "3", "--size", "65536x1"], "size '65536x1' is not WxH"),
        (["1", "2", "3", "--size", "400"], "size '400' is not WxH"),
        (["1", "2", "3", "--size", "400x"], "size '400x' is not WxH"),
        (["1", "2", "3", "--size=x400"], "size 'x400' is not WxH"),
        (["1", "2", "3", "--size", "-4x4"], "size '-4x4' is not WxH"),
        (["1", "2", "3", "--size", "+4x4"], "size '+4x4' is not WxH"),
        (["1", "2", "3", "--format", "gif"], "unknown format 'gif' (png, pgm or npy)"),
        (["1", "2", "3", "--depth", "12"], "depth '12' is neither 8 nor 16"),
        (["1", "2", "3", "--threads", "0"], "threads '0' is not a count from 1 to 1024"),
        (["1", "2", "3", "--threads", "1025"], "threads '1025' is not a count"),
        (["1", "2", "3", "--threads=two"], "threads 'two' is not a count"),
        (["1", "2", "3", "--bogus"], "unknown option '--bogus'"),
        (["1", "2", "3", "-x"], "unknown option '-x'"),
        (["1", "2", "3", "-o"], "option '-o' needs a value"),
        (["1", "2", "3", "-o", ""], "the output's name is empty"),
        (["1", "2", "3", "-o", "x.jpg"], "cannot tell the format of 'x.jpg'"),
        (["1", "2", "3", "-o", "picture"], "cannot tell the format of 'picture'"),
        (["1", "2", "3", "-o", "x.npy", "--depth", "16"], "--depth is for PNG and PGM"),
    ]

    def test_each_is_refused_with_one_line_and_no_file(self):
        for args, message in self.CASES:
            with self.subTest(args=args):
                done = run(args, cwd=self.dir)
                self.assertEqual(done.returncode, EX_USAGE)
                self.assertEqual(done.stdout, b"")
                lines = done.stderr.decode().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith("perlin-render: " + message), lines[0])
                self.assertEqual(os.listdir(self.dir), [])

    def test_numbers_are_read_as_the_viewer_reads_them(self):
        cases = [
            (["007", "+8", "-0"], "7 8 0"),
            (["-2147483648", "2147483647", "0"], "-2147483648 2147483647 0"),
            (["--", "-3", "5", "2"], "-3 5 2"),
            (["-3", "--size", "4x4", "5", "2"], "-3 5 2"),
        ]
        for args, read in cases:
            with self.subTest(args=args):
                out = render(["--format", "pgm", *args], self.dir).stdout
                self.assertIn(f"AX AY E {read} seed 0".encode(), out.split(b"\n")[1])

    def test_help_and_version(self):
        done = render(["--help"], self.dir)
        self.assertIn(b"Usage: perlin-render AX AY E [options]", done.stdout)
        for option in (b"--output", b"--format", b"--depth", b"--size", b"--threads", b"--stats"):
            self.assertIn(option, done.stdout)
        self.assertEqual(render(["--version"], self.dir).stdout, b"perlin-render 1.0.0\n")


class Formats(Folder):
    def test_samples_are_the_pinned_pictures_bit_for_bit(self):
        digests = pinned_digests()
        self.assertGreaterEqual(len(digests), 10)
        for parameters, digest in digests.items():
            with self.subTest(parameters=parameters):
                samples = self.samples(parameters)
                self.assertEqual(samples.shape, (400, 400))
                self.assertEqual(samples.dtype, np.dtype("<f8"))
                self.assertEqual(fnv1a(samples.tobytes()), digest)

    def test_grey_levels_are_the_viewers(self):
        pixels = known_pixels()
        self.assertGreaterEqual(len(pixels), 5)
        pictures = sorted(set(pinned_digests()) | {p for p, _, _, _ in pixels})
        for parameters in pictures:
            with self.subTest(parameters=parameters):
                want = grey_levels(self.samples(parameters))
                args = list(map(str, parameters))
                render([*args, "-o", "g.png"], self.dir)
                render([*args, "-o", "g.pgm"], self.dir)
                for name in ("g.png", "g.pgm"):
                    with Image.open(self.path(name)) as picture:
                        self.assertEqual(picture.mode, "L")
                        np.testing.assert_array_equal(np.asarray(picture), want, err_msg=name)
                for known, column, row, grey in pixels:
                    if known == parameters:
                        self.assertEqual(want[row, column], grey, (column, row))

    def test_sixteen_bits_are_trunc_of_s_times_65535(self):
        for parameters in [(10, 10, 1), (-1000, -77, -5)]:
            samples = self.samples(parameters, "123x45")
            want = (samples * 65535.0).astype(np.int32)
            for name in ("d.png", "d.pgm"):
                with self.subTest(parameters=parameters, format=name):
                    render([*map(str, parameters), "--size", "123x45", "--depth", "16", "-o", name], self.dir)
                    with Image.open(self.path(name)) as picture:
                        np.testing.assert_array_equal(np.asarray(picture).astype(np.int32), want)
        self.assertIn(b"\n65535\n", self.bytes_of("d.pgm")[:200])

    def test_any_size_is_the_models_picture(self):
        # Across band boundaries (65536 samples a band), one row, one column,
        # the widest picture.
        table = noise_reference.seeded_table(0)
        cases = [((10, 10, 1), 1, 1), ((-3, 5, 2), 37, 1800), ((7, -9, -4), 1, 5), ((23, 0, 3), 401, 3),
                 ((1000, 1000, 7), 65535, 2)]
        for (ax, ay, e), width, height in cases:
            with self.subTest(parameters=(ax, ay, e), size=(width, height)):
                samples = self.samples((ax, ay, e), f"{width}x{height}")
                self.assertEqual(samples.shape, (height, width))
                # Every row, and at most 300 columns of each, spread over the width.
                columns = sorted(set(range(0, width, max(1, width // 300))) | {width - 1})
                for i in range(height):
                    y = ay * (i / height)
                    for j in columns:
                        want = noise_reference.sample(table, ax * (j / width), y, float(e))
                        self.assertEqual(samples[i, j].tobytes(), struct.pack("<d", want), (i, j))

    def test_npy_is_byte_for_byte_what_numpy_saves(self):
        for size in ("400x400", "3x1", "65535x1", "1x65535"):
            with self.subTest(size=size):
                samples = self.samples((10, 10, 1), size)
                np.save(self.path("numpy.npy"), samples)
                self.assertEqual(self.bytes_of("s.npy"), self.bytes_of("numpy.npy"))

    def test_png_names_its_maker_and_has_no_time(self):
        render(["-3", "5", "2", "--size", "64x32", "-o", "t.png"], self.dir)
        data = self.bytes_of("t.png")
        self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
        chunks, texts, at = [], {}, 8
        while at < len(data):
            length, kind = struct.unpack(">I4s", data[at:at + 8])
            body = data[at + 8:at + 8 + length]
            chunks.append(kind)
            if kind == b"tEXt":
                key, text = body.split(b"\0", 1)
                texts[key.decode()] = text.decode()
            at += 12 + length
        self.assertEqual(chunks[0], b"IHDR")
        self.assertEqual(chunks[-1], b"IEND")
        self.assertNotIn(b"tIME", chunks)
        self.assertEqual(texts, {"Software": "perlin-render 1.0.0", "Parameters": "AX AY E -3 5 2", "Seed": "0",
                                 "Size": "64x32"})
        with Image.open(self.path("t.png")) as picture:
            self.assertEqual(picture.size, (64, 32))

    # The bands are deflated apart and joined: one band, several with a short
    # last one, a boundary inside a 400-row picture, one row, the widest rows.
    STREAM_CASES = [("1x1", "8"), ("400x400", "8"), ("400x400", "16"), ("37x1800", "8"), ("65535x1", "8"),
                    ("65535x3", "16"), ("1x65535", "8")]

    def png_and_levels(self, size, depth):
        """The PNG's bytes and the PGM's levels, of the same picture."""
        args = ["-37", "19", "3", "--size", size, "--depth", depth]
        render([*args, "-o", "p.png"], self.dir)
        render([*args, "-o", "p.pgm"], self.dir)
        width, height = map(int, size.split("x"))
        pgm = self.bytes_of("p.pgm")
        dtype = ">u2" if depth == "16" else "u1"
        levels = np.frombuffer(pgm[len(pgm) - width * height * int(depth) // 8:], dtype).reshape(height, width)
        return self.bytes_of("p.png"), levels

    def test_png_stream_is_whole_and_read_alike(self):
        for size, depth in self.STREAM_CASES:
            with self.subTest(size=size, depth=depth):
                data, levels = self.png_and_levels(size, depth)
                kinds, idat, at = [], b"", 8
                while at < len(data):
                    length, kind = struct.unpack(">I4s", data[at:at + 8])
                    body = data[at + 8:at + 8 + length]
                    (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
                    self.assertEqual(crc, zlib.crc32(kind + body), kind)
                    kinds.append(kind)
                    idat += body if kind == b"IDAT" else b""
                    at += 12 + length
                self.assertEqual(at, len(data))
                self.assertRegex(b" ".join(kinds), rb"^IHDR( tEXt)+( IDAT)+ IEND$")
                # zlib checks the blocks' framing and the Adler-32 of the whole.
                height, width = levels.shape
                rows = zlib.decompress(idat)
                self.assertEqual(len(rows), height * (1 + width * int(depth) // 8))
                with Image.open(self.path("p.png")) as picture:
                    picture.load()
                    self.assertEqual(picture.size, (width, height))
                    np.testing.assert_array_equal(np.asarray(picture).astype(np.int32), levels.astype(np.int32))

    def test_netpbm_and_pngcheck_read_it_too(self):
        if shutil.which("pngtopnm") is None or shutil.which("pngcheck") is None:
            self.skipTest("needs Debian's netpbm and pngcheck (tools/setup-debian.sh installs them)")
        for size, depth in self.STREAM_CASES:
            with self.subTest(size=size, depth=depth):
                _, levels = self.png_and_levels(size, depth)
                checked = subprocess.run(["pngcheck", self.path("p.png")], capture_output=True)
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
                converted = subprocess.run(["pngtopnm", self.path("p.png")], capture_output=True, check=True)
                header = re.match(rb"P5\s+(\d+)\s+(\d+)\s+(\d+)\s", converted.stdout)
                height, width = levels.shape
                self.assertEqual(tuple(map(int, header.groups())), (width, height, 2 ** int(depth) - 1))
                self.assertEqual(converted.stdout[header.end():], levels.tobytes())

    def test_pgm_header(self):
        render(["-3", "5", "2", "--size", "64x32", "-o", "t.pgm"], self.dir)
        self.assertTrue(self.bytes_of("t.pgm").startswith(
            b"P5\n# perlin-render 1.0.0 AX AY E -3 5 2 seed 0 size 64x32\n64 32\n255\n"))

    def test_format_from_the_name_or_the_option(self):
        cases = [(["-o", "a.PNG"], b"\x89PNG"), (["-o", "a.pgm"], b"P5\n"), (["-o", "a.npy"], b"\x93NUMPY"),
                 (["--format", "pgm", "-o", "b.png"], b"P5\n"), (["--format=npy", "-o", "c"], b"\x93NUMPY"),
                 (["-o", "-"], b"\x89PNG"), ([], b"\x89PNG"), (["--format", "pgm"], b"P5\n")]
        for args, magic in cases:
            with self.subTest(args=args):
                done = render(["1", "1", "0", "--size", "8x8", *args], self.dir)
                name = args[args.index("-o") + 1] if "-o" in args else "-"
                data = done.stdout if name == "-" else self.bytes_of(name)
                self.assertTrue(data.startswith(magic), data[:8])

    def test_standard_output_has_the_files_bytes(self):
        for name in ("x.png", "x.pgm", "x.npy"):
            with self.subTest(format=name):
                fmt = name.split(".")[1]
                done = render(["10", "10", "1", "--format", fmt], self.dir)
                render(["10", "10", "1", "-o", name], self.dir)
                self.assertEqual(done.stdout, self.bytes_of(name))

    def test_same_bytes_every_run_and_on_any_number_of_threads(self):
        # 1000 x 4200 is 65 bands, the last of them short: enough for 16 threads
        # to take four bands each.
        for name in ("r.png", "r.pgm", "r.npy"):
            for depth in (["--depth", "16"] if not name.endswith("npy") else []), []:
                with self.subTest(format=name, depth=depth):
                    args = ["-37", "19", "3", "--size", "1000x4200", *depth, "-o", name]
                    render([*args, "--threads", "1"], self.dir)
                    once = self.bytes_of(name)
                    for threads in ("1", "2", "3", "7", "16"):
                        render([*args, "--threads", threads], self.dir)
                        self.assertEqual(self.bytes_of(name), once, threads)
                    render(args, self.dir)
                    self.assertEqual(self.bytes_of(name), once, "default threads")

    def test_default_threads_are_the_processors_it_may_run_on(self):
        # Allowed one processor, as taskset or a container may allow, it starts
        # no thread beside its own; allowed two, it starts none for a picture
        # of 62 bands (2048 x 1984), too few to give each thread 32.
        allowed = sorted(os.sched_getaffinity(0))
        if len(allowed) < 2:
            self.skipTest("one processor: the default cannot be told from one thread")
        for processors, size in (({allowed[0]}, "4096x4096"), (set(allowed[:2]), "2048x1984")):
            with self.subTest(processors=len(processors), size=size):
                command = [PROGRAM, "10", "10", "1", "--size", size, "--format", "pgm", "-o", os.devnull]
                child = subprocess.Popen(command, preexec_fn=lambda: os.sched_setaffinity(0, processors))
                most = 0
                while child.poll() is None:
                    try:
                        most = max(most, len(os.listdir(f"/proc/{child.pid}/task")))
                    except FileNotFoundError:
                        break
                    time.sleep(0.002)
                self.assertEqual(child.wait(timeout=60), 0)
                self.assertEqual(most, 1, "threads seen while it rendered")

    def test_statistics(self):
        samples = self.samples((10, 10, 1), "300x200")
        histogram = np.bincount(grey_levels(samples).ravel() // 16, minlength=16)
        to_file = render(["10", "10", "1", "--size", "300x200", "--stats", "-o", "s.png"], self.dir)
        to_stdout = render(["10", "10", "1", "--size", "300x200", "--stats"], self.dir)
        self.assertEqual(to_file.stderr, b"")
        self.assertTrue(to_stdout.stdout.startswith(b"\x89PNG"))
        self.assertEqual(to_stdout.stderr, to_file.stdout)
        lines = dict(line.split(" ", 1) for line in to_file.stdout.decode().splitlines())
        self.assertEqual(float(lines["min"]), samples.min())
        self.assertEqual(float(lines["max"]), samples.max())
        self.assertAlmostEqual(float(lines["mean"]), samples.mean(), delta=1e-12)
        counts = [int(n) for n in lines["histogram"].split(":")[1].split()]
        self.assertEqual(counts, histogram.tolist())


class Failures(Folder):
    def assert_fails(self, args, code, message):
        done = run(args, cwd=self.dir)
        self.assertEqual(done.returncode, code, done.stderr)
        lines = done.stderr.decode().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertEqual(lines[0], "perlin-render: " + message)

    def test_a_file_that_cannot_be_created(self):
        os.mkdir(self.path("folder.png"))
        with open(self.path("plain"), "w"):
            pass
        cases = [
            ("missing/x.png", errno.ENOENT),
            ("plain/x.png", errno.ENOTDIR),
            ("folder.png", errno.EISDIR),
            ("/proc/x.png", None),
        ]
        for target, error in cases:
            with self.subTest(target=target):
                done = run(["1", "2", "3", "-o", target], cwd=self.dir)
                self.assertEqual(done.returncode, EX_CANTCREAT, done.stderr)
                line = done.stderr.decode()
                self.assertTrue(line.startswith(f"perlin-render: cannot create '{target}': "), line)
                if error is not None:
                    self.assertEqual(line, f"perlin-render: cannot create '{target}': {os.strerror(error)}\n")
        self.assertEqual(sorted(os.listdir(self.dir)), ["folder.png", "plain"])

    @unittest.skipIf(os.geteuid() == 0, "permissions do not bind root")
    def test_a_folder_without_write_permission(self):
        os.mkdir(self.path("locked"), 0o555)
        self.assert_fails(["1", "2", "3", "-o", "locked/x.png"], EX_CANTCREAT,
                          f"cannot create 'locked/x.png': {os.strerror(errno.EACCES)}")

    def test_a_full_device(self):
        self.assert_fails(["1", "2", "3", "--format", "png", "-o", "/dev/full"], EX_IOERR,
                          f"cannot write '/dev/full': {os.strerror(errno.ENOSPC)}")
        with open("/dev/full", "wb") as full:
            done = run(["1", "2", "3"], stdout=full)
        self.assertEqual(done.returncode, EX_IOERR)
        self.assertEqual(done.stderr.decode(),
                         f"perlin-render: cannot write 'standard output': {os.strerror(errno.ENOSPC)}\n")

    def test_a_device_gets_the_bytes_and_stays(self):
        render(["1", "2", "3", "--format", "png", "-o", "/dev/null"], self.dir)
        self.assertTrue(os.path.exists("/dev/null") and not os.path.isfile("/dev/null"))

    def test_a_new_file_gets_the_usual_mode_and_replaces_the_old(self):
        with open(self.path("x.png"), "wb") as f:
            f.write(b"old")
        os.chmod(self.path("x.png"), 0o600)
        old_mask = os.umask(0o022)
        try:
            render(["1", "2", "3", "-o", "x.png", "--size", "4x4"], self.dir)
            render(["1", "2", "3", "-o", "y.png", "--size", "4x4"], self.dir)
        finally:
            os.umask(old_mask)
        self.assertEqual(self.bytes_of("x.png")[:4], b"\x89PNG")
        self.assertEqual(os.stat(self.path("y.png")).st_mode & 0o777, 0o644)
        self.assertEqual(sorted(os.listdir(self.dir)), ["x.png", "y.png"])

    def test_a_signal_mid_write_leaves_the_old_file(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                with open(self.path("x.png"), "wb") as f:
                    f.write(b"old picture")
                # Large enough to take seconds: the signal comes while it grows.
                child = subprocess.Popen([PROGRAM, "10", "10", "1", "--size", "16384x16384", "--threads", "2",
                                          "-o", "x.png"], cwd=self.dir, stderr=subprocess.PIPE)
                deadline = time.monotonic() + 30
                while time.monotonic() < deadline:
                    growing = [n for n in os.listdir(self.dir) if n.startswith(".x.png.")]
                    if growing and os.path.getsize(self.path(growing[0])) > 0:
                        break
                    time.sleep(0.01)
                self.assertTrue(growing, "no temporary file appeared")
                child.send_signal(sig)
                _, stderr = child.communicate(timeout=30)
                self.assertEqual(child.returncode, -sig, stderr)
                self.assertEqual(os.listdir(self.dir), ["x.png"])
                self.assertEqual(self.bytes_of("x.png"), b"old picture")

    def test_a_signal_while_standard_output_is_full(self):
        # Nobody reads the pipe: the write blocks until SIGTERM ends it.
        child = subprocess.Popen([PROGRAM, "1", "1", "1", "--size", "4096x4096", "--format", "pgm"],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        time.sleep(0.5)
        child.send_signal(signal.SIGTERM)
        child.wait(timeout=30)
        self.assertEqual(child.returncode, -signal.SIGTERM)
        child.stdout.close()
        child.stderr.close()


class Streams(Folder):
    def test_a_closed_pipe_ends_it_quietly(self):
        child = subprocess.Popen([PROGRAM, "1", "1", "1", "--size", "4096x4096", "--format", "pgm"],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        child.stdout.read(10)
        child.stdout.close()
        stderr = child.stderr.read()
        child.wait(timeout=30)
        self.assertEqual(child.returncode, -signal.SIGPIPE)
        self.assertEqual(stderr, b"")

    def test_a_closed_standard_output(self):
        done = run(["1", "1", "1"], preexec_fn=lambda: os.close(1))
        self.assertEqual(done.returncode, EX_IOERR)
        self.assertEqual(done.stderr.decode(),
                         f"perlin-render: cannot write 'standard output': {os.strerror(errno.EBADF)}\n")

    def test_never_a_picture_to_a_terminal(self):
        main, terminal = open_terminal(self)
        try:
            done = run(["1", "1", "1"], stdout=terminal)
            self.assertEqual(done.returncode, EX_USAGE)
            self.assertEqual(done.stderr.decode(), "perlin-render: will not write a picture to a terminal: "
                             "give -o FILE or redirect standard output\n")
            # A file named, the terminal only sees the statistics.
            done = run(["1", "1", "1", "-o", self.path("x.png"), "--stats"], stdout=terminal)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertTrue(self.bytes_of("x.png").startswith(b"\x89PNG"))
        finally:
            os.close(main)
            os.close(terminal)

    def test_progress_on_a_terminal_after_a_second(self):
        main, terminal = open_terminal(self)
        try:
            # Fine noise at 16 bits on one thread, the PNG encoder's slowest
            # picture, made tall enough for about two and a half seconds in this
            # build (a sanitizer's is many times slower), timed on 1024 rows.
            def args_of(rows):
                return ["1000", "1000", "7", "--size", f"16384x{rows}", "--depth", "16", "--threads", "1",
                        "--format", "png", "-o", "/dev/null"]
            started = time.monotonic()
            run(args_of(1024), stdout=subprocess.DEVNULL)
            rows_a_second = 1024 / (time.monotonic() - started)
            args = args_of(min(65535, int(2.5 * rows_a_second)))
            done = run(args, stdout=subprocess.DEVNULL)
            self.assertEqual(done.stderr, b"")  # not a terminal: no progress
            started = time.monotonic()
            child = subprocess.Popen([PROGRAM, *args], stderr=terminal)
            os.close(terminal)
            terminal = -1
            shown = b""
            while True:
                try:
                    chunk = os.read(main, 4096)
                except OSError:  # the terminal's other end closed
                    break
                if not chunk:
                    break
                shown += chunk
            child.wait(timeout=60)
            took = time.monotonic() - started
        finally:
            os.close(main)
            if terminal >= 0:
                os.close(terminal)
        self.assertEqual(child.returncode, 0)
        if took < 1.2:
            self.skipTest(f"the render took {took:.2f} s, too short to show progress")
        self.assertRegex(shown.decode(), r"\rperlin-render: +\d+% of \d+ rows")
        self.assertTrue(shown.endswith(b"\n"))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]], verbosity=2)
