#include "render/adler32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

struct Pattern {
    std::string name;
    Bytes bytes;
};

// All 255 make the largest sums, where a lane or a block too long would
// overflow; random bytes catch a weight on the wrong column.
std::vector<Pattern> patterns() {
    constexpr std::size_t kSize = std::size_t{1} << 20;
    Bytes random(kSize);
    std::mt19937 generator(7);
    for (unsigned char& byte : random) {
        byte = static_cast<unsigned char>(generator());
    }
    return {{"all 255", Bytes(kSize, 255)}, {"random", random}, {"all 0", Bytes(kSize, 0)}};
}

// Around a word (8 bytes), a block of words (2048 bytes) and zlib's own run
// (5552 bytes).
const std::vector<std::size_t> kSizes = {0, 1, 7, 8, 9, 2047, 2048, 2049, 3 * 2048 + 5, 5551, 5552, 5553, 1 << 20};

// Adler-32 values to start from: none, and s1 = s2 = 65520, the largest.
const std::vector<std::uint32_t> kStarts = {1, 0x1234ABCD % 65521, 0xFFF0FFF0};

TEST(Adler32, GivesZlibsValueForEverySizeAndStart) {
    for (const Pattern& p : patterns()) {
        for (const std::size_t size : kSizes) {
            for (const std::uint32_t start : kStarts) {
                EXPECT_EQ(adler32Of(start, p.bytes.data(), size), adler32_z(start, p.bytes.data(), size))
                    << p.name << ", " << size << " bytes from " << start;
            }
        }
    }
}

TEST(Adler32, GoesOnFromTheChecksumOfTheBytesBefore) {
    for (const Pattern& p : patterns()) {
        const std::size_t split = 12345;
        const std::uint32_t first = adler32Of(1, p.bytes.data(), split);
        EXPECT_EQ(adler32Of(first, p.bytes.data() + split, p.bytes.size() - split),
                  adler32Of(1, p.bytes.data(), p.bytes.size()))
            << p.name;
    }
}

}  // namespace
