// A picture is drawn without allocating: every operator new of the process is
// counted, and none may happen while a drawer made beforehand draws, its first
// picture included.
#include <gtest/gtest.h>

#include <vector>

#include "picture/draw.h"
#include "picture/picture.h"
#include "tests/picture/counting_allocator.h"

namespace {

TEST(PictureDrawer, AllocatesNothingOnceMade) {
    const perlin::NoiseGenerator pn(0);
    PictureDrawer drawer;
    std::vector<std::uint32_t> pixels(kPicturePixels);
    const PixelRows rows = {reinterpret_cast<std::uint8_t*>(pixels.data()), kPictureWidth * sizeof(std::uint32_t)};
    GreyPixels greys{};
    for (const Parameters& p : {Parameters{10, 10, 1}, Parameters{1000, 1000, 7}, Parameters{-3, 5, 2}}) {
        const std::size_t before = allocationsSoFar();
        drawer.draw(pn, p, greys, rows);
        EXPECT_EQ(allocationsSoFar() - before, 0u) << p.ax << " " << p.ay << " " << p.e;
    }
}

}  // namespace
