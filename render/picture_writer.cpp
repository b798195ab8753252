/*
 * Turns a picture's header and its bands into the bytes of the chosen format and passes them to
 * the OutputFile. begin() must come first, since the header it keeps decides what encoderMaker(),
 * rowLead(), writeBand() and finish() do. For PNG the encoders deflate bands apart, and
 * writeBand() wraps each result in a chunk, so bands must arrive in picture order. PGM and .npy
 * bands are written as they are.
 */
#include "render/picture_writer.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "render/output_file.h"

namespace {

// "AX AY E 10 10 1, seed 0, size 400x400", the same words in every format.
std::string parameterText(const PictureHeader& header) {
    const Parameters& p = header.parameters;
    return std::to_string(p.ax) + " " + std::to_string(p.ay) + " " + std::to_string(p.e);
}

std::string sizeText(const PictureHeader& header) {
    return std::to_string(header.width) + "x" + std::to_string(header.height);
}

// NumPy's format 1.0: magic, version, a little-endian header length, then a
// Python dict literal padded with blanks and a line end to a multiple of 64
// bytes, as numpy.save writes it.
std::string npyHeader(const PictureHeader& header) {
    // Height comes first because the rows are the outer dimension: 400 wide and 300 high gives
    // (300, 400).
    std::string dict = "{'descr': '<f8', 'fortran_order': False, 'shape': (" + std::to_string(header.height) + ", " +
                       std::to_string(header.width) + "), }";
    constexpr std::size_t kPreamble = 10;  // magic (6), version (2), length (2)
    std::size_t total = kPreamble + dict.size() + 1;
    // Rounds up to a multiple of 64. For 400x400 the dict has 63 characters, so total is 10 + 63 +
    // 1 = 74 and becomes 128; 54 blanks and the line end then bring the dict to 118.
    total = (total + 63) / 64 * 64;
    dict.append(total - kPreamble - dict.size() - 1, ' ');
    dict.push_back('\n');
    std::string out = "\x93NUMPY";
    out.push_back('\x01');
    // Pushed on its own, as a zero byte inside the literal would end the string there.
    out.push_back('\x00');
    out.push_back(static_cast<char>(dict.size() & 0xFF));
    out.push_back(static_cast<char>((dict.size() >> 8) & 0xFF));
    return out + dict;
}

std::string pgmHeader(const PictureHeader& header) {
    // Width precedes height here, unlike in .npy. The largest value also tells a reader the sample
    // size, so this test of depth must agree with layoutOf().
    return "P5\n# " + header.software + " AX AY E " + parameterText(header) + " seed 0 size " + sizeText(header) +
           "\n" + std::to_string(header.width) + " " + std::to_string(header.height) + "\n" +
           (header.depth == 16 ? "65535" : "255") + "\n";
}

}  // namespace

SampleLayout layoutOf(const PictureHeader& header) {
    if (header.format == PictureFormat::Npy) {
        return SampleLayout::Float64LittleEndian;
    }
    return header.depth == 16 ? SampleLayout::Grey16BigEndian : SampleLayout::Grey8;
}

// Only a reference is kept, so the file must outlive the writer.
PictureWriter::PictureWriter(OutputFile& out) : out_(out) {}

void PictureWriter::begin(const PictureHeader& header) {
    header_ = header;
    std::string text;
    switch (header.format) {
        case PictureFormat::Pgm:
            text = pgmHeader(header);
            break;
        case PictureFormat::Npy:
            text = npyHeader(header);
            break;
        case PictureFormat::Png: {
            PngHeaderFields fields;
            fields.width = header.width;
            fields.height = header.height;
            fields.depth = header.depth;
            fields.texts = {{"Software", header.software},
                            {"Parameters", "AX AY E " + parameterText(header)},
                            {"Seed", "0"},
                            {"Size", sizeText(header)}};
            const std::vector<unsigned char> opening = pngOpening(fields);
            out_.write(opening.data(), opening.size());
            return;
        }
    }
    out_.write(text.data(), text.size());
}

// An empty function means that bands need no encoding. The maker captures sizes by value and so
// does not refer back to the writer.
std::function<BandEncoder()> PictureWriter::encoderMaker() const {
    if (header_.format != PictureFormat::Png) {
        return {};
    }
    const std::size_t pixelBytes = bytesPerSample(layoutOf(header_));
    const std::size_t rowBytes = std::size_t{header_.width} * pixelBytes;
    return [rowBytes, pixelBytes] {
        // Shared by the copies std::function makes; each worker has its own.
        auto deflater = std::make_shared<BandDeflater>(rowBytes, pixelBytes);
        auto deflated = std::make_shared<DeflatedBand>();
        return BandEncoder([deflater, deflated](Band& band) {
            deflater->deflateBand(band.bytes.data(), band.rowCount, band.last, *deflated);
            // The rows' buffer becomes the next band's output buffer.
            band.bytes.swap(deflated->blocks);
            // bytes now holds the deflated blocks, while encodedSize is the length of the filtered
            // rows: 10 rows of 400 one-byte samples give 10 * 401 = 4010.
            band.checksum = deflated->adler;
            band.encodedSize = deflated->filteredSize;
            band.bytesCrc = deflated->blocksCrc;
        });
    };
}

std::size_t PictureWriter::rowLead() const { return header_.format == PictureFormat::Png ? BandDeflater::kRowLead : 0; }

void PictureWriter::writeBand(const Band& band) {
    if (header_.format != PictureFormat::Png) {
        out_.write(band.bytes.data(), band.bytes.size());
        return;
    }
    // chunks_ carries the running Adler-32 from band to band, so each band must pass here exactly
    // once, the last one flagged.
    const ChunkAround chunk =
        chunks_.chunkAround(band.bytes.size(), band.bytesCrc, band.checksum, band.encodedSize, band.last);
    out_.write(chunk.before.data(), chunk.before.size());
    out_.write(band.bytes.data(), band.bytes.size());
    out_.write(chunk.after.data(), chunk.after.size());
}

// Writes PNG's closing chunk; the other formats have no trailer. Committing the file is left to
// its owner.
void PictureWriter::finish() {
    if (header_.format == PictureFormat::Png) {
        const std::vector<unsigned char> end = pngEnd();
        out_.write(end.data(), end.size());
    }
}
