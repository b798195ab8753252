#pragma once
// The three file formats, written a band of rows at a time: PNG, its bands
// deflated by the workers, PGM (P5) and NumPy's .npy. Nothing here depends on the time or the
// machine, so the same command writes the same bytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "picture/parameters.h"
#include "render/band_renderer.h"
#include "render/png_stream.h"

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
    PictureWriter(const PictureWriter&) = delete;
    PictureWriter& operator=(const PictureWriter&) = delete;

    void begin(const PictureHeader& header);
    // What each worker does to its bands for this format, if anything, and
    // the room it wants before each packed row.
    std::function<BandEncoder()> encoderMaker() const;
    std::size_t rowLead() const;
    // A failed write to the file is the file's own error().
    void writeBand(const Band& band);
    void finish();

private:
    OutputFile& out_;
    PictureHeader header_;
    PngDataChunks chunks_;
};
