#include "render/png_stream.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "render/adler32.h"
#include "render/literal_block.h"

namespace {

constexpr std::array<unsigned char, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Of PNG's filters the one that reads the row alone, and on noise the one
// that leaves the fewest distinct bytes to code.
constexpr unsigned char kSubFilter = 1;

// The zlib header: deflate with a 32 KiB window (0x78), then the flags of the
// fastest kind of compression with the check bits that make the pair a
// multiple of 31.
constexpr std::array<unsigned char, 2> kZlibHeader = {0x78, 0x01};

constexpr unsigned char kGrey = 0;  // IHDR's colour type

void appendBigEndian(std::vector<unsigned char>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<unsigned char>((value >> shift) & 0xFF));
    }
}

void append(std::vector<unsigned char>& out, const unsigned char* bytes, std::size_t size) {
    out.insert(out.end(), bytes, bytes + size);
}

// Length, type, data and the CRC-32 of type and data.
void appendChunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data) {
    appendBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = out.size();
    append(out, reinterpret_cast<const unsigned char*>(type), 4);
    append(out, data.data(), data.size());
    appendBigEndian(out, static_cast<std::uint32_t>(crc32_z(0, out.data() + typeAt, out.size() - typeAt)));
}

// Eight bytes less eight others, each byte modulo 256 on its own: the low
// seven bits of each are subtracted with the top bit of the minuend set, so
// that no borrow crosses into the byte above, and the top bit is put right
// after. The same in either byte order, as no byte reads another.
std::uint64_t bytewiseDifference(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t kHigh = 0x8080808080808080;
    return ((a | kHigh) - (b & ~kHigh)) ^ ((a ^ ~b) & kHigh);
}

std::uint64_t load8(const unsigned char* p) {
    std::uint64_t value = 0;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// Each byte less the byte of the same channel one pixel to its left, in
// place, the row led by its filter type; only the row itself is read, so
// bands stand alone. From the row's end, eight bytes at a time, so that every
// byte's left neighbour is read before it changes.
void subFilterInPlace(unsigned char* ledRow, std::size_t rowBytes, std::size_t bytesPerPixel) {
    ledRow[0] = kSubFilter;
    unsigned char* row = ledRow + BandDeflater::kRowLead;
    constexpr std::size_t kWord = sizeof(std::uint64_t);
    std::size_t end = rowBytes;  // the bytes from here on are filtered
    while (end >= bytesPerPixel + kWord) {
        end -= kWord;
        const std::uint64_t difference = bytewiseDifference(load8(row + end), load8(row + end - bytesPerPixel));
        std::memcpy(row + end, &difference, sizeof difference);
    }
    for (std::size_t k = end; k-- > bytesPerPixel;) {
        row[k] = static_cast<unsigned char>((row[k] - row[k - bytesPerPixel]) & 0xFF);
    }
}

// The counts a band's code is made from: every fourth byte, in two tables in
// turn so that a run of equal bytes does not wait on its own count's last
// store, and every value at least once, so that any byte has a code. A
// quarter of a band's bytes gives nearly the code all of them would, for a
// quarter of the counting.
constexpr std::size_t kCountedEvery = 4;

ByteCounts countBytes(const unsigned char* bytes, std::size_t size) {
    std::array<ByteCounts, 2> counts{};
    std::size_t k = 0;
    for (; k + 2 * kCountedEvery <= size; k += 2 * kCountedEvery) {
        ++counts[0][bytes[k]];
        ++counts[1][bytes[k + kCountedEvery]];
    }
    for (; k < size; k += kCountedEvery) {
        ++counts[0][bytes[k]];
    }
    ByteCounts total{};
    for (std::size_t b = 0; b < total.size(); ++b) {
        total[b] = counts[0][b] + counts[1][b] + 1;
    }
    return total;
}

}  // namespace

BandDeflater::BandDeflater(std::size_t rowBytes, std::size_t bytesPerPixel)
    : rowBytes_(rowBytes), bytesPerPixel_(bytesPerPixel) {}

void BandDeflater::deflateBand(unsigned char* ledRows, std::uint32_t rowCount, bool last, DeflatedBand& out) {
    const std::size_t filteredRow = kRowLead + rowBytes_;
    for (std::uint32_t r = 0; r < rowCount; ++r) {
        subFilterInPlace(ledRows + r * filteredRow, rowBytes_, bytesPerPixel_);
    }
    const std::size_t size = filteredRow * rowCount;
    out.filteredSize = size;
    out.adler = adler32Of(1, ledRows, size);
    out.blocks.clear();
    appendLiteralBlock(ledRows, size, countBytes(ledRows, size), last, out.blocks);
    out.blocksCrc = static_cast<std::uint32_t>(crc32_z(0, out.blocks.data(), out.blocks.size()));
}

std::vector<unsigned char> pngOpening(const PngHeaderFields& fields) {
    std::vector<unsigned char> out(kSignature.begin(), kSignature.end());
    std::vector<unsigned char> header;
    appendBigEndian(header, fields.width);
    appendBigEndian(header, fields.height);
    // Bit depth, colour type, then deflate, the adaptive filters and no
    // interlace, each PNG's only or plainest choice.
    header.insert(header.end(), {static_cast<unsigned char>(fields.depth), kGrey, 0, 0, 0});
    appendChunk(out, "IHDR", header);
    for (const auto& [keyword, text] : fields.texts) {
        std::vector<unsigned char> data(keyword.begin(), keyword.end());
        data.push_back(0);
        data.insert(data.end(), text.begin(), text.end());
        appendChunk(out, "tEXt", data);
    }
    return out;
}

ChunkAround PngDataChunks::chunkAround(std::size_t blocksSize, std::uint32_t blocksCrc, std::uint32_t adler,
                                       std::size_t filteredSize, bool last) {
    std::vector<unsigned char> typeAndHeader = {'I', 'D', 'A', 'T'};
    constexpr std::size_t kTypeBytes = 4;
    if (!started_) {
        append(typeAndHeader, kZlibHeader.data(), kZlibHeader.size());
        started_ = true;
    }
    std::vector<unsigned char> trailer;
    adler_ = static_cast<std::uint32_t>(adler32_combine(adler_, adler, static_cast<z_off_t>(filteredSize)));
    if (last) {
        appendBigEndian(trailer, adler_);
    }
    ChunkAround chunk;
    appendBigEndian(chunk.before,
                    static_cast<std::uint32_t>(typeAndHeader.size() - kTypeBytes + blocksSize + trailer.size()));
    append(chunk.before, typeAndHeader.data(), typeAndHeader.size());
    // The chunk's CRC-32 from its pieces', the blocks' own worked out by the
    // worker that made them.
    uLong crc = crc32_z(0, typeAndHeader.data(), typeAndHeader.size());
    crc = crc32_combine(crc, blocksCrc, static_cast<z_off_t>(blocksSize));
    if (!trailer.empty()) {
        // Not for an empty one: given no bytes at all, zlib gives the CRC's
        // starting value instead.
        crc = crc32_z(crc, trailer.data(), trailer.size());
    }
    chunk.after = trailer;
    appendBigEndian(chunk.after, static_cast<std::uint32_t>(crc));
    return chunk;
}

std::vector<unsigned char> pngEnd() {
    std::vector<unsigned char> out;
    appendChunk(out, "IEND", {});
    return out;
}
