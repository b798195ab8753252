#include "render/literal_block.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::size_t kSymbols = 257;  // the byte values, then the end of block
constexpr unsigned kEndOfBlock = 256;
constexpr unsigned kSymbolBits = 9;  // enough for every symbol

// The block's header: dynamic codes (type 2), 257 literal codes and two
// distance codes (deflate needs one; zlib's own encoder writes two, which
// every decoder takes), and all 19 lengths of the code-length code.
constexpr unsigned kDynamicBlock = 2;
constexpr unsigned kDistanceCodes = 2;
constexpr unsigned kCodeLengthCodes = 19;
// The order the code-length code's lengths are written in.
constexpr std::array<unsigned, kCodeLengthCodes> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                     11, 4,  12, 3, 13, 2, 14, 1, 15};
// Code lengths 0-15 each get a 4-bit code (16 of them fill 4 bits exactly);
// the run-length codes 16-18 are not used.
constexpr unsigned kCodeLengthBits = 4;
constexpr unsigned kPlainLengths = 16;
// An empty stored block's length, 0, and its complement.
constexpr std::array<unsigned char, 4> kEmptyStoredLengths = {0x00, 0x00, 0xFF, 0xFF};

// Each Huffman code is sent with its first bit as the stream's next bit.
std::uint32_t reversed(std::uint32_t code, unsigned length) {
    std::uint32_t out = 0;
    for (unsigned k = 0; k < length; ++k) {
        out = (out << 1) | ((code >> k) & 1u);
    }
    return out;
}

// A symbol's weight above its number in one number, so that leaves sort
// lightest first, ties by number, and the code depends on the weights alone.
using Leaf = std::uint64_t;

Leaf leafOf(std::uint64_t weight, std::uint32_t symbol) { return weight << kSymbolBits | symbol; }
std::uint64_t weightOf(Leaf leaf) { return leaf >> kSymbolBits; }
std::uint32_t symbolOf(Leaf leaf) { return static_cast<std::uint32_t>(leaf & ((1u << kSymbolBits) - 1)); }

// How many symbols get each code length, from Huffman's tree of the sorted
// leaves: the two lightest of the leaves and the nodes made so far joined,
// nodes being made in order of weight (two queues, no heap).
std::vector<std::uint32_t> huffmanLengthCounts(const std::vector<Leaf>& leaves) {
    const std::size_t n = leaves.size();
    std::vector<std::uint64_t> nodeWeight(n);
    std::vector<std::size_t> nodeParent(n);
    std::vector<std::size_t> leafParent(n);
    std::size_t leaf = 0;
    std::size_t node = 0;
    // The lighter of the next leaf and the next node, a leaf on a tie; its
    // parent is set once the node it joins is made.
    const auto takeLightest = [&](std::size_t made) -> std::pair<std::uint64_t, std::size_t*> {
        if (leaf < n && (node == made || weightOf(leaves[leaf]) <= nodeWeight[node])) {
            const std::size_t taken = leaf++;
            return {weightOf(leaves[taken]), &leafParent[taken]};
        }
        const std::size_t taken = node++;
        return {nodeWeight[taken], &nodeParent[taken]};
    };
    std::size_t made = 0;
    for (; made + 1 < n; ++made) {
        const auto [weightA, parentA] = takeLightest(made);
        const auto [weightB, parentB] = takeLightest(made);
        *parentA = made;
        *parentB = made;
        nodeWeight[made] = weightA + weightB;
    }
    // A parent is made after its children: depths from the root down.
    std::vector<std::uint32_t> nodeDepth(made, 0);
    for (std::size_t k = made - 1; k-- > 0;) {
        nodeDepth[k] = nodeDepth[nodeParent[k]] + 1;
    }
    std::vector<std::uint32_t> counts(n + 1, 0);
    for (std::size_t k = 0; k < n; ++k) {
        ++counts[nodeDepth[leafParent[k]] + 1];
    }
    return counts;
}

// Codes longer than deflate takes moved to the longest length, then the code
// made whole again by lengthening the longest codes that can take it, one
// step of the Kraft sum at a time.
void limitLengths(std::vector<std::uint32_t>& counts) {
    if (counts.size() <= kLongestLiteralCode + 1) {
        counts.resize(kLongestLiteralCode + 1, 0);
        return;
    }
    for (std::size_t length = kLongestLiteralCode + 1; length < counts.size(); ++length) {
        counts[kLongestLiteralCode] += counts[length];
    }
    counts.resize(kLongestLiteralCode + 1);
    std::uint64_t kraft = 0;  // in units of 2^-kLongestLiteralCode
    for (unsigned length = 1; length <= kLongestLiteralCode; ++length) {
        kraft += std::uint64_t{counts[length]} << (kLongestLiteralCode - length);
    }
    for (; kraft > (std::uint64_t{1} << kLongestLiteralCode); --kraft) {
        --counts[kLongestLiteralCode];
        for (unsigned length = kLongestLiteralCode - 1; length > 0; --length) {
            if (counts[length] > 0) {
                --counts[length];
                counts[length + 1] += 2;
                break;
            }
        }
    }
}

// Deflate's canonical code of each length, shortest first, in symbol order.
std::array<std::uint32_t, kSymbols> canonicalCodes(const std::array<std::uint8_t, kSymbols>& lengths) {
    std::array<std::uint32_t, kLongestLiteralCode + 1> ofLength{};
    for (const std::uint8_t length : lengths) {
        if (length > 0) {
            ++ofLength[length];
        }
    }
    std::array<std::uint32_t, kLongestLiteralCode + 1> next{};
    std::uint32_t code = 0;
    for (unsigned bits = 1; bits <= kLongestLiteralCode; ++bits) {
        code = (code + ofLength[bits - 1]) << 1;
        next[bits] = code;
    }
    std::array<std::uint32_t, kSymbols> codes{};
    for (std::size_t s = 0; s < kSymbols; ++s) {
        if (lengths[s] > 0) {
            codes[s] = reversed(next[lengths[s]]++, lengths[s]);
        }
    }
    return codes;
}

// The eight bytes of `value`, the least significant first, spelt out one by
// one so that the compiler makes them one store (a loop of eight stores it
// keeps as a loop, the most of the coding's time).
void storeLittleEndian(std::uint64_t value, unsigned char* out) {
    out[0] = static_cast<unsigned char>(value & 0xFF);
    out[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
    out[2] = static_cast<unsigned char>((value >> 16) & 0xFF);
    out[3] = static_cast<unsigned char>((value >> 24) & 0xFF);
    out[4] = static_cast<unsigned char>((value >> 32) & 0xFF);
    out[5] = static_cast<unsigned char>((value >> 40) & 0xFF);
    out[6] = static_cast<unsigned char>((value >> 48) & 0xFF);
    out[7] = static_cast<unsigned char>((value >> 56) & 0xFF);
}

// Bits into bytes, the first bit in the lowest place, into room made before
// with 8 bytes to spare. Codes are added to the bits that wait; a flush
// stores all of them and passes the whole bytes among them, without a
// branch, and leaves at most 7 waiting.
class BitWriter {
public:
    explicit BitWriter(unsigned char* out) : out_(out) {}

    // The waiting bits and the added ones must fit 64.
    void add(std::uint64_t value, unsigned count) {
        waiting_ |= std::uint64_t{value} << waitingCount_;
        waitingCount_ += count;
    }

    void flush() {
        storeLittleEndian(waiting_, out_);
        const unsigned whole = waitingCount_ / 8;  // at most 7 of the 8 bytes
        out_ += whole;
        waiting_ >>= 8 * whole;
        waitingCount_ -= 8 * whole;
    }

    // count <= 32.
    void put(std::uint32_t value, unsigned count) {
        add(value, count);
        flush();
    }

    // The last byte's unused bits are zero.
    void padToByte() {
        if (waitingCount_ > 0) {
            put(0, 8 - waitingCount_);
        }
    }

    unsigned char* end() const { return out_; }

private:
    unsigned char* out_;
    std::uint64_t waiting_ = 0;
    unsigned waitingCount_ = 0;
};

// Header and code tables: under 140 bytes; each byte at most kLongestLiteralCode bits; the end
// of block, the empty stored block and the padding.
std::size_t mostBytesOf(std::size_t size) { return 160 + size * kLongestLiteralCode / 8 + 1; }

}  // namespace

std::array<std::uint8_t, kSymbols> literalCodeLengths(const ByteCounts& counts) {
    std::vector<Leaf> leaves;
    for (std::uint32_t b = 0; b < counts.size(); ++b) {
        if (counts[b] > 0) {
            leaves.push_back(leafOf(counts[b], b));
        }
    }
    leaves.push_back(leafOf(1, kEndOfBlock));
    std::sort(leaves.begin(), leaves.end());
    std::array<std::uint8_t, kSymbols> lengths{};
    if (leaves.size() == 1) {
        lengths[kEndOfBlock] = 1;  // a lone symbol still needs one bit
        return lengths;
    }
    std::vector<std::uint32_t> ofLength = huffmanLengthCounts(leaves);
    limitLengths(ofLength);
    // The heaviest symbols take the shortest codes, as in Huffman's tree.
    auto symbol = leaves.rbegin();
    for (unsigned length = 1; length <= kLongestLiteralCode; ++length) {
        for (std::uint32_t k = 0; k < ofLength[length]; ++k, ++symbol) {
            lengths[symbolOf(*symbol)] = static_cast<std::uint8_t>(length);
        }
    }
    return lengths;
}

void appendLiteralBlock(const unsigned char* bytes, std::size_t size, const ByteCounts& counts, bool last,
                        ByteBuffer& out) {
    const std::array<std::uint8_t, kSymbols> lengths = literalCodeLengths(counts);
    const std::array<std::uint32_t, kSymbols> codes = canonicalCodes(lengths);
    const std::size_t start = out.size();
    out.resize(start + mostBytesOf(size));
    BitWriter bits(out.data() + start);

    bits.put(last ? 1 : 0, 1);
    bits.put(kDynamicBlock, 2);
    bits.put(static_cast<std::uint32_t>(kSymbols - 257), 5);
    bits.put(kDistanceCodes - 1, 5);
    bits.put(kCodeLengthCodes - 4, 4);
    for (const unsigned symbol : kCodeLengthOrder) {
        bits.put(symbol < kPlainLengths ? kCodeLengthBits : 0, 3);
    }
    // With every plain length coded in 4 bits, length L's code is L itself.
    for (const std::uint8_t length : lengths) {
        bits.put(reversed(length, kCodeLengthBits), kCodeLengthBits);
    }
    for (unsigned d = 0; d < kDistanceCodes; ++d) {
        bits.put(reversed(1, kCodeLengthBits), kCodeLengthBits);
    }

    // Four codes joined in pairs, then the pairs, apart from the bits that
    // wait: only the last join waits on the one before it.
    const auto pairOf = [&](const unsigned char* two) {
        return std::pair<std::uint64_t, unsigned>{codes[two[0]] | std::uint64_t{codes[two[1]]} << lengths[two[0]],
                                                  lengths[two[0]] + lengths[two[1]]};
    };
    std::size_t k = 0;
    for (; k + 4 <= size; k += 4) {
        const auto [first, firstLength] = pairOf(bytes + k);
        const auto [second, secondLength] = pairOf(bytes + k + 2);
        bits.add(first | second << firstLength, firstLength + secondLength);
        bits.flush();
    }
    for (; k < size; ++k) {
        bits.put(codes[bytes[k]], lengths[bytes[k]]);
    }
    bits.put(codes[kEndOfBlock], lengths[kEndOfBlock]);
    if (!last) {
        bits.put(0, 3);  // not final, stored
        bits.padToByte();
        for (const unsigned char byte : kEmptyStoredLengths) {
            bits.put(byte, 8);
        }
    } else {
        bits.padToByte();
    }
    out.resize(static_cast<std::size_t>(bits.end() - out.data()));
}
