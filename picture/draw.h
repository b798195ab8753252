#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "noise/noise_generator.h"
#include "picture/parameters.h"

// The pixel value of each grey level in the destination's pixel format.
using GreyPixels = std::array<std::uint32_t, 256>;

// Where a picture goes: kPictureHeight rows of kPictureWidth 32-bit pixels,
// each row starting `pitch` bytes after the one before.
struct PixelRows {
    std::uint8_t* first;
    std::size_t pitch;
};

// One way of drawing that this binary carries and this processor can run: a
// SIMD target of Highway's, or the plain scalar loop (target 0).
struct DrawPath {
    std::string name;
    std::int64_t target;
    std::size_t lanes;  // doubles a vector
};

// Every path this processor runs, widest first. The viewer draws on the first.
std::vector<DrawPath> drawPaths();

// Pixel (j, i) becomes greys[greyLevel(s)] with s = pn.sample(ax * (j / width),
// ay * (i / height), e), bit for bit, on drawPaths().front(); returns that
// path's target. Allocates nothing, and draws one picture at a time: its
// memory is set up once for the program.
std::int64_t drawPixels(const NoiseGenerator& pn, const Parameters& parameters, const GreyPixels& greys,
                        PixelRows rows);

// The same on a chosen path; returns the target that ran.
std::int64_t drawPixelsWith(const DrawPath& path, const NoiseGenerator& pn, const Parameters& parameters,
                            const GreyPixels& greys, PixelRows rows);

// Each pixel's s, row by row, into kPicturePixels doubles, on a chosen path;
// returns the target that ran.
std::int64_t sampleRowsWith(const DrawPath& path, const NoiseGenerator& pn, const Parameters& parameters,
                            double* samples);
