#pragma once
// The three file formats, written a band of rows at a time: PNG through
// libpng, PGM (P5) and NumPy's .npy. Nothing here depends on the time or the
// machine, so the same command writes the same bytes.

#include <cstdint>
#include <memory>
#include <string>

#include "picture/parameters.h"
#include "render/band_renderer.h"

class OutputFile;

enum class PictureFormat { Png, Pgm, Npy };

struct PictureHeader {
    PictureFormat format = PictureFormat::Png;
    int depth = 8;  // 8 or 16 bits a sample; .npy holds doubles whatever it is
    Parameters parameters;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string software;  // "perlin-render 1.0.0"
};

// How the rows of a picture in this format hold their samples.
SampleLayout layoutOf(const PictureHeader& header);

class PictureWriter {
public:
    explicit PictureWriter(OutputFile& out);
    ~PictureWriter();
    PictureWriter(const PictureWriter&) = delete;
    PictureWriter& operator=(const PictureWriter&) = delete;

    // Each returns false when the encoder failed; a failed write to the file
    // is the file's own error().
    bool begin(const PictureHeader& header);
    bool writeRows(const unsigned char* rows, std::uint32_t rowCount);
    bool finish();

private:
    struct Png;
    OutputFile& out_;
    PictureHeader header_;
    std::unique_ptr<Png> png_;
};
