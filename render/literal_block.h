#pragma once
// One deflate block (RFC 1951) of literals alone, with a Huffman code made for
// its bytes: no search for repeats, so it costs a few operations a byte where
// zlib's fastest level costs several times the picture's sampling. Filtered
// noise has few repeats to find; its bytes' spread is what compresses.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/byte_buffer.h"

// How often each byte value occurs in what the block will hold.
using ByteCounts = std::array<std::uint32_t, 256>;

// The longest code a block gives a byte: deflate takes up to 15 bits, and 14
// lets four codes and the 7 bits a flush leaves fit 64, for the cost of a bit
// on the rarest bytes.
inline constexpr unsigned kLongestLiteralCode = 14;

// The code lengths, at most kLongestLiteralCode bits, for the 256 byte values
// and, last, the end of block, from their counts: a Huffman code, its longest
// codes shortened where they are longer. The same counts give the same
// lengths.
std::array<std::uint8_t, 257> literalCodeLengths(const ByteCounts& counts);

// Appends the block of `bytes` to `out`, starting on a byte boundary. The last
// block of a stream is marked final and padded to a byte; any other ends as a
// sync flush does, with an empty stored block, so that the next block starts
// on a byte boundary too.
void appendLiteralBlock(const unsigned char* bytes, std::size_t size, const ByteCounts& counts, bool last,
                        ByteBuffer& out);
