// What the window shows for a parameter set, pixel for pixel.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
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

// Empty when `picture` is `width` by `height` with the picture for `greys` at
// its own size in the middle, one pixel each, and every other pixel black.
std::string framedMismatches(const Picture& picture, std::uint32_t width, std::uint32_t height,
                             const std::vector<std::uint8_t>& greys) {
    if (picture.width != width || picture.height != height) {
        return "read back " + std::to_string(picture.width) + "x" + std::to_string(picture.height);
    }
    const std::uint32_t left = (width - kSide) / 2;
    const std::uint32_t top = (height - kSide) / 2;
    std::size_t wrongPicture = 0;
    std::size_t wrongGround = 0;
    std::ostringstream first;
    for (std::uint32_t row = 0; row < height; ++row) {
        for (std::uint32_t column = 0; column < width; ++column) {
            const bool inside = column >= left && column < left + kSide && row >= top && row < top + kSide;
            const std::uint32_t want =
                inside ? rgbOfGrey(greys[std::size_t{row - top} * kSide + (column - left)]) : 0x000000u;
            if (picture.at(column, row) == want) {
                continue;
            }
            (inside ? wrongPicture : wrongGround) += 1;
            if (wrongPicture + wrongGround <= 3) {
                first << " (column " << column << ", row " << row << "): 0x" << std::hex << picture.at(column, row)
                      << " not 0x" << want << std::dec << ";";
            }
        }
    }
    if (wrongPicture + wrongGround == 0) {
        return {};
    }
    return std::to_string(wrongPicture) + " picture and " + std::to_string(wrongGround) +
           " ground pixels wrong, first" + first.str();
}

// What a window manager does for a fullscreen request, or any program may do:
// gives the window another size, at the screen's corner so that all of it
// shows and can be read back.
void resize(const std::string& display, WindowId window, std::uint32_t width, std::uint32_t height) {
    Display* client = XOpenDisplay(display.c_str());
    ASSERT_NE(client, nullptr);
    XMoveResizeWindow(client, window, 0, 0, width, height);
    XSync(client, False);
    XCloseDisplay(client);
}

// The window's pixels once they show `greys` framed as asked, or the last mismatch.
std::string comesToShowFramed(Session& session, std::uint32_t width, std::uint32_t height,
                              const std::vector<std::uint8_t>& greys) {
    std::string mismatches;
    const auto deadline = Clock::now() + kPatience;
    do {
        mismatches = framedMismatches(session.server.read(session.window), width, height, greys);
        if (mismatches.empty()) {
            return mismatches;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (Clock::now() < deadline);
    return mismatches;
}

struct Size {
    std::uint32_t width;
    std::uint32_t height;
};

// One session through the sizes; each entry's picture is checked in the size
// the window has by then, and the picture comes back whole at 400 x 400.
TEST(ResizedWindow, ShowsThePictureAtItsOwnSizeOnBlack) {
    // The first is the whole of the harness's 800 x 600 screen, as a fullscreen window gets.
    const std::vector<Size> sizes = {{800, 600}, {600, 500}, {401, 403}, {400, 400}, {700, 450}};
    auto session = startAtFirstPrompt();
    Entry entry{0, 0, 0};
    std::int32_t k = 1;
    for (const Size& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        resize(session->server.display(), session->window, size.width, size.height);
        EXPECT_EQ(comesToShowFramed(*session, size.width, size.height, expectedGreys(entry)), "")
            << "the picture shown when the window took its size";
        entry = {10 * k, 10, k};
        ++k;
        session->viewer.send(describe(entry) + "\n");
        expectNextOutput(*session, statusAndPrompt(entry));
        EXPECT_EQ(
            framedMismatches(session->server.read(session->window), size.width, size.height, expectedGreys(entry)), "")
            << "the next picture, drawn in the window of that size";
    }
    resize(session->server.display(), session->window, kSide, kSide);
    EXPECT_EQ(comesToShowFramed(*session, kSide, kSide, expectedGreys(entry)), "");
    expectShows(*session, entry);
    session->viewer.endInput();
    expectNextOutput(*session, "\n");
    expectClosesCleanly(*session);
}

}  // namespace
}  // namespace e2e
