#pragma once
// The picture as SDL holds it: one streaming texture, made once in the
// window's own pixel format where that can be drawn into directly, and drawn
// into in place for every picture.

#include <SDL.h>

#include <optional>

#include "perlin/noise_generator.h"
#include "picture/draw.h"
#include "picture/parameters.h"

// The texture's pixel format: the window's own when it has 32-bit pixels with
// 8-bit channels, so that copying the picture to the window converts nothing;
// otherwise one SDL converts from when it copies.
Uint32 picturePixelFormat(SDL_Window* window);

// The value SDL_MapRGB gives each grey level in `format`; none when SDL cannot
// describe the format.
std::optional<GreyPixels> greyPixels(Uint32 format);

// A kPictureWidth by kPictureHeight texture the picture is drawn into, copied
// without blending; null when SDL cannot make it.
SDL_Texture* createPictureTexture(SDL_Renderer* renderer, Uint32 format);

// Draws the slice z = e over ax by ay cells into the texture, one sample per
// pixel; false when SDL cannot hand out the texture's pixels.
bool drawPicture(SDL_Texture* texture, const GreyPixels& greys, PictureDrawer& drawer, const perlin::NoiseGenerator& pn,
                 const Parameters& parameters);
