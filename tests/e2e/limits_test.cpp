// Odd screens and tight limits that a user or a parent process may set: a
// 30-bit screen, the program's own memory running out, a small stack, and few
// file descriptors.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/e2e/viewer_session.h"

namespace e2e {
namespace {

// The x11 driver's own framebuffer has no pixel format for a 30-bit screen;
// the picture must come through all the same, each grey the same in all ten
// bits of the three channels.
TEST(ThirtyBitScreen, ShowsEveryPixelOfThePicture) {
    XServer server(30);
    Launch launch;
    launch.display = server.display();
    // The GL stack's drivers are unloaded before the process ends, leaving
    // allocations the leak checker can name no library for.
    launch.checkLeaks = false;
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
                         testing::Values(MemoryCase{"BeforeTheFirstStatusLine", 0, ""},
                                         // Before it, the console's thread takes one allocation; building a
                                         // status line and prompt takes two (the joined string and its
                                         // growth) with GCC's library.
                                         MemoryCase{"AtTheSecondStatusLine", 3, statusAndPrompt({0, 0, 0})}),
                         RowName());

// `ulimit -s 48`: the draw keeps its tables and rows out of the stack.
TEST(SmallStack, DrawsThePictureWithin48KiB) {
    if (kSanitizedBuild) {
        GTEST_SKIP() << "the address sanitizer's own frames do not fit in 48 KiB";
    }
    Launch launch;
    launch.stackLimitKiB = 48;
    auto session = startAtFirstPrompt(launch);
    const Entry entry = {1, 2, 3};
    session->viewer.send(describe(entry) + "\n");
    expectNextOutput(*session, statusAndPrompt(entry));
    expectShows(*session, entry);
    session->viewer.endInput();
    expectNextOutput(*session, "\n");
    expectClosesCleanly(*session);
}

struct DescriptorCase {
    std::string name;
    int limit;
    std::optional<std::string> title;  // the window's WM_NAME
    std::string error;                 // all of standard error
};

void PrintTo(const DescriptorCase& c, std::ostream* out) { *out << c.name; }

class FewDescriptors : public testing::TestWithParam<DescriptorCase> {};

// With standard input on /dev/null, five descriptors are the three streams and
// SDL's two display connections: none is left for Xlib to read its locale files
// and convert the title. The viewer works on, and says the window is untitled.
TEST_P(FewDescriptors, GiveATitledWindowOrSayWhyNot) {
    if (kSanitizedBuild) {
        // Seen: with five or six descriptors the undefined-behaviour checker
        // cannot read the memory it checks the console thread's object in.
        GTEST_SKIP() << "the sanitizers' runtimes need file descriptors of their own";
    }
    const DescriptorCase& c = GetParam();
    Launch launch;
    launch.inputFile = "/dev/null";
    launch.descriptorLimit = c.limit;
    Session session(launch);
    const std::string dialog = statusAndPrompt({0, 0, 0}) + "\n";
    EXPECT_EQ(session.viewer.takeOutput(dialog.size()), dialog) << "stderr: " << session.viewer.errorOutput();
    const auto window = session.server.waitForViewerWindow(session.viewer.pid(), kPatience, false);
    ASSERT_TRUE(window.has_value());
    session.window = *window;
    EXPECT_EQ(session.server.title(session.window), c.title);
    expectComesToShow(session, {0, 0, 0});
    expectClosesCleanly(session);
    EXPECT_EQ(session.viewer.errorOutput(), c.error);
}

INSTANTIATE_TEST_SUITE_P(Table, FewDescriptors,
                         testing::Values(DescriptorCase{"NoneToSpare", 5, std::nullopt,
                                                        "titling the window: Too many open files\n"},
                                         DescriptorCase{"OneToSpare", 6, "Perlin", ""}),
                         RowName());

// Four descriptors: SDL cannot open its two display connections and falls back
// to a driver with no window; the line says what was missing.
TEST(FewDescriptors, TooFewForTheDisplayAreNamedAsTheCause) {
    if (kSanitizedBuild) {
        GTEST_SKIP() << "the sanitizers' runtimes need file descriptors of their own";
    }
    Launch launch;
    launch.inputFile = "/dev/null";
    launch.descriptorLimit = 4;
    Session session(launch);
    EXPECT_EQ(session.viewer.waitForExit(), 1);
    EXPECT_EQ(session.viewer.takeRestOfOutput(), "Ошибка инициализации видео\n");
    // SDL's Wayland driver, tried on the way, may say a line of its own before.
    const std::string line =
        "initialising video: no file descriptor left (SDL: no display, and SDL's offscreen driver shows no window "
        "unless SDL_VIDEODRIVER names it)\n";
    const std::string& errors = session.viewer.errorOutput();
    EXPECT_TRUE(errors.size() >= line.size() && errors.compare(errors.size() - line.size(), line.size(), line) == 0)
        << "stderr: " << errors;
}

// `ulimit -v` just above what the program's libraries need: a start-up step
// then fails for want of memory, whichever it is on this machine, and its line
// says so. Limits at which the program cannot load, or runs, say nothing.
TEST(TightAddressSpace, AStepThatFailsForMemoryNamesIt) {
    if (kSanitizedBuild) {
        GTEST_SKIP() << "the sanitizers reserve more address space than any such limit";
    }
    int stepFailures = 0;
    for (std::size_t limit = 22000; limit <= 28000; limit += 500) {
        SCOPED_TRACE("ulimit -v " + std::to_string(limit));
        Launch launch;
        launch.addressSpaceKiB = limit;
        Session session(launch);
        // All the output there is when the program ends; the prompt when it runs.
        const std::string output = session.viewer.takeOutputThrough(kPrompt);
        if (output.size() >= kPrompt.size() &&
            output.compare(output.size() - kPrompt.size(), kPrompt.size(), kPrompt) == 0) {
            continue;
        }
        const std::optional<int> code = session.viewer.waitForExit();
        if (!code.has_value() || *code < 1 || *code > 5) {
            continue;  // it could not load at all (127)
        }
        ++stepFailures;
        EXPECT_NE(session.viewer.errorOutput().find(": out of memory (SDL: "), std::string::npos)
            << "exit " << *code << ", stderr: " << session.viewer.errorOutput();
    }
    RecordProperty("step_failures", stepFailures);
    if (stepFailures == 0) {
        GTEST_SKIP() << "no limit from 22,000 to 28,000 KiB made a start-up step fail on this machine";
    }
}

}  // namespace
}  // namespace e2e
