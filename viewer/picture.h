#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>

#include "noise/noise_generator.h"
#include "picture/draw.h"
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

// The value SDL_MapRGB gives each grey level in the surface's format.
inline GreyPixels greyPixels(const SDL_PixelFormat* format) {
    GreyPixels greys{};
    for (std::uint32_t grey = 0; grey < greys.size(); ++grey) {
        const auto level = static_cast<Uint8>(grey);
        greys[grey] = SDL_MapRGB(format, level, level, level);
    }
    return greys;
}

// Draws the slice z = e over ax by ay cells into a kPictureWidth by
// kPictureHeight surface, one sample per pixel. Rows are a pitch apart, which
// for this 32-bit surface is as many words as it is wide.
inline void drawPicture(SDL_Surface* surface, const NoiseGenerator& pn, const Parameters& parameters) {
    const PixelRows rows = {static_cast<std::uint8_t*>(surface->pixels), static_cast<std::size_t>(surface->pitch)};
    drawPixels(pn, parameters, greyPixels(surface->format), rows);
}
