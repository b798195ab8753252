#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "perlin/noise_generator.h"
#include "picture/parameters.h"

inline constexpr std::uint32_t kPictureWidth = 400;
inline constexpr std::uint32_t kPictureHeight = 400;
inline constexpr std::size_t kPicturePixels = std::size_t{kPictureWidth} * kPictureHeight;

// The low 8 bits of s * 255 truncated. The viewer's coordinates are finite, and
// a sample of finite coordinates stays close to [0, 1], far inside 32 bits.
inline std::uint8_t greyLevel(double s) {
    return static_cast<std::uint8_t>(static_cast<std::int32_t>(s * 255.0) & 0xFF);
}

// The coordinate of pixel `index` of `size` across `cells` noise cells:
// cells * (index / size).
double pictureCoordinate(std::int32_t cells, std::uint32_t index, std::uint32_t size);

// Each pixel's sample, row by row, computed exactly as the picture is defined:
// pixel (j, i) is sample(ax * (j / width), ay * (i / height), e).
std::vector<double> samplePicture(const perlin::NoiseGenerator& pn, const Parameters& parameters);
