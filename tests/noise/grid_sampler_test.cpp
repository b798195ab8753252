// The grid sampler on every path this binary carries against `sample`, bit for
// bit, for grids of every awkward shape and every kind of z; and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "perlin/grid_sampler.h"
#include "perlin/noise_generator.h"
#include "tests/support/bits.h"

// Test names and messages show a path by its name.
namespace perlin {
void PrintTo(const GridPath& path, std::ostream* out) { *out << path.name; }
}  // namespace perlin

namespace {

using perlin::GridPath;
using perlin::GridSampler;
using perlin::NoiseGenerator;
using test_support::bitsOf;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Coordinates as the viewer makes them: `cells` * (k / count).
std::vector<double> evenCoordinates(std::size_t count, double cells) {
    std::vector<double> coordinates(count);
    for (std::size_t k = 0; k < count; ++k) {
        coordinates[k] = cells * (static_cast<double>(k) / static_cast<double>(count));
    }
    return coordinates;
}

// Anywhere, in any order, with awkward values mixed in: whole numbers, -0,
// floors beyond 32 bits, tiny offsets, not a number and infinities.
std::vector<double> scatteredCoordinates(std::size_t count, std::uint32_t seed) {
    static const double kAwkward[] = {0.0,   -0.0,  1.0,  -1.0,      0x1p-60, -0x1p-60, 2147483647.5, -2147483648.5,
                                      1e300, -1e19, kNaN, kInfinity, 255.5,   256.0,    -0.25,        1e-300};
    std::mt19937 engine(seed);
    std::uniform_real_distribution<double> anywhere(-1000.0, 1000.0);
    std::vector<double> coordinates(count);
    for (std::size_t k = 0; k < count; ++k) {
        coordinates[k] = engine() % 8 == 0 ? kAwkward[engine() % std::size(kAwkward)] : anywhere(engine);
    }
    return coordinates;
}

struct Grid {
    std::string name;
    std::vector<double> xs;
    std::vector<double> ys;
};

// Widths and heights either side of every vector width and of a chunk of
// columns, one row or one column alone, and the viewer's picture.
std::vector<Grid> grids() {
    const std::size_t shapes[][2] = {{1, 1},   {3, 7},   {7, 3},    {8, 9},    {9, 8},    {64, 64}, {400, 40},
                                     {401, 3}, {1, 401}, {1000, 2}, {2, 1000}, {4096, 1}, {1041, 5}};
    std::vector<Grid> all;
    std::uint32_t seed = 1;
    for (const auto& shape : shapes) {
        const std::size_t width = shape[0];
        const std::size_t height = shape[1];
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        all.push_back({size + " small cells", evenCoordinates(width, 1000.0), evenCoordinates(height, 1000.0)});
        all.push_back({size + " scattered", scatteredCoordinates(width, seed), scatteredCoordinates(height, seed + 1)});
        seed += 2;
    }
    // The viewer's first rows: cells of 40 rows, and negative cells.
    all.push_back({"400x100 as the viewer's 10 10", evenCoordinates(400, 10.0), evenCoordinates(100, 2.5)});
    all.push_back({"400x100 negative cells", evenCoordinates(400, -3.0), evenCoordinates(100, 1.25)});
    return all;
}

// Whole, fractional, negative, huge, beyond 32 bits, not a number, infinite,
// and so close to its floor that its fade weight is 0 while its offset is not.
const double kZs[] = {1.0, 0.0, -3.0, 0.5, -0.25, 7.3125, 255.9, 1e300, -2147483649.5, kNaN, -kInfinity, 1e-300};

// Whether a grid's sample is `sample`'s: the same bits, or both not a number.
// A NaN's sign and payload come from whichever NaN operand an instruction
// passes on, and compilers swap the operands of a sum, so `sample` itself
// gives no fixed NaN bits.
bool sameSample(double got, double want) {
    return bitsOf(got) == bitsOf(want) || (std::isnan(got) && std::isnan(want));
}

// How many of out's samples differ from `sample`; the first few are reported.
std::size_t mismatches(const NoiseGenerator& pn, const Grid& grid, double z, const std::vector<double>& out,
                       const std::string& label) {
    std::size_t differing = 0;
    const std::size_t width = grid.xs.size();
    for (std::size_t i = 0; i < grid.ys.size(); ++i) {
        for (std::size_t j = 0; j < width; ++j) {
            const double want = pn.sample(grid.xs[j], grid.ys[i], z);
            const double got = out[i * width + j];
            if (!sameSample(got, want) && ++differing <= 3) {
                ADD_FAILURE() << label << ", z " << z << " at column " << j << ", row " << i << ": " << std::hexfloat
                              << got << " instead of " << want << " (x " << grid.xs[j] << ", y " << grid.ys[i] << ")";
            }
        }
    }
    return differing;
}

class GridPathTest : public testing::TestWithParam<GridPath> {};

TEST_P(GridPathTest, SamplesAreSampleBitForBit) {
    const NoiseGenerator pn(0);
    GridSampler sampler(GetParam());
    for (const Grid& grid : grids()) {
        std::vector<double> out(grid.xs.size() * grid.ys.size());
        for (const double z : kZs) {
            sampler.sample(pn, grid.xs.data(), grid.xs.size(), grid.ys.data(), grid.ys.size(), z, out.data(),
                           out.size());
            EXPECT_EQ(mismatches(pn, grid, z, out, grid.name), 0u) << grid.name << ", z " << z;
        }
    }
}

// Bands of rows, a band at a time, as a caller with little memory samples a
// tall grid; and the same sampler's memory after a wider grid.
TEST_P(GridPathTest, BandsOfRowsAreTheWholeGrid) {
    const NoiseGenerator pn(42);
    GridSampler sampler(GetParam());
    const Grid wide = {"1200 wide", scatteredCoordinates(1200, 7), scatteredCoordinates(3, 8)};
    std::vector<double> wideOut(wide.xs.size() * wide.ys.size());
    sampler.sample(pn, wide.xs.data(), wide.xs.size(), wide.ys.data(), wide.ys.size(), 2.5, wideOut.data(),
                   wideOut.size());
    // Rows each in a cell of its own and rows ten to a cell, whose cells span
    // bands; one chunk of columns, and several with a short last one.
    const std::vector<Grid> grids = {
        {"21x50 in bands", evenCoordinates(21, 13.0), evenCoordinates(50, 300.0)},
        {"21x50 of tall cells in bands", evenCoordinates(21, 13.0), evenCoordinates(50, 5.0)},
        {"1201x50 of tall cells in bands", evenCoordinates(1201, 40.0), evenCoordinates(50, 5.0)}};
    for (const Grid& grid : grids) {
        for (const double z : {4.0, 4.75}) {
            sampler.setColumns(pn, grid.xs.data(), grid.xs.size(), z);
            std::vector<double> out(grid.xs.size() * grid.ys.size());
            for (const std::size_t band : {1u, 7u, 13u, 29u}) {
                for (std::size_t first = 0; first < grid.ys.size(); first += band) {
                    const std::size_t rows = std::min(band, grid.ys.size() - first);
                    EXPECT_EQ(sampler.sampleRows(grid.ys.data() + first, rows, out.data() + first * grid.xs.size(),
                                                 rows * grid.xs.size()),
                              GetParam().target);
                }
                EXPECT_EQ(mismatches(pn, grid, z, out, grid.name + " of " + std::to_string(band)), 0u) << band;
            }
        }
    }
}

// A sampler keeps what it worked out for the last grid only while the
// permutation and the z cell stay the same.
TEST_P(GridPathTest, KeepsNothingOfTheLastGeneratorOrZ) {
    GridSampler sampler(GetParam());
    const Grid grid = {"16x16", evenCoordinates(16, 4.0), evenCoordinates(16, 4.0)};
    std::vector<double> out(grid.xs.size() * grid.ys.size());
    const NoiseGenerator generators[] = {NoiseGenerator(0), NoiseGenerator(1), NoiseGenerator(), NoiseGenerator(0)};
    for (const NoiseGenerator& pn : generators) {
        for (const double z : {2.0, 2.5, 3.0, 2.0}) {
            sampler.sample(pn, grid.xs.data(), grid.xs.size(), grid.ys.data(), grid.ys.size(), z, out.data(),
                           out.size());
            EXPECT_EQ(mismatches(pn, grid, z, out, grid.name), 0u) << "z " << z;
        }
    }
}

// Nothing past the grid is written, whatever the path's vectors.
TEST_P(GridPathTest, WritesNothingPastTheGrid) {
    const NoiseGenerator pn(0);
    GridSampler sampler(GetParam());
    constexpr double kGuard = -1234.5;
    for (const std::size_t width : {1u, 5u, 9u, 523u}) {
        const std::vector<double> xs = evenCoordinates(width, 9.0);
        const std::vector<double> ys = evenCoordinates(3, 9.0);
        std::vector<double> out(width * 3 + 16, kGuard);
        sampler.sample(pn, xs.data(), width, ys.data(), 3, 0.5, out.data(), width * 3);
        for (std::size_t k = width * 3; k < out.size(); ++k) {
            EXPECT_EQ(out[k], kGuard) << "width " << width << ", " << k - width * 3 << " past the end";
        }
    }
}

// Grids of over 4 MiB of samples go straight to memory, in whole vectors where
// a row is aligned to one, in pieces where it is aligned to 16 bytes, and as
// other grids where neither: rows of an odd width begin at every alignment in
// turn, and an output 0, 1 or 2 doubles past a 64-byte boundary shifts them
// all.
TEST_P(GridPathTest, LargeGridsAreSampleAtEveryAlignment) {
    const NoiseGenerator pn(3);
    GridSampler sampler(GetParam());
    constexpr double kGuard = -1234.5;
    constexpr std::size_t kSlack = 16;
    const Grid grid = {"1031x520", evenCoordinates(1031, 300.0), evenCoordinates(520, 7.0)};
    const std::size_t size = grid.xs.size() * grid.ys.size();
    std::vector<double> memory(size + kSlack);
    const auto address = reinterpret_cast<std::uintptr_t>(memory.data());
    const std::size_t aligned = (64 - address % 64) % 64 / sizeof(double);
    for (const std::size_t shift : {0u, 1u, 2u}) {
        for (const double z : {2.0, 2.625}) {
            std::fill(memory.begin(), memory.end(), kGuard);
            double* out = memory.data() + aligned + shift;
            sampler.sample(pn, grid.xs.data(), grid.xs.size(), grid.ys.data(), grid.ys.size(), z, out, size);
            const std::vector<double> samples(out, out + size);
            const std::string label = grid.name + " " + std::to_string(shift) + " past 64 bytes";
            EXPECT_EQ(mismatches(pn, grid, z, samples, label), 0u) << label << ", z " << z;
            EXPECT_TRUE(std::all_of(memory.data(), out, [](double v) { return v == kGuard; })) << label;
            EXPECT_TRUE(std::all_of(out + size, memory.data() + memory.size(), [](double v) { return v == kGuard; }))
                << label;
        }
    }
}

std::string pathName(const testing::TestParamInfo<GridPath>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(EveryPath, GridPathTest, testing::ValuesIn(perlin::gridPaths()), pathName);

TEST(GridPaths, WidestFirstAndTheScalarLoopAmongThem) {
    const std::vector<GridPath> paths = perlin::gridPaths();
    ASSERT_FALSE(paths.empty());
    for (std::size_t k = 1; k < paths.size(); ++k) {
        EXPECT_GE(paths[k - 1].lanes, paths[k].lanes) << paths[k - 1].name << " before " << paths[k].name;
    }
    EXPECT_TRUE(std::any_of(paths.begin(), paths.end(), [](const GridPath& p) { return p.target == 0; }));
    EXPECT_EQ(GridSampler().path().target, paths.front().target);
}

// Each refusal leaves the output as it was.
TEST(GridSampler, RefusesBadArgumentsAndWritesNothing) {
    const NoiseGenerator pn(0);
    const std::vector<double> xs = evenCoordinates(4, 3.0);
    const std::vector<double> ys = evenCoordinates(2, 3.0);
    const std::size_t huge = std::numeric_limits<std::size_t>::max() / 2;
    struct Case {
        const char* name;
        const double* xs;
        std::size_t width;
        const double* ys;
        std::size_t height;
        std::size_t outSize;
        bool overflow;
    };
    const Case cases[] = {
        {"null xs", nullptr, 4, ys.data(), 2, 8, false},
        {"null ys", xs.data(), 4, nullptr, 2, 8, false},
        {"output one short", xs.data(), 4, ys.data(), 2, 7, false},
        {"width times height overflows", xs.data(), huge, ys.data(), 3, 8, true},
    };
    for (const Case& c : cases) {
        std::vector<double> out(8, -1.0);
        GridSampler sampler;
        if (c.overflow) {
            EXPECT_THROW(sampler.sample(pn, c.xs, c.width, c.ys, c.height, 1.0, out.data(), c.outSize),
                         std::length_error)
                << c.name;
        } else {
            EXPECT_THROW(sampler.sample(pn, c.xs, c.width, c.ys, c.height, 1.0, out.data(), c.outSize),
                         std::invalid_argument)
                << c.name;
        }
        EXPECT_EQ(out, std::vector<double>(8, -1.0)) << c.name;
    }
    GridSampler sampler;
    std::vector<double> out(8, -1.0);
    EXPECT_THROW(sampler.sample(pn, xs.data(), 4, ys.data(), 2, 1.0, nullptr, 8), std::invalid_argument);
    EXPECT_THROW(sampler.sampleRows(ys.data(), 2, out.data(), out.size()), std::logic_error);
    EXPECT_THROW(GridSampler(GridPath{"no such path", 0x7FFF0000, 1}), std::invalid_argument);
    GridSampler taken = std::move(sampler);
    EXPECT_THROW(
        sampler.sample(pn, xs.data(), 4, ys.data(), 2, 1.0, out.data(), out.size()),  // NOLINT(bugprone-use-after-move)
        std::logic_error);
    EXPECT_NO_THROW(taken.sample(pn, xs.data(), 4, ys.data(), 2, 1.0, out.data(), out.size()));
}

// A grid of no columns or no rows has no samples: nothing to write, nothing
// to refuse, and no output needed.
TEST(GridSampler, EmptyGridsWriteNothing) {
    const NoiseGenerator pn(0);
    const std::vector<double> coordinates = evenCoordinates(3, 3.0);
    GridSampler sampler;
    EXPECT_NO_THROW(sampler.sample(pn, nullptr, 0, coordinates.data(), 3, 1.0, nullptr, 0));
    EXPECT_NO_THROW(sampler.sample(pn, coordinates.data(), 3, nullptr, 0, 0.5, nullptr, 0));
}

// Two threads, a sampler each, at once: the same bits as `sample`.
// The sanitizer build with threads checks that they share nothing mutable.
TEST(GridSampler, ThreadsWithASamplerEachGetTheSameBits) {
#if PERLIN_EMULATOR_HANGS_ON_THREADS
    GTEST_SKIP() << "this build's emulator hangs when a program starts a thread";
#endif
    const NoiseGenerator pn(0);
    const Grid grid = {"300x200", scatteredCoordinates(300, 3), evenCoordinates(200, 40.0)};
    std::vector<std::vector<double>> outs(2, std::vector<double>(grid.xs.size() * grid.ys.size()));
    std::vector<std::thread> threads;
    threads.reserve(outs.size());
    for (std::vector<double>& out : outs) {
        threads.emplace_back([&grid, &pn, &out] {
            GridSampler sampler;
            for (int round = 0; round < 20; ++round) {
                sampler.sample(pn, grid.xs.data(), grid.xs.size(), grid.ys.data(), grid.ys.size(), 0.25, out.data(),
                               out.size());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::vector<double>& out : outs) {
        EXPECT_EQ(mismatches(pn, grid, 0.25, out, "a thread's grid"), 0u);
    }
}

}  // namespace
