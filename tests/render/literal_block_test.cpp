#include "render/literal_block.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

ByteCounts countsOf(const Bytes& bytes) {
    ByteCounts counts{};
    for (const unsigned char b : bytes) {
        ++counts[b];
    }
    return counts;
}

// Value v occurs 2^v times: Huffman's tree of such counts is a chain as long
// as there are values, past the longest code from 16 values on.
Bytes doublingBytes(unsigned values) {
    Bytes out;
    for (unsigned v = 0; v < values; ++v) {
        out.insert(out.end(), std::size_t{1} << v, static_cast<unsigned char>(v));
    }
    return out;
}

Bytes randomBytes(std::size_t size) {
    std::mt19937 engine(7);
    Bytes out(size);
    for (unsigned char& b : out) {
        b = static_cast<unsigned char>(engine() & 0xFF);
    }
    return out;
}

struct BytesCase {
    std::string name;
    Bytes bytes;
};

std::vector<BytesCase> bytesCases() {
    return {{"one byte", {42}},
            {"one value many times", Bytes(100000, 0)},
            {"doubling counts of 18 values", doublingBytes(18)},
            {"every value once",
             [] {
                 Bytes all(256);
                 for (unsigned v = 0; v < 256; ++v) {
                     all[v] = static_cast<unsigned char>(v);
                 }
                 return all;
             }()},
            {"random bytes", randomBytes(70000)}};
}

// Raw deflate through zlib's inflate, a decoder the block writer has no part
// in; `ended` tells whether a final block closed the stream.
Bytes inflateRaw(const ByteBuffer& blocks, bool& ended) {
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, -15), Z_OK);
    Bytes out(1 << 20);
    stream.next_in = const_cast<unsigned char*>(blocks.data());
    stream.avail_in = static_cast<uInt>(blocks.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_SYNC_FLUSH);
    EXPECT_TRUE(result == Z_OK || result == Z_STREAM_END) << result << " " << (stream.msg != nullptr ? stream.msg : "");
    EXPECT_EQ(stream.avail_in, 0u) << "input left over";
    ended = result == Z_STREAM_END;
    out.resize(out.size() - stream.avail_out);
    inflateEnd(&stream);
    return out;
}

// The Kraft sum of the lengths in units of 2^-15: 2^15 for a whole code.
std::uint64_t kraftSum(const std::array<std::uint8_t, 257>& lengths) {
    std::uint64_t sum = 0;
    for (const std::uint8_t length : lengths) {
        if (length > 0) {
            sum += std::uint64_t{1} << (15 - length);
        }
    }
    return sum;
}

TEST(LiteralCodeLengths, AreWholeCodesNoLongerThanTheLongestForEveryByteThatOccurs) {
    for (const BytesCase& c : bytesCases()) {
        const ByteCounts counts = countsOf(c.bytes);
        const std::array<std::uint8_t, 257> lengths = literalCodeLengths(counts);
        EXPECT_EQ(kraftSum(lengths), std::uint64_t{1} << 15) << c.name;
        for (unsigned v = 0; v < 256; ++v) {
            EXPECT_LE(lengths[v], kLongestLiteralCode) << c.name << " value " << v;
            EXPECT_EQ(lengths[v] > 0, counts[v] > 0) << c.name << " value " << v;
        }
        EXPECT_GT(lengths[256], 0) << c.name << ": the end of block";
    }
}

TEST(LiteralCodeLengths, GiveTheCommonerByteTheShorterCode) {
    const Bytes bytes = doublingBytes(18);
    const std::array<std::uint8_t, 257> lengths = literalCodeLengths(countsOf(bytes));
    for (unsigned v = 1; v < 18; ++v) {
        EXPECT_LE(lengths[v], lengths[v - 1]) << "value " << v;
    }
}

TEST(LiteralBlock, InflatesToItsBytesAsALastBlock) {
    for (const BytesCase& c : bytesCases()) {
        ByteBuffer blocks;
        appendLiteralBlock(c.bytes.data(), c.bytes.size(), countsOf(c.bytes), true, blocks);
        bool ended = false;
        EXPECT_EQ(inflateRaw(blocks, ended), c.bytes) << c.name;
        EXPECT_TRUE(ended) << c.name;
    }
}

// A block that is not the last ends on a byte boundary, so that blocks made
// apart join into one stream.
TEST(LiteralBlock, JoinsTheBlockAfterItWhenNotTheLast) {
    const std::vector<BytesCase> cases = bytesCases();
    for (const BytesCase& first : cases) {
        for (const BytesCase& second : cases) {
            ByteBuffer blocks;
            appendLiteralBlock(first.bytes.data(), first.bytes.size(), countsOf(first.bytes), false, blocks);
            bool ended = true;
            EXPECT_EQ(inflateRaw(blocks, ended), first.bytes) << first.name;
            EXPECT_FALSE(ended) << first.name;
            appendLiteralBlock(second.bytes.data(), second.bytes.size(), countsOf(second.bytes), true, blocks);
            Bytes both = first.bytes;
            both.insert(both.end(), second.bytes.begin(), second.bytes.end());
            EXPECT_EQ(inflateRaw(blocks, ended), both) << first.name << " then " << second.name;
            EXPECT_TRUE(ended) << first.name << " then " << second.name;
        }
    }
}

// The counts need only cover the bytes: a code made for more values than
// occur still codes the bytes.
TEST(LiteralBlock, TakesCountsOfMoreValuesThanOccur) {
    const Bytes bytes = doublingBytes(17);
    ByteCounts counts = countsOf(bytes);
    for (std::uint32_t& count : counts) {
        ++count;
    }
    ByteBuffer blocks;
    appendLiteralBlock(bytes.data(), bytes.size(), counts, true, blocks);
    bool ended = false;
    EXPECT_EQ(inflateRaw(blocks, ended), bytes);
    EXPECT_TRUE(ended);
}

}  // namespace
