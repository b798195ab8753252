/*
 * Picks a pixel format, builds the grey table and the streaming texture for it, and draws pictures
 * straight into the texture's locked memory. The same format must go to greyPixels and
 * createPictureTexture, because drawPicture pairs table and texture without comparing them.
 * Failures come back as an empty optional, null or false.
 */
#include "viewer/picture_texture.h"

#include <cstddef>
#include <cstdint>

#include "picture/picture.h"

namespace {

// The draw paths write 32-bit pixels and take grey levels of 8 bits a channel.
constexpr Uint32 kConvertedFormat = SDL_PIXELFORMAT_RGB888;

// Both tests are needed: RGB565 fails the first with its 16-bit pixels, while ARGB2101010 passes
// it and fails the second.
bool isDrawnDirectly(Uint32 format) {
    return SDL_PIXELTYPE(format) == SDL_PIXELTYPE_PACKED32 && SDL_PIXELLAYOUT(format) == SDL_PACKEDLAYOUT_8888;
}

}  // namespace

Uint32 picturePixelFormat(SDL_Window* window) {
    const Uint32 format = SDL_GetWindowPixelFormat(window);
    // A failed query gives SDL_PIXELFORMAT_UNKNOWN, which is 0 and not packed, so it also ends in
    // kConvertedFormat.
    return isDrawnDirectly(format) ? format : kConvertedFormat;
}

std::optional<GreyPixels> greyPixels(Uint32 format) {
    SDL_PixelFormat* described = SDL_AllocFormat(format);
    if (described == nullptr) {
        return std::nullopt;
    }
    GreyPixels greys{};
    for (std::uint32_t grey = 0; grey < greys.size(); ++grey) {
        const auto level = static_cast<Uint8>(grey);
        greys[grey] = SDL_MapRGB(described, level, level, level);
    }
    SDL_FreeFormat(described);
    return greys;
}

SDL_Texture* createPictureTexture(SDL_Renderer* renderer, Uint32 format) {
    SDL_Texture* texture = SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_STREAMING,
                                             static_cast<int>(kPictureWidth), static_cast<int>(kPictureHeight));
    if (texture == nullptr) {
        return nullptr;
    }
    // Every pixel is opaque: a blending copy would only cost time.
    if (SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE) != 0) {
        SDL_DestroyTexture(texture);
        return nullptr;
    }
    return texture;
}

bool drawPicture(SDL_Texture* texture, const GreyPixels& greys, PictureDrawer& drawer, const perlin::NoiseGenerator& pn,
                 const Parameters& parameters) {
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) {
        return false;
    }
    // The pitch comes from this lock and may exceed four bytes times the width.
    drawer.draw(pn, parameters, greys, {static_cast<std::uint8_t*>(pixels), static_cast<std::size_t>(pitch)});
    SDL_UnlockTexture(texture);
    return true;
}
