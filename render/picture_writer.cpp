#include "render/picture_writer.h"

#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <string>
#include <vector>

#include "render/output_file.h"

namespace {

// The fastest pair on 4096 x 4096 pictures (0.105 s against 0.76 s for level 6
// with every filter, for a file 1.5 times as large): the encode runs on one
// thread while the sampling runs on all, so its speed sets the pace.
constexpr int kPngCompressionLevel = 1;
constexpr int kPngFilters = PNG_FILTER_SUB;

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
    std::string dict = "{'descr': '<f8', 'fortran_order': False, 'shape': (" + std::to_string(header.height) + ", " +
                       std::to_string(header.width) + "), }";
    constexpr std::size_t kPreamble = 10;  // magic (6), version (2), length (2)
    std::size_t total = kPreamble + dict.size() + 1;
    total = (total + 63) / 64 * 64;
    dict.append(total - kPreamble - dict.size() - 1, ' ');
    dict.push_back('\n');
    std::string out = "\x93NUMPY";
    out.push_back('\x01');
    out.push_back('\x00');
    out.push_back(static_cast<char>(dict.size() & 0xFF));
    out.push_back(static_cast<char>((dict.size() >> 8) & 0xFF));
    return out + dict;
}

std::string pgmHeader(const PictureHeader& header) {
    return "P5\n# " + header.software + " AX AY E " + parameterText(header) + " seed 0 size " + sizeText(header) +
           "\n" + std::to_string(header.width) + " " + std::to_string(header.height) + "\n" +
           (header.depth == 16 ? "65535" : "255") + "\n";
}

extern "C" void pngWrite(png_structp png, png_bytep data, std::size_t size) {
    static_cast<OutputFile*>(png_get_io_ptr(png))->write(data, size);
}

extern "C" void pngFlush(png_structp /*png*/) {}

// libpng reports its own failures (out of memory) by jumping back to the
// setjmp of the call that was under way; its message is dropped, the
// caller says what failed.
extern "C" void pngError(png_structp png, png_const_charp /*message*/) { png_longjmp(png, 1); }

extern "C" void pngWarning(png_structp /*png*/, png_const_charp /*message*/) {}

}  // namespace

// libpng's two structures and the texts their chunks point into.
struct PictureWriter::Png {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<std::string> keys;
    std::vector<std::string> texts;

    ~Png() { png_destroy_write_struct(&png, &info); }
};

SampleLayout layoutOf(const PictureHeader& header) {
    if (header.format == PictureFormat::Npy) {
        return SampleLayout::Float64LittleEndian;
    }
    return header.depth == 16 ? SampleLayout::Grey16BigEndian : SampleLayout::Grey8;
}

PictureWriter::PictureWriter(OutputFile& out) : out_(out) {}

PictureWriter::~PictureWriter() = default;

// Between setjmp and a jump back, no object with a destructor is made: the
// jump would skip it.
static bool startPng(png_structp png, png_infop info, const PictureHeader& header, png_text* texts, int textCount) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_IHDR(png, info, header.width, header.height, header.depth, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_text(png, info, texts, textCount);
    png_write_info(png, info);
    return true;
}

static bool pngRows(png_structp png, const unsigned char* rows, std::uint32_t rowCount, std::size_t rowBytes) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    for (std::uint32_t r = 0; r < rowCount; ++r) {
        png_write_row(png, rows + r * rowBytes);
    }
    return true;
}

static bool endPng(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_write_end(png, info);
    return true;
}

bool PictureWriter::begin(const PictureHeader& header) {
    header_ = header;
    switch (header.format) {
        case PictureFormat::Pgm: {
            const std::string text = pgmHeader(header);
            out_.write(text.data(), text.size());
            return true;
        }
        case PictureFormat::Npy: {
            const std::string text = npyHeader(header);
            out_.write(text.data(), text.size());
            return true;
        }
        case PictureFormat::Png:
            break;
    }
    png_ = std::make_unique<Png>();
    png_->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (png_->png == nullptr) {
        return false;
    }
    png_->info = png_create_info_struct(png_->png);
    if (png_->info == nullptr) {
        return false;
    }
    png_set_write_fn(png_->png, &out_, pngWrite, pngFlush);
    png_set_compression_level(png_->png, kPngCompressionLevel);
    png_set_filter(png_->png, PNG_FILTER_TYPE_BASE, kPngFilters);
    png_->keys = {"Software", "Parameters", "Seed", "Size"};
    png_->texts = {header.software, "AX AY E " + parameterText(header), "0", sizeText(header)};
    std::vector<png_text> chunks(png_->keys.size());
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        chunks[k].compression = PNG_TEXT_COMPRESSION_NONE;
        chunks[k].key = png_->keys[k].data();
        chunks[k].text = png_->texts[k].data();
        chunks[k].text_length = png_->texts[k].size();
    }
    return startPng(png_->png, png_->info, header, chunks.data(), static_cast<int>(chunks.size()));
}

bool PictureWriter::writeRows(const unsigned char* rows, std::uint32_t rowCount) {
    const std::size_t rowBytes = std::size_t{header_.width} * bytesPerSample(layoutOf(header_));
    if (header_.format != PictureFormat::Png) {
        out_.write(rows, rowBytes * rowCount);
        return true;
    }
    return pngRows(png_->png, rows, rowCount, rowBytes);
}

bool PictureWriter::finish() {
    if (header_.format != PictureFormat::Png) {
        return true;
    }
    return endPng(png_->png, png_->info);
}
