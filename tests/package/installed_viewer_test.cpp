// The viewer the Debian package installed, met as a user meets it: one entry
// typed, its picture read back from the window, the window closed.
#include <gtest/gtest.h>

#include "tests/e2e/viewer_session.h"

namespace e2e {
namespace {

TEST(InstalledViewer, DrawsAnEntryAndClosesCleanly) {
    const Entry entry{10, 10, 1};
    auto session = startAtFirstPrompt();
    session->viewer.send(describe(entry) + "\n");
    expectNextOutput(*session, statusAndPrompt(entry));
    const Picture picture = session->server.read(session->window);
    EXPECT_EQ(greyMismatches(picture, expectedGreys(entry)), "");
    // Worked out by hand from the noise's definition, apart from the model above.
    ASSERT_EQ(picture.pixels.size(), std::size_t{kSide} * kSide);
    EXPECT_EQ(picture.at(50, 50), rgbOfGrey(154));
    EXPECT_EQ(picture.at(199, 350), rgbOfGrey(91));
    session->viewer.endInput();
    expectNextOutput(*session, "\n");
    expectClosesCleanly(*session);
}

}  // namespace
}  // namespace e2e
