// Every draw path this binary carries against the reference: each pixel's
// sample bit for bit, and each pixel value, once per path, as Highway runs its
// tests once per compiled target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "picture/draw.h"
#include "picture/picture.h"
#include "tests/support/bits.h"
#include "tests/support/known_pixels.h"

// Test names and messages show a path by its name.
namespace perlin {
void PrintTo(const GridPath& path, std::ostream* out) { *out << path.name; }
}  // namespace perlin

namespace {

using perlin::GridPath;
using perlin::NoiseGenerator;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// The known pixels' parameters, the extremes 2147483647 and -2147483648 (and
// -2147483647), zero, one, negative and large values, one cell per pixel
// (400), row cells of two rows, of two and three, and of three or four (200,
// 150, 133), and e on both sides of multiples of 256.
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
    {200, 200, 3},
    {150, -150, 4},
    {-7, 133, 8},
};

std::string label(const Parameters& p) {
    return std::to_string(p.ax) + " " + std::to_string(p.ay) + " " + std::to_string(p.e);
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

class DrawPathTest : public testing::TestWithParam<GridPath> {};

TEST_P(DrawPathTest, RunsOnItsTarget) {
    std::vector<double> samples(kPicturePixels);
    const NoiseGenerator pn(0);
    PictureDrawer drawer(GetParam());
    EXPECT_EQ(drawer.sample(pn, Parameters{10, 10, 1}, samples.data()), GetParam().target);
}

TEST_P(DrawPathTest, SamplesAreSampleBitForBit) {
    const NoiseGenerator pn(0);
    std::vector<double> samples(kPicturePixels);
    PictureDrawer drawer(GetParam());
    for (const Parameters& p : kParameterSets) {
        const std::vector<double> want = samplePicture(pn, p);
        drawer.sample(pn, p, samples.data());
        std::size_t differing = 0;
        for (std::size_t k = 0; k < kPicturePixels; ++k) {
            if (test_support::bitsOf(samples[k]) != test_support::bitsOf(want[k]) && ++differing <= 3) {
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
    const std::vector<GreyTable> tables = greyTables();
    PictureDrawer drawer(GetParam());
    for (const Parameters& p : kParameterSets) {
        // The reference once per picture: under an emulator it costs more than the draws.
        const std::vector<double> want = samplePicture(pn, p);
        for (const GreyTable& table : tables) {
            std::fill(memory.begin(), memory.end(), kGuard);
            drawer.draw(pn, p, table.greys, rows);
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

std::string pathName(const testing::TestParamInfo<GridPath>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(EveryPath, DrawPathTest, testing::ValuesIn(perlin::gridPaths()), pathName);

// The widest vector of doubles this processor offers, by the compiler's own
// feature test rather than Highway's; 1 where the build has no SIMD paths.
std::size_t lanesTheProcessorOffers() {
#if !PERLIN_HAVE_HIGHWAY
    return 1;
#elif defined(__i386__)
    // Highway compiles no AVX targets for 32-bit x86.
    return __builtin_cpu_supports("ssse3") ? 2 : 1;
#elif defined(__x86_64__)
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512bw")) {
        return 8;
    }
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        return 4;
    }
    return __builtin_cpu_supports("ssse3") ? 2 : 1;
#elif defined(__aarch64__)
    return 2;
#else
    return 1;
#endif
}

TEST(PictureDrawer, DrawsOnTheFirstPathTheWidestThisProcessorOffers) {
    const std::vector<GridPath> paths = perlin::gridPaths();
    ASSERT_FALSE(paths.empty());
    EXPECT_GE(paths.front().lanes, lanesTheProcessorOffers()) << paths.front().name;
    std::vector<std::uint32_t> pixels(kPicturePixels);
    const PixelRows rows = {reinterpret_cast<std::uint8_t*>(pixels.data()), kPictureWidth * sizeof(std::uint32_t)};
    PictureDrawer drawer;
    EXPECT_EQ(drawer.draw(NoiseGenerator(0), Parameters{10, 10, 1}, greyTables().front().greys, rows),
              paths.front().target)
        << paths.front().name;
}

TEST(PictureDrawer, GivesTheKnownGreyPictures) {
    GreyPixels greys{};
    for (std::uint32_t g = 0; g < greys.size(); ++g) {
        greys[g] = g;
    }
    std::vector<std::uint32_t> pixels(kPicturePixels);
    const PixelRows rows = {reinterpret_cast<std::uint8_t*>(pixels.data()), kPictureWidth * sizeof(std::uint32_t)};
    PictureDrawer drawer;
    for (const test_support::KnownPixel& c : test_support::kKnownPixels) {
        drawer.draw(NoiseGenerator(0), c.parameters, greys, rows);
        EXPECT_EQ(pixels[std::size_t{c.row} * kPictureWidth + c.column], c.grey) << c;
    }
}

// The paths compute the pixel values of grey tables with even steps and look
// up all others: one entry off anywhere must make the table uneven.
TEST(EvenSteps, FindsEvenAndWrappingStepsAndNoStepsWithAnyEntryOff) {
    struct Case {
        const char* name;
        std::uint32_t base, step;
        std::optional<std::uint32_t> entryOff;
    };
    const Case cases[] = {
        {"SDL grey", 0xFF000000u, 0x010101u, std::nullopt},
        {"steps wrapping around 2^32", 0xF0000000u, 0x01234567u, std::nullopt},
        {"one value for every grey", 0x12345678u, 0, std::nullopt},
        {"first entry off", 0xFF000000u, 0x010101u, 0},
        {"middle entry off", 0xFF000000u, 0x010101u, 128},
        {"last entry off", 0xFF000000u, 0x010101u, 255},
    };
    for (const Case& c : cases) {
        GreyPixels greys{};
        for (std::uint32_t g = 0; g < greys.size(); ++g) {
            greys[g] = c.base + g * c.step;
        }
        if (c.entryOff) {
            greys[*c.entryOff] ^= 0x100u;
        }
        const std::optional<EvenSteps> steps = evenSteps(greys);
        if (c.entryOff) {
            EXPECT_FALSE(steps) << c.name;
        } else {
            ASSERT_TRUE(steps) << c.name;
            EXPECT_EQ(steps->base, c.base) << c.name;
            EXPECT_EQ(steps->step, c.step) << c.name;
        }
    }
}

}  // namespace
