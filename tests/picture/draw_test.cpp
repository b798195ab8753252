// Every draw path this binary carries against the reference: each pixel's
// sample bit for bit, and each pixel value, once per path, as Highway runs its
// tests once per compiled target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "picture/draw.h"
#include "picture/slice_kernel.h"
#include "picture/picture.h"

// Test names and messages show a path by its name.
void PrintTo(const DrawPath& path, std::ostream* out) { *out << path.name; }

namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// The known pixels' parameters, the extremes 2147483647 and -2147483648 (and
// -2147483647), zero, one, negative and large values, one cell per pixel
// (400), and e on both sides of multiples of 256.
const Parameters kParameterSets[] = {
    {10, 10, 1},
    {1000, 1000, 7},
    {-3, 5, 2},
    {1, 1, 0},
    {0, 0, 0},
    {kMax, kMax, kMax},
    {kMin, kMin, kMin},
    {-kMax, -kMax, -kMax},
    {kMax, kMin, 0},
    {kMin, kMax, -1},
    {1, -1, -1},
    {-1, 1, 1},
    {400, 400, 255},
    {4, 4, 256},
    {123457, -98765, 99999},
    {-1000, 3, -123},
    {0, 7, 5},
    {7, 0, -5},
    {65536, 65535, 65537},
    {399, -401, kMax - 1},
};

std::string label(const Parameters& p) {
    return std::to_string(p.ax) + " " + std::to_string(p.ay) + " " + std::to_string(p.e);
}

std::uint64_t bitsOf(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Pixel values per grey level: SDL's grey in the viewer's format (even steps,
// which a path may compute), even steps that wrap around 2^32, the same with
// a middle entry off (to be looked up, not computed), and values in no order.
struct GreyTable {
    const char* name;
    GreyPixels greys;
};

std::vector<GreyTable> greyTables() {
    GreyTable sdl{"SDL grey", {}};
    GreyTable wrapping{"wrapping steps", {}};
    GreyTable scrambled{"scrambled", {}};
    for (std::uint32_t g = 0; g < 256; ++g) {
        sdl.greys[g] = 0xFF000000u + g * 0x010101u;
        wrapping.greys[g] = 0xF0000000u + g * 0x01234567u;
        scrambled.greys[g] = g * 0x9E3779B1u ^ 0x5A5A0000u;
    }
    GreyTable middleOff{"middle entry off", sdl.greys};
    middleOff.greys[128] ^= 1;
    return {sdl, wrapping, middleOff, scrambled};
}

class DrawPathTest : public testing::TestWithParam<DrawPath> {};

TEST_P(DrawPathTest, RunsOnItsTarget) {
    std::vector<double> samples(kPicturePixels);
    const NoiseGenerator pn(0);
    EXPECT_EQ(sampleRowsWith(GetParam(), pn, Parameters{10, 10, 1}, samples.data()), GetParam().target);
}

TEST_P(DrawPathTest, SamplesAreSampleBitForBit) {
    const NoiseGenerator pn(0);
    std::vector<double> samples(kPicturePixels);
    for (const Parameters& p : kParameterSets) {
        const std::vector<double> want = samplePicture(pn, p);
        sampleRowsWith(GetParam(), pn, p, samples.data());
        std::size_t differing = 0;
        for (std::size_t k = 0; k < kPicturePixels; ++k) {
            if (bitsOf(samples[k]) != bitsOf(want[k]) && ++differing <= 3) {
                ADD_FAILURE() << label(p) << " at column " << k % kPictureWidth << ", row " << k / kPictureWidth << ": "
                              << samples[k] << " instead of " << want[k];
            }
        }
        EXPECT_EQ(differing, 0u) << label(p);
    }
}

TEST_P(DrawPathTest, PixelsAreTheGreyLevelsOfSample) {
    const NoiseGenerator pn(0);
    // Rows further apart than the picture is wide, with guard words after
    // each row that no path may touch.
    constexpr std::size_t kRowWords = kPictureWidth + 3;
    constexpr std::uint32_t kGuard = 0xDEADBEEFu;
    std::vector<std::uint32_t> memory(kRowWords * kPictureHeight);
    const PixelRows rows = {reinterpret_cast<std::uint8_t*>(memory.data()), kRowWords * sizeof(std::uint32_t)};
    for (const GreyTable& table : greyTables()) {
        for (const Parameters& p : kParameterSets) {
            std::fill(memory.begin(), memory.end(), kGuard);
            drawPixelsWith(GetParam(), pn, p, table.greys, rows);
            const std::vector<double> want = samplePicture(pn, p);
            std::size_t differing = 0;
            for (std::uint32_t i = 0; i < kPictureHeight; ++i) {
                for (std::uint32_t j = 0; j < kRowWords; ++j) {
                    const std::uint32_t expected =
                        j < kPictureWidth ? table.greys[greyLevel(want[std::size_t{i} * kPictureWidth + j])] : kGuard;
                    if (memory[std::size_t{i} * kRowWords + j] != expected && ++differing <= 3) {
                        ADD_FAILURE() << table.name << ", " << label(p) << " at column " << j << ", row " << i;
                    }
                }
            }
            EXPECT_EQ(differing, 0u) << table.name << ", " << label(p);
        }
    }
}

std::string pathName(const testing::TestParamInfo<DrawPath>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(EveryPath, DrawPathTest, testing::ValuesIn(drawPaths()), pathName);

TEST(DrawPaths, WidestFirstAndThePlainLoopBeforeOtherSingleLanes) {
    const std::vector<DrawPath> paths = drawPaths();
    ASSERT_FALSE(paths.empty());
    for (std::size_t k = 1; k < paths.size(); ++k) {
        EXPECT_GE(paths[k - 1].lanes, paths[k].lanes) << paths[k].name;
    }
    const auto single = std::find_if(paths.begin(), paths.end(), [](const DrawPath& p) { return p.lanes == 1; });
    ASSERT_NE(single, paths.end());
    EXPECT_EQ(single->name, "scalar");
    EXPECT_EQ(single->target, 0);
}

TEST(DrawPixels, GivesTheKnownGreyPictures) {
    GreyPixels greys{};
    for (std::uint32_t g = 0; g < greys.size(); ++g) {
        greys[g] = g;
    }
    struct KnownPixel {
        Parameters parameters;
        std::uint32_t column, row, grey;
    };
    const KnownPixel cases[] = {
        {{10, 10, 1}, 50, 50, 154}, {{10, 10, 1}, 100, 0, 95},  {{10, 10, 1}, 199, 350, 91},
        {{-3, 5, 2}, 0, 100, 156},  {{-3, 5, 2}, 50, 50, 102},  {{1, 1, 0}, 50, 50, 144},
        {{1, 1, 0}, 0, 100, 165},   {{0, 0, 0}, 399, 399, 127}, {{4, 4, 9}, 300, 200, 127},
    };
    std::vector<std::uint32_t> pixels(kPicturePixels);
    const PixelRows rows = {reinterpret_cast<std::uint8_t*>(pixels.data()), kPictureWidth * sizeof(std::uint32_t)};
    for (const KnownPixel& c : cases) {
        drawPixels(NoiseGenerator(0), c.parameters, greys, rows);
        EXPECT_EQ(pixels[std::size_t{c.row} * kPictureWidth + c.column], c.grey)
            << label(c.parameters) << " at column " << c.column << ", row " << c.row;
    }
}

// A clamping or saturating conversion would put these in cell 255 or 128;
// `sample` puts a floor outside 32 bits, and a coordinate that is not a
// number, in cell 0.
TEST(SplitAxis, CellOfFloorsAtAndBeyondTheRange) {
    struct Case {
        double coordinate;
        std::uint32_t cell;
    };
    const Case cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 0},
        {-std::numeric_limits<double>::infinity(), 0},
        {2147483648.0, 0},
        {2147483647.5, 255},
        {-2147483648.0, 0},
        {-2147483648.5, 0},
        {-2147483647.5, 0},
        {-0.25, 255},
        {1e300, 0},
        {-1.0, 255},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(noise_detail::splitAxis(c.coordinate).cell, c.cell) << c.coordinate;
    }
    EXPECT_EQ(noise_detail::splitAxis(-0.25).offset, 0.75);
    EXPECT_EQ(noise_detail::splitAxis(-0x1p-60).offset, 1.0);
}

}  // namespace
