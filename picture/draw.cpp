/*
 * Turns noise samples into pixels, or hands the samples out as they are. Both draw and sample
 * first call setColumns, which loads the picture's coordinates into the sampler and ys_. draw then
 * alternates between sampling a band of rows into band_ and writing that band's pixels. These
 * members are overwritten by each picture, so one drawer cannot serve two threads at once.
 */
#include "picture/draw.h"

#include <cstring>

namespace {

// The pitch counts bytes, so the row offset is added before the cast to pixels.
std::uint32_t* rowPixels(PixelRows rows, std::size_t i) {
    // The rows of a 32-bit surface start on 4-byte boundaries.
    return reinterpret_cast<std::uint32_t*>(rows.first + i * rows.pitch);
}

// The pixels of a row's samples: computed where the pixel values step
// evenly, looked up otherwise.
void writeRow(const double* samples, const GreyPixels& greys, const std::optional<EvenSteps>& steps,
              std::uint32_t* out) {
    // evenSteps has checked every grey level, so computing and looking up are meant to give
    // identical pixels.
    if (steps) {
        writeEvenPixels(samples, kPictureWidth, *steps, out);
        return;
    }
    for (std::size_t j = 0; j < kPictureWidth; ++j) {
        out[j] = greys[greyLevel(samples[j])];
    }
}

}  // namespace

// Relies on the list of paths being non-empty with the widest first.
PictureDrawer::PictureDrawer() : PictureDrawer(perlin::gridPaths().front()) {}

PictureDrawer::PictureDrawer(const perlin::GridPath& path) : sampler_(path), band_(std::make_unique<Band>()) {
    sampler_.reserve(kPictureWidth);
}

void PictureDrawer::setColumns(const perlin::NoiseGenerator& pn, const Parameters& parameters) {
    // The same two operations samplePicture does, so the same coordinates.
    std::array<double, kPictureWidth> xs{};
    for (std::uint32_t j = 0; j < kPictureWidth; ++j) {
        xs[j] = pictureCoordinate(parameters.ax, j, kPictureWidth);
    }
    for (std::uint32_t i = 0; i < kPictureHeight; ++i) {
        // The row coordinates stay in a member because draw passes them to the sampler one band at
        // a time.
        ys_[i] = pictureCoordinate(parameters.ay, i, kPictureHeight);
    }
    // The third coordinate is the same for the whole picture, so it is set along with the columns.
    sampler_.setColumns(pn, xs.data(), xs.size(), static_cast<double>(parameters.e));
}

std::int64_t PictureDrawer::draw(const perlin::NoiseGenerator& pn, const Parameters& parameters,
                                 const GreyPixels& greys, PixelRows rows) {
    setColumns(pn, parameters);
    const std::optional<EvenSteps> steps = evenSteps(greys);
    std::int64_t target = 0;
    for (std::size_t first = 0; first < kPictureHeight; first += kBandRows) {
        double* samples = band_->samples.data();
        // Each band reuses the same buffer, so its pixels must be written before the next call.
        // The target returned is that of the last band.
        target = sampler_.sampleRows(ys_.data() + first, kBandRows, samples, band_->samples.size());
        for (std::size_t k = 0; k < kBandRows; ++k) {
            writeRow(samples + k * kPictureWidth, greys, steps, rowPixels(rows, first + k));
        }
    }
    return target;
}

std::int64_t PictureDrawer::sample(const perlin::NoiseGenerator& pn, const Parameters& parameters, double* samples) {
    setColumns(pn, parameters);
    // The whole picture goes straight to the caller's buffer in one call, leaving band_ unused.
    return sampler_.sampleRows(ys_.data(), ys_.size(), samples, kPicturePixels);
}

// The first two entries propose a base and a step, and one mismatch rejects them. Entries
// 0xFF000000 + g * 0x010101 give a step of 0x010101 and pass; a table with all entries equal
// passes with step 0.
std::optional<EvenSteps> evenSteps(const GreyPixels& greys) {
    const EvenSteps steps = {greys[0], greys[1] - greys[0]};
    for (std::uint32_t g = 0; g < greys.size(); ++g) {
        if (greys[g] != steps.base + g * steps.step) {
            return std::nullopt;
        }
    }
    return steps;
}
