#!/usr/bin/env python3
"""tools/capture-screenshot.py as the README has it run: the viewer it finds,
and the picture it leaves as it is when the pixels are the same.

    screenshot_test.py PROGRAM SOURCE_DIR [unittest arguments]

PROGRAM is the built viewer; each case copies the tool into a scratch tree of
its own, whose build folders hold only the viewers the case gives it.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from PIL import Image

PROGRAM = os.path.abspath(sys.argv[1])
SOURCE_DIR = os.path.abspath(sys.argv[2])
PICTURE = os.path.join(SOURCE_DIR, "docs", "perlin-10-10-1.png")
VIEWER_BUILD = os.path.join("build", "viewer", "viewer", "perlin")    # tools/run-viewer.sh's
RELEASE_BUILD = os.path.join("build", "release", "viewer", "perlin")  # the release preset's


def pixels(path):
    with Image.open(path) as picture:
        return picture.mode, picture.size, picture.tobytes()


class Checkout(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.root)
        os.makedirs(self.path("tools"))
        for script in ("capture-screenshot.py", "xvfb.py"):
            shutil.copy(os.path.join(SOURCE_DIR, "tools", script), self.path("tools"))
        os.makedirs(self.path("docs"))

    def path(self, name):
        return os.path.join(self.root, name)

    def build(self, name, modified):
        # The built viewer finds its library beside its own build, so the
        # scratch tree holds a script that runs it.
        os.makedirs(os.path.dirname(self.path(name)), exist_ok=True)
        with open(self.path(name), "w", encoding="utf-8") as script:
            script.write(f'#!/bin/sh\nexec "{PROGRAM}" "$@"\n')
        os.chmod(self.path(name), 0o755)
        os.utime(self.path(name), (modified, modified))

    def capture(self, *arguments):
        return subprocess.run([sys.executable, self.path(os.path.join("tools", "capture-screenshot.py")), *arguments],
                              capture_output=True, text=True, timeout=120, check=False)


class Picture(Checkout):
    def test_the_same_pixels_leave_the_file_as_it_is(self):
        output = self.path(os.path.join("docs", "perlin-10-10-1.png"))
        shutil.copy(PICTURE, output)
        done = self.capture("--viewer", PROGRAM)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("kept", done.stdout)
        with open(PICTURE, "rb") as committed, open(output, "rb") as left:
            self.assertEqual(left.read(), committed.read())

    def test_other_pixels_are_written_over(self):
        cases = {
            "missing": None,
            "another picture": lambda path: Image.new("L", (400, 400), 128).save(path, "PNG"),
            "another size": lambda path: Image.open(PICTURE).crop((0, 0, 399, 400)).save(path, "PNG"),
            "the same levels in colour": lambda path: Image.open(PICTURE).convert("RGB").save(path, "PNG"),
            "not a PNG": lambda path: Path(path).write_text("not a picture\n", encoding="utf-8"),
        }
        for name, make in cases.items():
            with self.subTest(name):
                output = self.path(name.replace(" ", "-") + ".png")
                if make:
                    make(output)
                done = self.capture("--viewer", PROGRAM, output)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn("wrote", done.stdout)
                self.assertEqual(pixels(output), pixels(PICTURE))


class FoundViewer(Checkout):
    def test_the_viewer_built_last(self):
        cases = {
            "tools/run-viewer.sh's alone": ({VIEWER_BUILD: 1000}, VIEWER_BUILD),
            "the release build's alone": ({RELEASE_BUILD: 1000}, RELEASE_BUILD),
            "the release build's, built last": ({VIEWER_BUILD: 1000, RELEASE_BUILD: 2000}, RELEASE_BUILD),
            "tools/run-viewer.sh's, built last": ({VIEWER_BUILD: 2000, RELEASE_BUILD: 1000}, VIEWER_BUILD),
        }
        for name, (builds, chosen) in cases.items():
            with self.subTest(name):
                shutil.rmtree(self.path("build"), ignore_errors=True)
                for build, modified in builds.items():
                    self.build(build, modified)
                output = self.path("shot.png")
                done = self.capture(output)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn(f"from {self.path(chosen)}", done.stdout)
                self.assertEqual(pixels(output), pixels(PICTURE))

    def test_no_viewer_is_an_error_that_says_what_to_do(self):
        cases = {
            "none built": ((), "no viewer is built: run `bash tools/run-viewer.sh`"),
            "a path with none": (("--viewer", "missing/perlin"), "no viewer at missing/perlin"),
        }
        for name, (arguments, message) in cases.items():
            with self.subTest(name):
                done = self.capture(*arguments, self.path("shot.png"))
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(message, done.stderr)
                self.assertFalse(os.path.exists(self.path("shot.png")))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]], verbosity=2)
