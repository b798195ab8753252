#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "perlin/grid_sampler.h"
#include "perlin/noise_generator.h"
#include "picture/even_pixels.h"
#include "picture/parameters.h"
#include "picture/picture.h"

// The pixel value of each grey level in the destination's pixel format.
using GreyPixels = std::array<std::uint32_t, 256>;

// Where a picture goes: kPictureHeight rows of kPictureWidth 32-bit pixels,
// each row starting `pitch` bytes after the one before.
struct PixelRows {
    std::uint8_t* first;
    std::size_t pitch;
};

// Draws the viewer's pictures: pixel (j, i) becomes greys[greyLevel(s)] with s
// the sample at (ax * (j / width), ay * (i / height), e), the grid sampler's
// bits. Holds its work space, so once made it draws without allocating.
class PictureDrawer {
public:
    // On the widest grid path.
    PictureDrawer();
    explicit PictureDrawer(const perlin::GridPath& path);

    const perlin::GridPath& path() const noexcept { return sampler_.path(); }

    // Returns the target of the grid path that ran.
    std::int64_t draw(const perlin::NoiseGenerator& pn, const Parameters& parameters, const GreyPixels& greys,
                      PixelRows rows);
    // Each pixel's s, row by row, into kPicturePixels doubles; returns the
    // target of the grid path that ran.
    std::int64_t sample(const perlin::NoiseGenerator& pn, const Parameters& parameters, double* samples);

private:
    // Rows sampled at a time before their pixels are written: a band's samples
    // stay in the processor's second-level cache until the pixel pass reads them.
    static constexpr std::size_t kBandRows = 40;
    static_assert(kPictureHeight % kBandRows == 0, "the picture is a whole number of bands");
    // On the widest vector's boundaries, which no store of a sample then crosses.
    struct alignas(64) Band {
        std::array<double, kBandRows * kPictureWidth> samples;
    };

    void setColumns(const perlin::NoiseGenerator& pn, const Parameters& parameters);

    perlin::GridSampler sampler_;
    std::array<double, kPictureHeight> ys_{};
    std::unique_ptr<Band> band_;
};

// The steps of greys, when they are even.
std::optional<EvenSteps> evenSteps(const GreyPixels& greys);
