"""The module perlin_noise as Python users meet it: values compared by their
float64 bits with the C++ tests' known values, the independent model in
tests/noise/noise_reference.py and the module's own sample; its errors; and
threads sampling at once.

Run with the built module and tests/noise on PYTHONPATH:
    python3 -m unittest discover -s tests/python
"""
import math
import os
import random
import struct
import threading
import unittest

import numpy as np

import noise_reference
import perlin_noise

LARGEST_SEED = 2**32 - 1
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def bits(values):
    """The float64 bits of an array (or a float) as uint64, so -0 differs from
    0 and one unit in the last place shows."""
    return np.ascontiguousarray(values, dtype=np.float64).view(np.uint64)


def float_bits(value):
    return struct.unpack("<Q", struct.pack("<d", value))[0]


def sampled_one_by_one(pn, xs, ys, z):
    """What grid must give: sample at every (xs[j], ys[i], z), row by row."""
    return np.array([[pn.sample(x, y, z) for x in xs] for y in ys], dtype=np.float64).reshape(len(ys), len(xs))


def coordinates(rng, count):
    """Ordinary coordinates with the awkward ones among them: -0, just below
    zero, cell edges, beyond 32 bits, infinities and NaN."""
    awkward = [0.0, -0.0, -2.0**-60, -0.25, 255.75, 256.25, 2.0**31, -2.0**31 - 0.5, 1e300, -1e300,
               math.inf, -math.inf, math.nan]
    values = [rng.uniform(-300, 300) for _ in range(count)]
    for k, value in enumerate(awkward[:count]):
        values[(k * 37) % count] = value
    return values


# Sizes of grid, as (height, width), and slices z: whole (the viewer's), negative
# whole, fractional, not a number, and far beyond the 32-bit lattice.
GRID_SHAPES = [(1, 1), (1, 401), (401, 1), (3, 7), (400, 400), (0, 5), (5, 0), (0, 0)]
GRID_ZS = [1.0, -3.0, 0.37, -7.75, math.nan, 1e300, 2.0**31 + 0.5]


class SampleTest(unittest.TestCase):
    def test_known_values(self):
        # The C++ tests' table (tests/noise/noise_test.cpp), compared by bits.
        cases = [
            (0, 0.5, 1.5, 1.0, 0.25),
            (0, 0.5, 0.0, 1.0, 0.75),
            (0, 1.5, 0.5, 0.0, 0.375),
            (None, 0.5, 0.5, 0.0, 0.375),
            (None, 1.5, 1.5, 0.0, 0.75),
            (None, 0.5, 0.0, 1.0, 0.25),
            # The fade curve in its written order; the expanded form gives ...6dp-1.
            (0, 0.3, 0.7, 0.5, float.fromhex("0x1.03b6ba33e976cp-1")),
            # The corners blended in the written order.
            (0, 1.035, 1.981, 1.564, float.fromhex("0x1.93a91068e233dp-2")),
            (0, 6.971, 0.645, 3.0, float.fromhex("0x1.ca5547fcf69a4p-2")),
        ]
        for seed, x, y, z, want in cases:
            with self.subTest(seed=seed, point=(x, y, z)):
                got = perlin_noise.NoiseGenerator(seed).sample(x, y, z)
                self.assertIs(type(got), float)
                self.assertEqual(float_bits(got), float_bits(want), f"{got.hex()} is not {want.hex()}")

    def test_matches_the_independent_model(self):
        # The library's 10,000 test points: 5,000 for each end of the seeds.
        rng = random.Random(20261220)
        for seed in (0, LARGEST_SEED):
            table = noise_reference.seeded_table(seed)
            pn = perlin_noise.NoiseGenerator(seed)
            self.assertEqual(pn.permutation.tolist(), table)
            wrong = []
            for x, y, z in noise_reference.points(rng):
                got, want = pn.sample(x, y, z), noise_reference.sample(table, x, y, z)
                if not (math.isnan(got) and math.isnan(want)) and float_bits(got) != float_bits(want):
                    wrong.append(((x, y, z), got, want))
            self.assertEqual(wrong[:5], [], f"seed {seed}: {len(wrong)} points differ from the model")

    def test_reference_table_matches_the_model(self):
        pn = perlin_noise.NoiseGenerator()
        table = pn.permutation.tolist()
        self.assertEqual(table[:6], [151, 160, 137, 91, 90, 15])
        self.assertEqual(sorted(table[:256]), list(range(256)))
        self.assertEqual(table[256:], table[:256])
        rng = random.Random(29)
        for _ in range(2000):
            x, y, z = (rng.uniform(-300, 300) for _ in range(3))
            self.assertEqual(float_bits(pn.sample(x, y, z)), float_bits(noise_reference.sample(table, x, y, z)),
                             (x, y, z))

    def test_whole_points_give_one_half_and_the_period_is_256(self):
        pn = perlin_noise.NoiseGenerator(0)
        for x in (0.0, 1.0, -1.0, 17.0, -255.0, 256.0, 1e6, -2147483648.0):
            with self.subTest(x=x):
                self.assertEqual(float_bits(pn.sample(x, 3.0, -2.0)), float_bits(0.5))
        for x, y, z in [(0.25, 0.5, 0.75), (-0.25, 7.5, 1.0), (12.125, -3.5, 0.0)]:
            with self.subTest(point=(x, y, z)):
                want = float_bits(pn.sample(x, y, z))
                for shifted in [(x + 256, y, z), (x, y + 256, z), (x, y, z + 256), (x - 512, y, z)]:
                    self.assertEqual(float_bits(pn.sample(*shifted)), want, shifted)

    def test_takes_ints_and_numpy_scalars(self):
        pn = perlin_noise.NoiseGenerator(np.uint32(0))
        self.assertEqual(pn.seed, 0)
        want = pn.sample(0.5, 1.0, 1.0)
        for point in [(0.5, 1, 1), (np.float32(0.5), np.int64(1), np.float64(1.0)), (np.array(0.5), 1, np.uint64(1))]:
            with self.subTest(point=point):
                self.assertEqual(float_bits(pn.sample(*point)), float_bits(want))

    def test_seeds_and_repr(self):
        for seed, shown in [(None, "NoiseGenerator()"), (0, "NoiseGenerator(seed=0)"),
                            (LARGEST_SEED, "NoiseGenerator(seed=4294967295)")]:
            with self.subTest(seed=seed):
                pn = perlin_noise.NoiseGenerator(seed)
                self.assertEqual(pn.seed, seed)
                self.assertEqual(repr(pn), shown)
        self.assertEqual(perlin_noise.NoiseGenerator(seed=7).permutation.tolist(), noise_reference.seeded_table(7))


class GridTest(unittest.TestCase):
    def test_every_element_is_sample(self):
        rng = random.Random(401)
        pn = perlin_noise.NoiseGenerator(0)
        for height, width in GRID_SHAPES:
            xs = np.array(coordinates(rng, width)) if width else np.empty(0)
            ys = np.array(coordinates(rng, height)) if height else np.empty(0)
            for z in GRID_ZS:
                with self.subTest(shape=(height, width), z=z):
                    got = pn.grid(xs, ys, z)
                    self.assertEqual(got.shape, (height, width))
                    self.assertEqual(got.dtype, np.float64)
                    self.assertTrue(got.flags.c_contiguous and got.flags.writeable)
                    want = sampled_one_by_one(pn, xs, ys, z)
                    # A NaN matches a NaN: the library fixes neither its sign
                    # nor its payload, which follow the order of the operands.
                    both_nan = np.isnan(got) & np.isnan(want)
                    mismatches = np.argwhere((bits(got) != bits(want)) & ~both_nan)
                    self.assertEqual(len(mismatches), 0, f"first at (row, column) {mismatches[:1].tolist()}")

    def test_viewer_grid_of_other_seeds(self):
        # The viewer's coordinates on the generators at both ends of the seeds.
        xs = 1000 * (np.arange(64) / 64)
        ys = -77 * (np.arange(48) / 48)
        for seed in (None, 1, LARGEST_SEED):
            pn = perlin_noise.NoiseGenerator(seed)
            for z in (7.0, 0.5):
                with self.subTest(seed=seed, z=z):
                    np.testing.assert_array_equal(bits(pn.grid(xs, ys, z)), bits(sampled_one_by_one(pn, xs, ys, z)))

    def test_array_likes_are_converted_once(self):
        pn = perlin_noise.NoiseGenerator(0)
        base = np.linspace(-3.3, 5.9, 24)
        ys = np.linspace(0.0, 2.5, 5)
        want = pn.grid(base, ys, 0.25)
        same = [
            ("list", base.tolist()),
            ("tuple", tuple(base)),
            ("strided view", np.repeat(base, 2)[::2]),
            ("reversed twice", base[::-1][::-1]),
            ("big-endian", base.astype(">f8")),
        ]
        for label, xs in same:
            with self.subTest(label):
                np.testing.assert_array_equal(bits(pn.grid(xs, ys, 0.25)), bits(want))
        widened = [("float32", np.float32), ("int64", np.int64), ("uint8", np.uint8), ("int16", np.int16)]
        for label, dtype in widened:
            with self.subTest(label):
                xs = (base * 10).astype(dtype)
                np.testing.assert_array_equal(bits(pn.grid(xs, ys, 0.25)), bits(pn.grid(xs.astype(np.float64), ys,
                                                                                          0.25)))

    def test_leaves_its_input_alone(self):
        pn = perlin_noise.NoiseGenerator(0)
        xs = np.linspace(0, 3, 9)
        ys = np.linspace(0, 2, 4)
        kept = xs.copy(), ys.copy()
        out = pn.grid(xs, ys, 1.0)
        np.testing.assert_array_equal(bits(xs), bits(kept[0]))
        np.testing.assert_array_equal(bits(ys), bits(kept[1]))
        self.assertFalse(np.shares_memory(out, xs) or np.shares_memory(out, ys))


    def test_fills_the_array_given_as_out(self):
        pn = perlin_noise.NoiseGenerator(0)
        xs = np.linspace(-3.3, 5.9, 24)
        ys = np.linspace(0.0, 2.5, 5)
        for z in (1.0, 0.25):
            with self.subTest(z=z):
                out = np.full((5, 24), np.nan)
                self.assertIs(pn.grid(xs, ys, z, out=out), out)
                np.testing.assert_array_equal(bits(out), bits(pn.grid(xs, ys, z)))
        # Coordinates read from the array being filled are read before it is.
        both = np.zeros((5, 24))
        both[0], both[1, :5] = xs, ys
        want = pn.grid(xs, ys, 0.25)
        np.testing.assert_array_equal(bits(pn.grid(both[0], both[1, :5], 0.25, out=both)), bits(want))


class SamplePointsTest(unittest.TestCase):
    def test_broadcasts_as_numpy_does(self):
        rng = np.random.default_rng(7)
        pn = perlin_noise.NoiseGenerator(0)
        shapes = [
            ((), (), ()),
            ((5,), (), ()),
            ((1, 401), (1, 401), ()),
            ((3, 1), (1, 4), (4,)),
            ((2, 3, 4), (4,), (3, 1)),
            ((400, 400), (400, 400), (1, 1)),
            ((0,), (), ()),
            ((0, 3), (3,), (1, 3)),
        ]
        for x_shape, y_shape, z_shape in shapes:
            for zs in ("fractional", "whole", "special"):
                with self.subTest(shapes=(x_shape, y_shape, z_shape), z=zs):
                    x = rng.uniform(-300, 300, x_shape)
                    y = rng.uniform(-300, 300, y_shape)
                    z = rng.uniform(-9, 9, z_shape)
                    if zs == "whole":
                        z = np.round(z)
                    elif zs == "special":
                        z = np.resize(np.array([math.nan, 1e300, -2.0**31 - 0.5, -0.0]), z_shape)
                    got = pn.sample_points(x, y, z)
                    bx, by, bz = np.broadcast_arrays(x, y, z)
                    self.assertEqual(got.shape, bx.shape)
                    self.assertEqual(got.dtype, np.float64)
                    want = np.array([pn.sample(*p) for p in zip(bx.ravel(), by.ravel(), bz.ravel())],
                                    dtype=np.float64).reshape(bx.shape)
                    np.testing.assert_array_equal(bits(got), bits(want))

    def test_any_layout_gives_the_same_bits(self):
        pn = perlin_noise.NoiseGenerator(LARGEST_SEED)
        rng = np.random.default_rng(11)
        x = rng.uniform(-50, 50, (6, 8))
        y = rng.uniform(-50, 50, (6, 8))
        z = rng.uniform(-5, 5, (6, 8))
        want = pn.sample_points(x, y, z)
        layouts = [
            ("Fortran order", np.asfortranarray(x), np.asfortranarray(y), np.asfortranarray(z)),
            ("transposed twice", x.T.copy().T, y, z.T.copy().T),
            ("reversed", x[::-1, ::-1].copy()[::-1, ::-1], y, z),
            ("lists", x.tolist(), y.tolist(), z.tolist()),
        ]
        for label, lx, ly, lz in layouts:
            with self.subTest(label):
                np.testing.assert_array_equal(bits(pn.sample_points(lx, ly, lz)), bits(want))
        views = (x[:, ::-2], y[::-1, 1::2], z[::-1, ::-2])
        copies = tuple(np.ascontiguousarray(v) for v in views)
        np.testing.assert_array_equal(bits(pn.sample_points(*views)), bits(pn.sample_points(*copies)))

    def test_agrees_with_grid(self):
        pn = perlin_noise.NoiseGenerator(0)
        xs = 10 * (np.arange(400) / 400)
        ys = 10 * (np.arange(400) / 400)
        np.testing.assert_array_equal(bits(pn.sample_points(xs[None, :], ys[:, None], 1.0)),
                                      bits(pn.grid(xs, ys, 1.0)))


def picture_samples(pn, ax, ay, e, width=400, height=400):
    """The viewer's picture as samples: the grid at xs[j] = ax * (j / width),
    ys[i] = ay * (i / height), z = e."""
    return pn.grid(ax * (np.arange(width) / width), ay * (np.arange(height) / height), float(e))


def grey_levels(samples):
    """The low 8 bits of s * 255 truncated toward zero."""
    return ((samples * 255.0).astype(np.int32) & 0xFF).astype(np.uint8)


def fnv1a(samples):
    """FNV-1a (64 bits) over every sample's bytes, least significant first, row
    by row, as tests/picture/picture_digest_test.cpp digests a picture."""
    digest = noise_reference.FNV_OFFSET
    for byte in np.ascontiguousarray(samples, dtype="<f8").tobytes():
        digest = ((digest ^ byte) * noise_reference.FNV_PRIME) & 0xFFFFFFFFFFFFFFFF
    return digest


class PictureTest(unittest.TestCase):
    def test_samples_give_the_pinned_digests_and_picture_their_grey_levels(self):
        # tests/picture/picture_digest_test.cpp: the pictures with known pixels, then extremes.
        digests = [
            ((10, 10, 1), 0x785773621378154E),
            ((-3, 5, 2), 0xAF1C8D409846FBA5),
            ((1, 1, 0), 0x1C82485B0DAAB553),
            ((0, 0, 0), 0xB9987770F3F8F325),
            ((1, 1, 1), 0xB1A52933A28EC6B6),
            ((1000, 1000, 7), 0xCB2CA89AD3E07681),
            ((-1000, -77, -5), 0xDAA3375FB6901DA3),
            ((2147483647, 2147483647, 2147483647), 0xEF46CE7AAF672B87),
            ((-2147483648, -2147483648, -2147483648), 0x4BE1E8DBE5D7D91C),
            ((2147483647, -2147483648, 0), 0x8A82C50CF4192E57),
            ((-2147483647, 2147483647, -1), 0xDF31F202D37DC618),
            ((123456789, -987654321, 65536), 0xC7789278023885E2),
        ]
        pn = perlin_noise.NoiseGenerator(0)
        for parameters, digest in digests:
            with self.subTest(parameters=parameters):
                samples = picture_samples(pn, *parameters)
                self.assertEqual(f"{fnv1a(samples):016X}", f"{digest:016X}")
                picture = pn.picture(*parameters)
                self.assertEqual((picture.shape, picture.dtype), ((400, 400), np.uint8))
                np.testing.assert_array_equal(picture, grey_levels(samples))

    def test_known_pixels(self):
        # tests/support/known_pixels.h: (ax, ay, e), column, row, grey.
        known = [
            ((10, 10, 1), 50, 50, 154),
            ((10, 10, 1), 100, 0, 95),
            ((10, 10, 1), 199, 350, 91),
            ((-3, 5, 2), 0, 100, 156),
            ((-3, 5, 2), 50, 50, 102),
            ((1, 1, 0), 50, 50, 144),
            ((1, 1, 0), 0, 100, 165),
            ((0, 0, 0), 399, 399, 127),
            ((4, 4, 9), 300, 200, 127),
        ]
        pn = perlin_noise.NoiseGenerator(0)
        for parameters, column, row, grey in known:
            with self.subTest(parameters=parameters, column=column, row=row):
                self.assertEqual(pn.picture(*parameters)[row, column], grey)
        self.assertTrue((pn.picture(0, 0, 0) == 127).all())

    def test_other_sizes_are_the_same_grid(self):
        cases = [(1, 1), (1, 401), (401, 1), (3, 7), (65, 130), (1024, 3)]
        for seed in (0, None):
            pn = perlin_noise.NoiseGenerator(seed)
            for width, height in cases:
                for parameters in [(10, 10, 1), (-2147483648, 2147483647, -5)]:
                    with self.subTest(seed=seed, width=width, height=height, parameters=parameters):
                        got = pn.picture(*parameters, width=width, height=height)
                        self.assertEqual((got.shape, got.dtype), ((height, width), np.uint8))
                        np.testing.assert_array_equal(got, grey_levels(picture_samples(pn, *parameters, width, height)))

    def test_is_the_viewers_window(self):
        # docs/perlin-10-10-1.png: the window's pixels read back from the
        # viewer under Xvfb (tools/capture-screenshot.py), grey in each channel.
        from PIL import Image

        shot = np.asarray(Image.open(os.path.join(ROOT, "docs", "perlin-10-10-1.png")).convert("RGB"))
        picture = perlin_noise.NoiseGenerator(0).picture(10, 10, 1)
        for channel in range(3):
            np.testing.assert_array_equal(shot[:, :, channel], picture)

    def test_numpy_integers_are_parameters(self):
        pn = perlin_noise.NoiseGenerator(0)
        np.testing.assert_array_equal(pn.picture(np.int32(10), np.int64(10), np.uint8(1), width=np.int16(40)),
                                      pn.picture(10, 10, 1, width=40))


class ErrorTest(unittest.TestCase):
    def test_bad_arguments_are_refused_by_name(self):
        pn = perlin_noise.NoiseGenerator(0)
        ok = [0.0, 1.0]
        read_only = np.empty((2, 2))
        read_only.flags.writeable = False
        cases = [
            ("seed below 0", lambda: perlin_noise.NoiseGenerator(-1), ValueError, r"^seed must be in 0\.\.4294967295"),
            ("seed 2**32", lambda: perlin_noise.NoiseGenerator(2**32), ValueError, "^seed"),
            ("seed far out", lambda: perlin_noise.NoiseGenerator(10**30), ValueError, "^seed"),
            ("seed a float", lambda: perlin_noise.NoiseGenerator(1.0), TypeError, "^seed must be an int.*float"),
            ("seed a string", lambda: perlin_noise.NoiseGenerator("0"), TypeError, "^seed.*str"),
            ("seed a bool", lambda: perlin_noise.NoiseGenerator(True), TypeError, "^seed.*bool"),
            ("sample x a string", lambda: pn.sample("1", 0, 0), TypeError, "^x must be a real number, not str"),
            ("sample y None", lambda: pn.sample(0, None, 0), TypeError, "^y.*NoneType"),
            ("sample z complex", lambda: pn.sample(0, 0, 1j), TypeError, "^z.*complex"),
            ("sample z too large", lambda: pn.sample(0, 0, 10**400), ValueError, "^z is too large"),
            ("sample x an array", lambda: pn.sample(ok, 0, 0), TypeError, "^x.*list"),
            ("sample too few", lambda: pn.sample(0, 0), TypeError, "sample"),
            ("grid xs 2-D", lambda: pn.grid([ok], ok, 0), ValueError, r"^xs must be 1-D, not of shape \(1, 2\)"),
            ("grid ys 0-D", lambda: pn.grid(ok, 5.0, 0), ValueError, r"^ys must be 1-D, not of shape \(\)"),
            ("grid xs strings", lambda: pn.grid(["a"], ok, 0), TypeError, "^xs must hold integers or floats"),
            ("grid ys complex", lambda: pn.grid(ok, [1j], 0), TypeError, "^ys.*complex"),
            ("grid xs bools", lambda: pn.grid([True], ok, 0), TypeError, "^xs.*bool"),
            ("grid xs objects", lambda: pn.grid([object()], ok, 0), TypeError, "^xs.*object"),
            ("grid xs ragged", lambda: pn.grid([[1.0], [1.0, 2.0]], ok, 0), TypeError, "^xs must be an array-like"),
            ("grid z a list", lambda: pn.grid(ok, ok, [0.5]), TypeError, "^z must be a real number"),
            ("grid z a string", lambda: pn.grid(ok, ok, "0.5"), TypeError, "^z"),
            ("grid no z", lambda: pn.grid(ok, ok), TypeError, "grid"),
            ("grid out a list", lambda: pn.grid(ok, ok, 0, out=[[0.0] * 2] * 2), TypeError,
             "^out must be a float64 numpy.ndarray, not list"),
            ("grid out float32", lambda: pn.grid(ok, ok, 0, out=np.empty((2, 2), np.float32)), TypeError,
             "^out.*float32"),
            ("grid out of another shape", lambda: pn.grid(ok, [0.0], 0, out=np.empty((2, 2))), ValueError,
             r"^out must be of shape \(1, 2\), not \(2, 2\)"),
            ("grid out strided", lambda: pn.grid(ok, ok, 0, out=np.empty((2, 4))[:, ::2]), ValueError,
             "^out must be C-contiguous"),
            ("grid out read-only", lambda: pn.grid(ok, ok, 0, out=read_only), ValueError,
             "^out must be C-contiguous and writeable"),
            ("grid out by position", lambda: pn.grid(ok, ok, 0, np.empty((2, 2))), TypeError, "grid"),
            ("points unbroadcastable", lambda: pn.sample_points([1, 2], [1, 2, 3], 0), ValueError,
             r"^x, y and z do not broadcast together: shapes \(2,\), \(3,\) and \(\)"),
            ("points x strings", lambda: pn.sample_points("a", 0, 0), TypeError, "^x must hold"),
            ("points z None inside", lambda: pn.sample_points(0, 0, [None]), TypeError, "^z must hold"),
            ("points y datetimes", lambda: pn.sample_points(0, np.array(["2000-01-01"], "M8[D]"), 0), TypeError,
             "^y must hold"),
            ("picture ax a float", lambda: pn.picture(1.5, 1, 1), TypeError, "^ax must be an int"),
            ("picture ay 2**31", lambda: pn.picture(1, 2**31, 1), ValueError,
             r"^ay must be in -2147483648\.\.2147483647, not 2147483648"),
            ("picture e below 32 bits", lambda: pn.picture(1, 1, -2**31 - 1), ValueError, "^e must be in"),
            ("picture width 0", lambda: pn.picture(1, 1, 1, width=0), ValueError, r"^width must be in 1\.\.65536"),
            ("picture height 65537", lambda: pn.picture(1, 1, 1, height=65537), ValueError, "^height must be in"),
            ("picture width NaN", lambda: pn.picture(1, 1, 1, width=math.nan), TypeError, "^width must be an int"),
            ("picture height a bool", lambda: pn.picture(1, 1, 1, height=True), TypeError, "^height.*bool"),
            ("picture width negative", lambda: pn.picture(1, 1, 1, width=-400), ValueError, "^width"),
            ("picture unknown keyword", lambda: pn.picture(1, 1, 1, depth=3), TypeError, "picture"),
        ]
        for label, call, error, message in cases:
            with self.subTest(label):
                with self.assertRaisesRegex(error, message):
                    call()

    def test_a_refused_call_leaves_the_generator_working(self):
        pn = perlin_noise.NoiseGenerator(0)
        with self.assertRaises(TypeError):
            pn.grid(["a"], [1.0], 0)
        self.assertEqual(pn.sample(0.5, 1.5, 1), 0.25)


class ThreadTest(unittest.TestCase):
    def test_threads_sampling_at_once_get_the_same_bits(self):
        shared = perlin_noise.NoiseGenerator(0)
        xs = 1000 * (np.arange(700) / 700)
        ys = -77 * (np.arange(500) / 500)
        jobs = {
            "grid whole z": lambda pn: pn.grid(xs, ys, 7.0),
            "grid fractional z": lambda pn: pn.grid(xs, ys, 0.3),
            "sample_points": lambda pn: pn.sample_points(xs[None, :], ys[:, None], 0.3),
            "picture": lambda pn: pn.picture(1000, -77, 7, width=700, height=500),
        }
        alone = {name: job(shared) for name, job in jobs.items()}
        for first, second in [("grid whole z", "grid fractional z"), ("grid fractional z", "grid fractional z"),
                              ("grid whole z", "sample_points"), ("picture", "grid whole z")]:
            for own in (False, True):
                with self.subTest(first=first, second=second, own_generators=own):
                    start = threading.Barrier(2)
                    results = {}

                    def run(slot, name):
                        pn = perlin_noise.NoiseGenerator(0) if own else shared
                        start.wait()
                        results[slot] = [jobs[name](pn) for _ in range(4)]

                    threads = [threading.Thread(target=run, args=(k, name)) for k, name in enumerate((first, second))]
                    for t in threads:
                        t.start()
                    for t in threads:
                        t.join()
                    for slot, name in enumerate((first, second)):
                        for result in results[slot]:
                            np.testing.assert_array_equal(result.view(np.uint8), alone[name].view(np.uint8))


class DocumentationTest(unittest.TestCase):
    def test_help_reads_well(self):
        doc = perlin_noise.__doc__
        for promise in ("bit", "[0, 1]", "0.5", "256", "Threads", "GIL"):
            self.assertIn(promise, doc)
        methods = ["sample", "grid", "sample_points", "picture"]
        self.assertTrue(perlin_noise.NoiseGenerator.__doc__.startswith("NoiseGenerator(seed=None)"))
        for name in methods:
            with self.subTest(name):
                doc = getattr(perlin_noise.NoiseGenerator, name).__doc__
                self.assertTrue(doc.startswith(f"{name}("), doc[:40])
                self.assertIn("Raises" if name != "sample" else "TypeError", doc)
        for name in ("seed", "permutation"):
            self.assertTrue(getattr(perlin_noise.NoiseGenerator, name).__doc__)


if __name__ == "__main__":
    unittest.main()
