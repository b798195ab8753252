#pragma once
// A PNG written in pieces that are compressed apart: each band of rows is
// filtered and deflated on its own worker into a deflate block that stands
// without the bands before it, and the writer joins the blocks in order into
// one zlib stream, one IDAT chunk a band, its Adler-32 combined from the
// bands' (zlib's checksums). The bytes depend on the bands alone, never on
// which thread compressed them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "render/byte_buffer.h"

// A band as it goes into the zlib stream: its deflate blocks, their CRC-32 for
// the chunk's, and the Adler-32 and length of the filtered rows they hold,
// for the stream's checksum: each worked out by the worker, not the writer.
struct DeflatedBand {
    ByteBuffer blocks;
    std::uint32_t blocksCrc = 0;
    std::uint32_t adler = 0;
    std::size_t filteredSize = 0;
};

// One worker's compressor, made once and used for each of its bands.
class BandDeflater {
public:
    // bytesPerPixel: 1 for 8-bit grey, 2 for 16-bit, as the Sub filter counts.
    BandDeflater(std::size_t rowBytes, std::size_t bytesPerPixel);

    // The byte PNG leads each row with, its filter type: rows are packed with
    // room for it, so that they are filtered where they lie.
    static constexpr std::size_t kRowLead = 1;

    // Filters, in place, and deflates rowCount packed rows, each led by
    // kRowLead bytes of room. The last band ends the deflate stream; any other
    // ends on a byte boundary, so that the next band's block follows it.
    void deflateBand(unsigned char* ledRows, std::uint32_t rowCount, bool last, DeflatedBand& out);

private:
    std::size_t rowBytes_;
    std::size_t bytesPerPixel_;
};

// The chunks around the bands, each with its length and CRC-32.
struct PngHeaderFields {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int depth = 8;
    std::vector<std::pair<std::string, std::string>> texts;  // tEXt keyword and text
};

// The signature, IHDR and the tEXt chunks.
std::vector<unsigned char> pngOpening(const PngHeaderFields& fields);

// What an IDAT chunk holds before and after a band's blocks, which are
// written between them as they are.
struct ChunkAround {
    std::vector<unsigned char> before;  // length, type and, first, the zlib header
    std::vector<unsigned char> after;   // last, the stream's Adler-32; the CRC-32
};

// Joins the bands, in order, into the zlib stream's IDAT chunks.
class PngDataChunks {
public:
    // The IDAT chunk around a band's blocks, of the size and CRC-32 given,
    // whose filtered rows have the Adler-32 and length given: the zlib header
    // before the first band, the stream's Adler-32 after the last.
    ChunkAround chunkAround(std::size_t blocksSize, std::uint32_t blocksCrc, std::uint32_t adler,
                            std::size_t filteredSize, bool last);

private:
    bool started_ = false;
    std::uint32_t adler_ = 1;  // Adler-32 of nothing
};

// The IEND chunk.
std::vector<unsigned char> pngEnd();
