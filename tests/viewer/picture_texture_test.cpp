// The picture drawn into its texture through SDL's lock, with a lock this test
// gives in SDL's place: rows handed out at a pitch wider than the picture,
// and each lock counted against its unlock.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "picture/draw.h"
#include "picture/picture.h"
#include "viewer/picture_texture.h"

namespace {

// Each row 100 bytes wider than the picture, as a GPU's texture may be.
constexpr int kPaddedPitch = static_cast<int>(kPictureWidth * 4) + 100;
constexpr std::uint8_t kUntouched = 0xAB;

struct ScriptedTexture {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(std::size_t{kPictureHeight} * kPaddedPitch, kUntouched);
    int locks = 0;
    int unlocks = 0;
    bool refuses = false;
};

ScriptedTexture scripted;

SDL_Texture* scriptedHandle() { return reinterpret_cast<SDL_Texture*>(&scripted); }

}  // namespace

// In the program's own image these stand in for SDL's, for the viewer's code linked into it.
extern "C" int SDL_LockTexture(SDL_Texture* texture, const SDL_Rect* rect, void** pixels, int* pitch) {
    EXPECT_EQ(texture, scriptedHandle());
    EXPECT_EQ(rect, nullptr) << "the whole picture is drawn";
    EXPECT_EQ(scripted.locks, scripted.unlocks) << "locked while locked";
    if (scripted.refuses) {
        return -1;
    }
    ++scripted.locks;
    *pixels = scripted.bytes.data();
    *pitch = kPaddedPitch;
    return 0;
}

extern "C" void SDL_UnlockTexture(SDL_Texture* texture) {
    EXPECT_EQ(texture, scriptedHandle());
    ++scripted.unlocks;
}

namespace {

GreyPixels greysOfFormat() {
    GreyPixels greys{};
    for (std::uint32_t grey = 0; grey < greys.size(); ++grey) {
        greys[grey] = 0xFF000000u | grey * 0x010101u;
    }
    return greys;
}

TEST(PictureTexture, DrawsEachRowAtThePitchItIsGivenAndUnlocks) {
    scripted = ScriptedTexture{};
    const perlin::NoiseGenerator pn(0);
    const GreyPixels greys = greysOfFormat();
    PictureDrawer drawer;
    const Parameters parameters{10, 10, 1};
    ASSERT_TRUE(drawPicture(scriptedHandle(), greys, drawer, pn, parameters));
    EXPECT_EQ(scripted.locks, 1);
    EXPECT_EQ(scripted.unlocks, 1) << "a texture left locked is never shown";

    const std::size_t rowBytes = std::size_t{kPictureWidth} * 4;
    std::vector<std::uint8_t> tight(std::size_t{kPictureHeight} * rowBytes);
    drawer.draw(pn, parameters, greys, {tight.data(), rowBytes});
    std::size_t wrongRows = 0;
    std::size_t paddingTouched = 0;
    for (std::size_t row = 0; row < kPictureHeight; ++row) {
        const std::uint8_t* given = scripted.bytes.data() + row * kPaddedPitch;
        wrongRows += std::equal(given, given + rowBytes, tight.data() + row * rowBytes) ? 0 : 1;
        for (std::size_t k = rowBytes; k < static_cast<std::size_t>(kPaddedPitch); ++k) {
            paddingTouched += given[k] != kUntouched ? 1 : 0;
        }
    }
    EXPECT_EQ(wrongRows, 0u);
    EXPECT_EQ(paddingTouched, 0u) << "bytes past a row's pixels written";
}

TEST(PictureTexture, RefusedLockDrawsNothing) {
    scripted = ScriptedTexture{};
    scripted.refuses = true;
    const perlin::NoiseGenerator pn(0);
    PictureDrawer drawer;
    EXPECT_FALSE(drawPicture(scriptedHandle(), greysOfFormat(), drawer, pn, {1, 1, 0}));
    EXPECT_EQ(scripted.unlocks, 0);
}

}  // namespace
