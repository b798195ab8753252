// Odd screens and tight limits: a 30-bit screen, and the program's own memory
// running out.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/viewer_session.h"

namespace e2e {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
constexpr bool kSanitizedBuild = __has_feature(address_sanitizer);
#else
constexpr bool kSanitizedBuild = false;
#endif

// The x11 driver's own framebuffer has no pixel format for a 30-bit screen;
// the picture must come through all the same, each grey the same in all ten
// bits of the three channels.
TEST(ThirtyBitScreen, ShowsEveryPixelOfThePicture) {
    XServer server(30);
    Launch launch;
    launch.display = server.display();
    Viewer viewer(launch);
    const std::string first = statusAndPrompt({0, 0, 0});
    ASSERT_EQ(viewer.takeOutput(first.size()), first) << "stderr: " << viewer.errorOutput();
    const auto window = server.waitForViewerWindow(viewer.pid());
    ASSERT_TRUE(window.has_value());
    viewer.send("10 10 1\n");
    ASSERT_EQ(viewer.takeOutput(statusAndPrompt({10, 10, 1}).size()), statusAndPrompt({10, 10, 1}));

    const Picture picture = server.read(*window);
    EXPECT_EQ(picture.channelBits, 10);
    EXPECT_EQ(picture.unevenGreys, 0u);
    EXPECT_EQ(greyMismatches(picture, expectedGreys({10, 10, 1})), "");

    viewer.endInput();
    EXPECT_EQ(viewer.takeOutput(1), "\n");
    server.requestClose(*window);
    EXPECT_EQ(viewer.waitForExit(), 0) << "stderr: " << viewer.errorOutput();
}

struct MemoryCase {
    std::string name;
    int allocationsFirst;  // of the program's own, after SDL_Init, that succeed
    std::string output;    // all of standard output
};

void PrintTo(const MemoryCase& c, std::ostream* out) { *out << c.name; }

class OutOfMemory : public testing::TestWithParam<MemoryCase> {};

// One line naming the reason, its own exit code, and the teardown: a sanitizer
// build would report the SDL objects left behind as leaks.
TEST_P(OutOfMemory, EndsWithItsCodeAndOneLine) {
    if (kSanitizedBuild) {
        GTEST_SKIP() << "the address sanitizer's operator new comes before the shim's";
    }
    const MemoryCase& c = GetParam();
    XServer server;
    Launch launch;
    launch.display = server.display();
    launch.fault = "operator new";
    launch.faultAfter = c.allocationsFirst;
    Viewer viewer(launch);
    viewer.send("1 2 3\n4 5 6\n");
    EXPECT_EQ(viewer.waitForExit(), 7) << "stderr: " << viewer.errorOutput();
    EXPECT_EQ(viewer.takeRestOfOutput(), c.output);
    EXPECT_EQ(viewer.errorOutput(), "out of memory\n");
}

INSTANTIATE_TEST_SUITE_P(Table, OutOfMemory,
                         testing::Values(MemoryCase{"AtTheFirstStatusLine", 0, ""},
                                         // Building a status line and prompt takes two allocations (the
                                         // joined string and its growth) with GCC's library.
                                         MemoryCase{"AtTheSecondStatusLine", 2, statusAndPrompt({0, 0, 0})}),
                         RowName());

}  // namespace
}  // namespace e2e
