#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ios>

namespace test_support {

inline std::uint64_t bitsOf(double value) {
    std::uint64_t bits = 0;
    static_assert(sizeof bits == sizeof value);
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// For EXPECT_PRED_FORMAT2(sameBits, got, want): equal doubles to the last bit,
// so -0 differs from 0 and one unit in the last place fails.
inline testing::AssertionResult sameBits(const char* gotText, const char* wantText, double got, double want) {
    if (bitsOf(got) == bitsOf(want)) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << gotText << " is " << std::hexfloat << got << ", not " << want << " ("
                                       << wantText << ")";
}

// FNV-1a, 64 bits.
class Fnv1a {
public:
    void addByte(std::uint64_t byte) { digest_ = (digest_ ^ byte) * 0x100000001B3u; }
    // The eight bytes of a double's bits, least significant first: the same
    // digest on a machine of either byte order.
    void addBitsOf(double value) {
        const std::uint64_t bits = bitsOf(value);
        for (int byte = 0; byte < 8; ++byte) {
            addByte((bits >> (8 * byte)) & 0xFFu);
        }
    }
    std::uint64_t digest() const { return digest_; }

private:
    std::uint64_t digest_ = 0xCBF29CE484222325u;
};

}  // namespace test_support
