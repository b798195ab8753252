#include "render/adler32.h"

#include <algorithm>

namespace {

constexpr std::uint32_t kModulus = 65521;
constexpr std::size_t kWordBytes = 8;
// Each 16-bit lane of a column sum gains at most 255 a word: 256 words fit.
constexpr std::size_t kWordsABlock = 256;
constexpr std::uint64_t kEvenBytes = 0x00FF00FF00FF00FF;
constexpr std::uint64_t kEveryLane = 0x0001000100010001;
constexpr int kTopLane = 48;

// Eight bytes, the first in the lowest place whatever the machine's order.
std::uint64_t littleEndianWord(const unsigned char* p) {
    return std::uint64_t{p[0]} | std::uint64_t{p[1]} << 8 | std::uint64_t{p[2]} << 16 | std::uint64_t{p[3]} << 24 |
           std::uint64_t{p[4]} << 32 | std::uint64_t{p[5]} << 40 | std::uint64_t{p[6]} << 48 |
           std::uint64_t{p[7]} << 56;
}

constexpr std::size_t kLanes = 4;  // of 16 bits in a word
std::uint64_t lane(std::uint64_t lanes, std::size_t k) { return (lanes >> (16 * k)) & 0xFFFF; }

struct Sums {
    std::uint64_t s1;
    std::uint64_t s2;
};

// Byte by byte, as the checksum is defined: s1 gains each byte, s2 each s1.
Sums addBytes(Sums sums, const unsigned char* bytes, std::size_t size) {
    for (std::size_t k = 0; k < size; ++k) {
        sums.s1 += bytes[k];
        sums.s2 += sums.s1;
    }
    return {sums.s1 % kModulus, sums.s2 % kModulus};
}

// A block of whole words: over a word's 8 bytes s2 gains 8 times s1 before it,
// and each byte i once for each of the 8 - i sums that follow it, so that
// over the block it gains its bytes * s1 at the start, 8 times the s1 of each
// word's start past it, and the sum of each byte position's column times
// its weight. The columns are summed in 16-bit lanes, the even bytes' in one
// word and the odd bytes' in another.
Sums addWords(Sums sums, const unsigned char* bytes, std::size_t words) {
    std::uint64_t even = 0;
    std::uint64_t odd = 0;
    std::uint64_t byteSum = 0;    // of the words so far
    std::uint64_t startSums = 0;  // each word's byteSum at its start
    for (std::size_t w = 0; w < words; ++w) {
        const std::uint64_t word = littleEndianWord(bytes + w * kWordBytes);
        const std::uint64_t evenBytes = word & kEvenBytes;
        const std::uint64_t oddBytes = (word >> 8) & kEvenBytes;
        even += evenBytes;
        odd += oddBytes;
        startSums += byteSum;
        byteSum += ((evenBytes + oddBytes) * kEveryLane) >> kTopLane;
    }
    std::uint64_t weighted = 0;
    for (std::size_t k = 0; k < kLanes; ++k) {
        weighted += (kWordBytes - 2 * k) * lane(even, k) + (kWordBytes - 2 * k - 1) * lane(odd, k);
    }
    const std::uint64_t blockBytes = words * kWordBytes;
    const std::uint64_t s2 = sums.s2 + blockBytes * sums.s1 + kWordBytes * startSums + weighted;
    return {(sums.s1 + byteSum) % kModulus, s2 % kModulus};
}

}  // namespace

std::uint32_t adler32Of(std::uint32_t adler, const unsigned char* bytes, std::size_t size) {
    Sums sums = {adler & 0xFFFF, adler >> 16};
    while (size >= kWordBytes) {
        const std::size_t words = std::min(size / kWordBytes, kWordsABlock);
        sums = addWords(sums, bytes, words);
        bytes += words * kWordBytes;
        size -= words * kWordBytes;
    }
    sums = addBytes(sums, bytes, size);
    return static_cast<std::uint32_t>(sums.s2 << 16 | sums.s1);
}
