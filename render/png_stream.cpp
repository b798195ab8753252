#include "render/png_stream.h"

#include <array>

namespace {

constexpr std::array<unsigned char, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Level 1 with the Sub filter: of zlib's levels, strategies and PNG's filters
// the fastest on large pictures, and the smallest file among the fast ones.
constexpr int kCompressionLevel = 1;
constexpr int kRawDeflate = -15;  // a 32 KiB window, no zlib header or checksum of its own
constexpr int kMemoryLevel = 8;   // zlib's default
constexpr unsigned char kSubFilter = 1;

// The zlib header: deflate with a 32 KiB window (0x78), then the flags of the
// fastest level with the check bits that make the pair a multiple of 31.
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

// Each byte less the byte of the same channel one pixel to its left, the row
// led by its filter type; only the row itself is read, so bands stand alone.
void subFilter(const unsigned char* row, std::size_t rowBytes, std::size_t bytesPerPixel, unsigned char* out) {
    out[0] = kSubFilter;
    for (std::size_t k = 0; k < rowBytes; ++k) {
        const unsigned left = k >= bytesPerPixel ? row[k - bytesPerPixel] : 0u;
        out[1 + k] = static_cast<unsigned char>((row[k] - left) & 0xFFu);
    }
}

}  // namespace

BandDeflater::BandDeflater(std::size_t rowBytes, std::size_t bytesPerPixel)
    : rowBytes_(rowBytes), bytesPerPixel_(bytesPerPixel) {
    ready_ =
        deflateInit2(&stream_, kCompressionLevel, Z_DEFLATED, kRawDeflate, kMemoryLevel, Z_DEFAULT_STRATEGY) == Z_OK;
}

BandDeflater::~BandDeflater() {
    if (ready_) {
        deflateEnd(&stream_);
    }
}

bool BandDeflater::deflateBand(const unsigned char* rows, std::uint32_t rowCount, bool last, DeflatedBand& out) {
    if (!ready_ || deflateReset(&stream_) != Z_OK) {
        return false;
    }
    const std::size_t filteredRow = rowBytes_ + 1;
    filtered_.resize(filteredRow * rowCount);
    for (std::uint32_t r = 0; r < rowCount; ++r) {
        subFilter(rows + r * rowBytes_, rowBytes_, bytesPerPixel_, filtered_.data() + r * filteredRow);
    }
    out.filteredSize = filtered_.size();
    out.adler = static_cast<std::uint32_t>(adler32_z(1, filtered_.data(), filtered_.size()));

    // A sync flush ends the band's blocks on a byte boundary with an empty
    // stored block; only the last band's final block closes the stream.
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    stream_.next_in = filtered_.data();
    stream_.avail_in = static_cast<uInt>(filtered_.size());
    out.blocks.resize(deflateBound(&stream_, static_cast<uLong>(filtered_.size())));
    std::size_t written = 0;
    for (;;) {
        stream_.next_out = out.blocks.data() + written;
        stream_.avail_out = static_cast<uInt>(out.blocks.size() - written);
        const int result = deflate(&stream_, flush);
        if (result == Z_STREAM_ERROR) {
            return false;
        }
        written = out.blocks.size() - stream_.avail_out;
        const bool done = last ? result == Z_STREAM_END : stream_.avail_out != 0;
        if (done) {
            break;
        }
        out.blocks.resize(out.blocks.size() * 2);
    }
    out.blocks.resize(written);
    return true;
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

std::vector<unsigned char> PngDataChunks::chunkOf(const std::vector<unsigned char>& blocks, std::uint32_t adler,
                                                  std::size_t filteredSize, bool last) {
    std::vector<unsigned char> data;
    data.reserve(kZlibHeader.size() + blocks.size() + 4);
    if (!started_) {
        append(data, kZlibHeader.data(), kZlibHeader.size());
        started_ = true;
    }
    append(data, blocks.data(), blocks.size());
    adler_ = static_cast<std::uint32_t>(adler32_combine(adler_, adler, static_cast<z_off_t>(filteredSize)));
    if (last) {
        appendBigEndian(data, adler_);
    }
    std::vector<unsigned char> out;
    appendChunk(out, "IDAT", data);
    return out;
}

std::vector<unsigned char> pngEnd() {
    std::vector<unsigned char> out;
    appendChunk(out, "IEND", {});
    return out;
}
