// The Python module perlin_noise: the noise library's generator and grid
// sampler over NumPy arrays. Every value comes from the library's own compiled
// code, so Python gets C++'s bits; this file converts arguments, checks them
// and releases the GIL around the loops.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "perlin/grid_sampler.h"
#include "perlin/noise_generator.h"
#include "picture/picture.h"

namespace py = pybind11;

namespace {

constexpr std::int64_t kLargestSeed = 0xFFFFFFFF;
constexpr std::int64_t kSmallestCells = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kLargestCells = std::numeric_limits<std::int32_t>::max();
// A picture's side: pixel indices and sizes stay exact in the picture's
// 32-bit arithmetic, and the largest picture is 4 GiB of grey levels.
constexpr std::int64_t kLargestPictureSide = 65536;
// Rows sampled at a time into doubles before they become grey levels, so a
// picture needs a band of doubles, not a double a pixel.
constexpr std::size_t kPictureBandRows = 64;

// A generator and the seed it was made from (none for the reference table).
struct Generator {
    perlin::NoiseGenerator pn;
    std::optional<std::uint32_t> seed;
};

std::string typeName(py::handle value) { return py::str(py::type::handle_of(value).attr("__name__")); }

[[noreturn]] void raise(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    throw py::error_already_set();
}

// A Python int, or anything with __index__ (NumPy's integers), in [lo, hi].
// bool is refused: True as a seed or a size is a slip, not a number.
std::int64_t toInteger(py::handle value, const char* name, std::int64_t lo, std::int64_t hi) {
    const std::string range = " in " + std::to_string(lo) + ".." + std::to_string(hi);
    if (PyBool_Check(value.ptr()) || PyIndex_Check(value.ptr()) == 0) {
        raise(PyExc_TypeError, std::string(name) + " must be an int" + range + ", not " + typeName(value));
    }
    const auto index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!index) {
        throw py::error_already_set();
    }
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (overflow == 0 && n == -1 && PyErr_Occurred() != nullptr) {
        throw py::error_already_set();
    }
    if (overflow != 0 || n < lo || n > hi) {
        raise(PyExc_ValueError, std::string(name) + " must be" + range + ", not " + std::string(py::repr(value)));
    }
    return n;
}

// A real number as Python turns one into a float: int, float, NumPy scalars.
double toDouble(py::handle value, const char* name) {
    if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) || PyComplex_Check(value.ptr())) {
        raise(PyExc_TypeError, std::string(name) + " must be a real number, not " + typeName(value));
    }
    const double d = PyFloat_AsDouble(value.ptr());
    if (d == -1.0 && PyErr_Occurred() != nullptr) {
        const bool tooLarge = PyErr_ExceptionMatches(PyExc_OverflowError) != 0;
        PyErr_Clear();
        if (tooLarge) {
            raise(PyExc_ValueError, std::string(name) + " is too large for a float: " + std::string(py::repr(value)));
        }
        raise(PyExc_TypeError, std::string(name) + " must be a real number, not " + typeName(value));
    }
    return d;
}

// Any array-like of integers or floats as a float64 array: one that already is
// float64 is used as it is (strides and all), any other is converted once.
py::array_t<double> toCoordinates(py::handle value, const char* name) {
    py::array array;
    try {
        array = py::module_::import("numpy").attr("asarray")(value);
    } catch (py::error_already_set& e) {
        py::raise_from(e, PyExc_TypeError,
                       (std::string(name) + " must be an array-like of real numbers, not " + typeName(value)).c_str());
        throw py::error_already_set();
    }
    const char kind = array.dtype().kind();
    if (kind != 'i' && kind != 'u' && kind != 'f') {
        raise(PyExc_TypeError,
              std::string(name) + " must hold integers or floats, not dtype " + std::string(py::str(array.dtype())));
    }
    return py::array_t<double>(array);
}

std::string shapeText(const py::array& array) { return py::str(array.attr("shape")); }

// A 1-D run of coordinates, contiguous, as the grid sampler reads them.
py::array_t<double, py::array::c_style> toAxis(py::handle value, const char* name) {
    py::array_t<double> array = toCoordinates(value, name);
    if (array.ndim() != 1) {
        raise(PyExc_ValueError, std::string(name) + " must be 1-D, not of shape " + shapeText(array));
    }
    return py::array_t<double, py::array::c_style>(array);
}

// The grid sampler of the calling thread, made at its first grid and kept:
// making one allocates its workspace, which costs more than sampling a small
// grid. Only the thread that owns it samples with it, and it
// is never used twice at once: no Python code runs while it samples.
perlin::GridSampler& threadSampler() {
    thread_local perlin::GridSampler sampler;
    return sampler;
}

// The caller's array for grid's result: float64 in the machine's byte order,
// of the grid's shape, C-contiguous and writeable; or a new one for None.
py::array_t<double> gridOutput(py::handle value, py::ssize_t height, py::ssize_t width) {
    if (value.is_none()) {
        return py::array_t<double>({height, width});
    }
    if (!py::array_t<double>::check_(value)) {
        const std::string what =
            py::isinstance<py::array>(value) ? "dtype " + std::string(py::str(value.attr("dtype"))) : typeName(value);
        raise(PyExc_TypeError, "out must be a float64 numpy.ndarray, not " + what);
    }
    auto out = py::reinterpret_borrow<py::array_t<double>>(value);
    if (out.ndim() != 2 || out.shape(0) != height || out.shape(1) != width) {
        raise(PyExc_ValueError, "out must be of shape (" + std::to_string(height) + ", " + std::to_string(width) +
                                    "), not " + shapeText(out));
    }
    if ((out.flags() & py::array::c_style) == 0 || !out.writeable()) {
        raise(PyExc_ValueError, "out must be C-contiguous and writeable");
    }
    return out;
}

// Whether two arrays' bytes may overlap.
bool mayOverlap(const py::array& a, const py::array& b) {
    const auto* aFirst = static_cast<const char*>(a.data());
    const auto* bFirst = static_cast<const char*>(b.data());
    return aFirst < bFirst + b.nbytes() && bFirst < aFirst + a.nbytes();
}

py::array_t<double> grid(const Generator& g, py::handle xsValue, py::handle ysValue, py::handle zValue,
                         py::handle outValue) {
    auto xs = toAxis(xsValue, "xs");
    auto ys = toAxis(ysValue, "ys");
    const double z = toDouble(zValue, "z");
    const auto width = static_cast<std::size_t>(xs.shape(0));
    const auto height = static_cast<std::size_t>(ys.shape(0));
    py::array_t<double> out = gridOutput(outValue, ys.shape(0), xs.shape(0));
    if (width == 0 || height == 0) {
        return out;
    }
    // The sampler reads ys while it writes out: coordinates inside out are
    // read from copies.
    if (mayOverlap(out, xs)) {
        xs = py::array_t<double, py::array::c_style>(xs.attr("copy")());
    }
    if (mayOverlap(out, ys)) {
        ys = py::array_t<double, py::array::c_style>(ys.attr("copy")());
    }
    const double* x = xs.data();
    const double* y = ys.data();
    double* o = out.mutable_data();
    {
        py::gil_scoped_release release;
        threadSampler().sample(g.pn, x, width, y, height, z, o, width * height);
    }
    return out;
}

// One operand of sample_points: its first element and its byte strides over
// the broadcast shape (0 along a broadcast axis).
struct Operand {
    const char* first;
    std::vector<py::ssize_t> strides;
};

double elementAt(const char* at) {
    double d = 0;
    std::memcpy(&d, at, sizeof d);  // NumPy does not promise aligned views
    return d;
}

// Samples every point of the broadcast shape, in C order, into out.
void samplePoints(const perlin::NoiseGenerator& pn, const std::array<Operand, 3>& in,
                  const std::vector<py::ssize_t>& shape, double* out) {
    if (shape.empty()) {
        *out = pn.sample(elementAt(in[0].first), elementAt(in[1].first), elementAt(in[2].first));
        return;
    }
    const std::size_t last = shape.size() - 1;
    const py::ssize_t inner = shape[last];
    std::vector<py::ssize_t> index(shape.size(), 0);
    for (;;) {
        std::array<const char*, 3> at{};
        for (std::size_t k = 0; k < 3; ++k) {
            at[k] = in[k].first;
            for (std::size_t d = 0; d < last; ++d) {
                at[k] += index[d] * in[k].strides[d];
            }
        }
        for (py::ssize_t j = 0; j < inner; ++j) {
            *out++ = pn.sample(elementAt(at[0] + j * in[0].strides[last]), elementAt(at[1] + j * in[1].strides[last]),
                               elementAt(at[2] + j * in[2].strides[last]));
        }
        // The next row over the outer axes, the last of them fastest; past the
        // end of the first axis every point is done.
        std::size_t d = last;
        for (;;) {
            if (d == 0) {
                return;
            }
            --d;
            if (++index[d] < shape[d]) {
                break;
            }
            index[d] = 0;
        }
    }
}

// The shape x, y and z broadcast to, by NumPy's rule: shapes aligned at
// their last axes, and along each axis the lengths equal or 1.
std::vector<py::ssize_t> broadcastShape(const std::array<py::array_t<double>, 3>& in) {
    py::ssize_t ndim = 0;
    for (const py::array_t<double>& a : in) {
        ndim = std::max(ndim, a.ndim());
    }
    std::vector<py::ssize_t> shape(static_cast<std::size_t>(ndim), 1);
    for (const py::array_t<double>& a : in) {
        for (py::ssize_t d = 0; d < a.ndim(); ++d) {
            py::ssize_t& n = shape[static_cast<std::size_t>(ndim - a.ndim() + d)];
            const py::ssize_t length = a.shape(d);
            if (length != n && length != 1 && n != 1) {
                raise(PyExc_ValueError, "x, y and z do not broadcast together: shapes " + shapeText(in[0]) + ", " +
                                            shapeText(in[1]) + " and " + shapeText(in[2]));
            }
            if (n == 1) {
                n = length;
            }
        }
    }
    return shape;
}

// An operand's strides over the broadcast shape: its own along its axes of
// the full length, 0 along the axes it is repeated over.
Operand operandOver(const py::array_t<double>& a, const std::vector<py::ssize_t>& shape) {
    Operand operand{reinterpret_cast<const char*>(a.data()), std::vector<py::ssize_t>(shape.size(), 0)};
    const std::size_t offset = shape.size() - static_cast<std::size_t>(a.ndim());
    for (py::ssize_t d = 0; d < a.ndim(); ++d) {
        if (a.shape(d) != 1) {
            operand.strides[offset + static_cast<std::size_t>(d)] = a.strides(d);
        }
    }
    return operand;
}

py::array_t<double> sampleAtPoints(const Generator& g, py::handle xValue, py::handle yValue, py::handle zValue) {
    const std::array<py::array_t<double>, 3> coordinates = {toCoordinates(xValue, "x"), toCoordinates(yValue, "y"),
                                                            toCoordinates(zValue, "z")};
    const std::vector<py::ssize_t> shape = broadcastShape(coordinates);
    py::array_t<double> out(shape);
    if (out.size() == 0) {
        return out;
    }
    const std::array<Operand, 3> operands = {operandOver(coordinates[0], shape), operandOver(coordinates[1], shape),
                                             operandOver(coordinates[2], shape)};
    double* o = out.mutable_data();
    {
        py::gil_scoped_release release;
        samplePoints(g.pn, operands, shape, o);
    }
    return out;
}

py::array_t<std::uint8_t> picture(const Generator& g, py::handle axValue, py::handle ayValue, py::handle eValue,
                                  py::handle widthValue, py::handle heightValue) {
    const auto ax = static_cast<std::int32_t>(toInteger(axValue, "ax", kSmallestCells, kLargestCells));
    const auto ay = static_cast<std::int32_t>(toInteger(ayValue, "ay", kSmallestCells, kLargestCells));
    const auto e = static_cast<std::int32_t>(toInteger(eValue, "e", kSmallestCells, kLargestCells));
    const auto width = static_cast<std::uint32_t>(toInteger(widthValue, "width", 1, kLargestPictureSide));
    const auto height = static_cast<std::uint32_t>(toInteger(heightValue, "height", 1, kLargestPictureSide));
    py::array_t<std::uint8_t> out({static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(width)});
    std::uint8_t* o = out.mutable_data();
    {
        py::gil_scoped_release release;
        std::vector<double> xs(width);
        for (std::uint32_t j = 0; j < width; ++j) {
            xs[j] = pictureCoordinate(ax, j, width);
        }
        std::vector<double> ys(height);
        for (std::uint32_t i = 0; i < height; ++i) {
            ys[i] = pictureCoordinate(ay, i, height);
        }
        perlin::GridSampler& sampler = threadSampler();
        sampler.setColumns(g.pn, xs.data(), width, static_cast<double>(e));
        std::vector<double> band(std::min<std::size_t>(height, kPictureBandRows) * width);
        for (std::size_t row = 0; row < height; row += kPictureBandRows) {
            const std::size_t rows = std::min<std::size_t>(kPictureBandRows, height - row);
            sampler.sampleRows(ys.data() + row, rows, band.data(), band.size());
            std::transform(band.begin(), band.begin() + static_cast<std::ptrdiff_t>(rows * width), o + row * width,
                           greyLevel);
        }
    }
    return out;
}

Generator makeGenerator(py::handle seed) {
    if (seed.is_none()) {
        return {perlin::NoiseGenerator(), std::nullopt};
    }
    const auto s = static_cast<std::uint32_t>(toInteger(seed, "seed", 0, kLargestSeed));
    return {perlin::NoiseGenerator(s), s};
}

std::string generatorRepr(const Generator& g) {
    return g.seed ? "NoiseGenerator(seed=" + std::to_string(*g.seed) + ")" : "NoiseGenerator()";
}

constexpr const char* kModuleDoc = R"(Improved gradient noise in three dimensions, in double precision, over NumPy.

    >>> import perlin_noise
    >>> pn = perlin_noise.NoiseGenerator(0)
    >>> pn.sample(0.5, 1.5, 1.0)
    0.25
    >>> pn.grid([0.0, 0.5, 1.0], [1.5], 1.0)     # shape (len(ys), len(xs))
    array([[0.25 , 0.25 , 0.625]])

What it promises:

- Bits: every value is the double the C++ library perlin-noise computes, bit
  for bit, on every machine it builds for (x86-64, 32-bit x86, aarch64,
  s390x, Windows) and whatever its SIMD path: all arithmetic runs in the
  library's own compiled code, every operation rounded in its written order.
- Range: a sample of finite coordinates lies in [0, 1] and is exactly 0.5
  where all three coordinates are whole numbers. A coordinate that is
  infinite or not a number gives NaN.
- Period: 256 in each coordinate whose floor lies in the signed 32-bit range;
  a coordinate beyond it takes lattice cell 0.
- Threads: a NoiseGenerator never changes once made. grid, sample_points and
  picture release the GIL while they sample, so threads sharing one
  generator sample at once and get the same bits as one thread would.

grid samples on the widest SIMD path this processor runs; sample and
sample_points evaluate point by point.
)";

constexpr const char* kGeneratorDoc = R"(NoiseGenerator(seed=None)

A noise generator: the 512-entry permutation table that the noise hashes
lattice cells with, and the ways of sampling it.

seed: None for the reference permutation published with improved noise, or
an int in 0..4294967295 for that permutation shuffled by MT19937 seeded with
it. The viewer draws with NoiseGenerator(0).

Raises TypeError when seed is neither None nor an int (bool included), and
ValueError when it is out of range.
)";

constexpr const char* kSampleDoc = R"(sample(x, y, z) -> float

The noise at the point (x, y, z): a Python float, the same bits as C++'s
NoiseGenerator::sample. x, y and z are real numbers (int, float or NumPy
scalars); TypeError names one that is not.
)";

constexpr const char* kGridDoc = R"(grid(xs, ys, z, *, out=None) -> numpy.ndarray

The noise over a grid: a float64 array of shape (len(ys), len(xs)) with
out[i, j] == sample(xs[j], ys[i], z), bit for bit, computed by the library's
grid sampler on its widest SIMD path with the GIL released.

xs, ys: 1-D array-likes of integers or floats. A C-contiguous float64 array
is read in place; anything else (a list, another dtype, a strided view) is
converted once to a contiguous float64 array, so float32 values are widened
exactly, int64 beyond 2**53 and longdouble values are rounded to float64.
Either may be empty, giving an empty array.
z: a real number; a whole z is the fastest case.
out: None for a new array, or an array to fill and return: float64,
C-contiguous, writeable and of the grid's shape. Filling one array again
and again saves allocating the result each time.

Raises TypeError for non-numeric input (strings, bool, complex, objects) or
an out that is not a float64 array, and ValueError for coordinates that are
not 1-D or an out of the wrong shape or layout.
)";

constexpr const char* kSamplePointsDoc = R"(sample_points(x, y, z) -> numpy.ndarray

The noise at scattered points: x, y and z are array-likes of integers or
floats (scalars too) that NumPy broadcasts together, and the result is a new
float64 array of the broadcast shape with each element equal, bit for bit, to
sample() at that element's x, y and z. Inputs are converted once to float64
as for grid; the loop runs with the GIL released.

Raises TypeError for non-numeric input and ValueError when the shapes do not
broadcast.
)";

constexpr const char* kPictureDoc = R"(picture(ax, ay, e, width=400, height=400) -> numpy.ndarray

The viewer's picture as grey levels: a new uint8 array of shape
(height, width) whose pixel (row i, column j) is the low 8 bits of
s * 255 truncated, s being the noise at
(ax * (j / width), ay * (i / height), e). With NoiseGenerator(0) and the
default size it is the viewer's window pixel for pixel.

ax, ay: noise cells across and down; e: the slice of the noise volume; each
an int in -2147483648..2147483647, as the viewer reads them.
width, height: ints in 1..65536 (so the largest picture is 4 GiB).

Raises TypeError for a non-int argument (a float, NaN and bool included) and
ValueError for one out of range.
)";

}  // namespace

PYBIND11_MODULE(perlin_noise, m) {
    // The docstrings carry signatures written for readers, in Python's terms.
    py::options options;
    options.disable_function_signatures();
    m.doc() = kModuleDoc;

    py::class_<Generator>(m, "NoiseGenerator", kGeneratorDoc)
        .def(py::init(&makeGenerator), py::arg("seed") = py::none())
        .def(
            "sample",
            [](const Generator& g, py::handle x, py::handle y, py::handle z) {
                return g.pn.sample(toDouble(x, "x"), toDouble(y, "y"), toDouble(z, "z"));
            },
            py::arg("x"), py::arg("y"), py::arg("z"), kSampleDoc)
        .def("grid", &grid, py::arg("xs"), py::arg("ys"), py::arg("z"), py::kw_only(), py::arg("out") = py::none(),
             kGridDoc)
        .def("sample_points", &sampleAtPoints, py::arg("x"), py::arg("y"), py::arg("z"), kSamplePointsDoc)
        .def("picture", &picture, py::arg("ax"), py::arg("ay"), py::arg("e"), py::arg("width") = 400,
             py::arg("height") = 400, kPictureDoc)
        .def_property_readonly(
            "seed",
            [](const Generator& g) -> py::object { return g.seed ? py::int_(*g.seed) : py::object(py::none()); },
            "The seed the table was shuffled with, or None for the reference table.")
        .def_property_readonly(
            "permutation",
            [](const Generator& g) {
                const perlin::NoiseGenerator::Table& t = g.pn.entries();
                return py::array_t<std::int32_t>(static_cast<py::ssize_t>(t.size()), t.data());
            },
            "The 512 table entries (0..255 permuted, then the same 256 again), as a new int32 array.")
        .def("__repr__", &generatorRepr);
}
