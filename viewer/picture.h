#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>

#include "noise/noise_generator.h"
#include "picture/picture.h"

// The picture's pixel format: 32 bits, bytes red, green, blue, alpha on a
// little-endian machine.
inline constexpr int kPictureDepth = 32;
inline constexpr Uint32 kRedMask = 0x000000FF;
inline constexpr Uint32 kGreenMask = 0x0000FF00;
inline constexpr Uint32 kBlueMask = 0x00FF0000;
inline constexpr Uint32 kAlphaMask = 0xFF000000;

// The surface the picture is drawn into; null when SDL cannot make it.
inline SDL_Surface* createPictureSurface() {
    return SDL_CreateRGBSurface(0, static_cast<int>(kPictureWidth), static_cast<int>(kPictureHeight), kPictureDepth,
                                kRedMask, kGreenMask, kBlueMask, kAlphaMask);
}

// Stores a 32-bit pixel value; rows are as many words as the surface is wide,
// which for this 32-bit surface is also its pitch. The caller keeps column and
// row inside the surface.
inline void setPixel(SDL_Surface* surface, std::int32_t column, std::int32_t row, std::uint32_t value) {
    auto* pixels = static_cast<std::uint32_t*>(surface->pixels);
    pixels[static_cast<std::ptrdiff_t>(row) * surface->w + column] = value;
}

// Draws the slice z = e over ax by ay cells into a kPictureWidth by
// kPictureHeight surface, one sample per pixel.
inline void drawPicture(SDL_Surface* surface, const NoiseGenerator& pn, const Parameters& parameters) {
    // The same pixel values SDL_MapRGB gives, looked up once per grey level.
    std::array<std::uint32_t, 256> greys{};
    for (std::uint32_t grey = 0; grey < greys.size(); ++grey) {
        const auto level = static_cast<Uint8>(grey);
        greys[grey] = SDL_MapRGB(surface->format, level, level, level);
    }
    // ax * (j / width) for every column, the same products each row would form.
    std::array<double, kPictureWidth> columnX{};
    for (std::uint32_t j = 0; j < kPictureWidth; ++j) {
        const double x = static_cast<double>(j) / static_cast<double>(kPictureWidth);
        columnX[j] = static_cast<double>(parameters.ax) * x;
    }
    const auto z = static_cast<double>(parameters.e);
    for (std::uint32_t i = 0; i < kPictureHeight; ++i) {
        const double y = static_cast<double>(i) / static_cast<double>(kPictureHeight);
        const double rowY = static_cast<double>(parameters.ay) * y;
        for (std::uint32_t j = 0; j < kPictureWidth; ++j) {
            const double s = pn.sample(columnX[j], rowY, z);
            setPixel(surface, static_cast<std::int32_t>(j), static_cast<std::int32_t>(i), greys[greyLevel(s)]);
        }
    }
}
