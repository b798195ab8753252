// What the window shows for a parameter set, pixel for pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/e2e/viewer_session.h"

namespace e2e {
namespace {

struct KnownPixel {
    std::uint32_t column;
    std::uint32_t row;
    std::uint32_t grey;
};

struct PictureCase {
    Entry entry;
    std::vector<KnownPixel> known;  // worked out by hand from the noise's definition
};

TEST(ViewerPicture, FirstPictureIsMidGreyEverywhere) {
    auto session = startAtFirstPrompt();
    const Picture picture = session->server.read(session->window);
    EXPECT_EQ(greyMismatches(picture, std::vector<std::uint8_t>(std::size_t{kSide} * kSide, 127)), "");
    session->viewer.endInput();
    expectNextOutput(*session, "\n");
    expectClosesCleanly(*session);
}

// One session through all the sets, so each picture also replaces the last.
TEST(ViewerPicture, EveryPixelIsTheNoiseOfTheEntry) {
    const std::vector<PictureCase> cases = {
        {{10, 10, 1}, {{50, 50, 154}, {100, 0, 95}, {199, 350, 91}, {0, 0, 127}}},
        {{-3, 5, 2}, {{0, 100, 156}, {50, 50, 102}}},
        {{1, 1, 0}, {{50, 50, 144}, {0, 100, 165}}},
        // Whole-number coordinates at every hundredth column and row give mid grey.
        {{4, 4, 0}, {{100, 100, 127}, {300, 200, 127}, {0, 300, 127}}},
        {{0, 7, 3}, {}},
        {{23, 0, -11}, {}},
        {{-37, -19, -4}, {}},
        {{2147483647, -2147483648, 2147483647}, {{0, 0, 127}}},
        {{10, 10, 1}, {{50, 50, 154}}},
    };
    auto session = startAtFirstPrompt();
    for (const PictureCase& c : cases) {
        SCOPED_TRACE("entry " + describe(c.entry));
        session->viewer.send(describe(c.entry) + "\n");
        expectNextOutput(*session, statusAndPrompt(c.entry));
        const Picture picture = session->server.read(session->window);
        EXPECT_EQ(greyMismatches(picture, expectedGreys(c.entry)), "");
        for (const KnownPixel& pixel : c.known) {
            ASSERT_EQ(picture.pixels.size(), std::size_t{kSide} * kSide);
            EXPECT_EQ(picture.at(pixel.column, pixel.row), rgbOfGrey(pixel.grey))
                << "column " << pixel.column << ", row " << pixel.row;
        }
    }
    session->viewer.endInput();
    expectNextOutput(*session, "\n");
    expectClosesCleanly(*session);
}

}  // namespace
}  // namespace e2e
