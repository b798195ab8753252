// Standard streams as a careless or hostile parent may hand them over: closed,
// unreadable, unwritable or non-blocking.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/viewer_session.h"

namespace e2e {
namespace {

const std::string kFirstPrompt = statusAndPrompt({0, 0, 0});

struct StreamCase {
    std::string name;
    std::string inputFile;           // instead of the input pipe; empty: the pipe
    std::string outputFile;          // instead of the output pipe; empty: the pipe
    std::vector<int> closedStreams;  // closed when the viewer starts
    std::string input;               // sent on the pipe, which then ends
    std::string output;              // all of standard output, when it is the pipe
    std::string errors;              // all of standard error, when it is the pipe
    Entry shown;                     // the picture the window ends up with
    bool waitsForClose;              // false: the viewer ends at once
    int code;
};

void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.name; }

class HostileStream : public testing::TestWithParam<StreamCase> {};

TEST_P(HostileStream, IsSurvivedOrReportedOnce) {
    const StreamCase& c = GetParam();
    Launch launch;
    launch.inputFile = c.inputFile;
    launch.outputFile = c.outputFile;
    launch.closedStreams = c.closedStreams;
    Session session(launch);
    if (!c.input.empty()) {
        session.viewer.send(c.input);
    }
    session.viewer.endInput();
    if (!c.waitsForClose) {
        EXPECT_EQ(session.viewer.waitForExit(), c.code);
        EXPECT_EQ(session.viewer.takeRestOfOutput(), c.output);
        EXPECT_EQ(session.viewer.errorOutput(), c.errors);
        return;
    }
    EXPECT_EQ(session.viewer.takeOutput(c.output.size()), c.output) << "stderr: " << session.viewer.errorOutput();
    const auto window = session.server.waitForViewerWindow(session.viewer.pid());
    ASSERT_TRUE(window.has_value()) << "no viewable window titled \"Perlin\" of the viewer's process";
    session.window = *window;
    expectComesToShow(session, c.shown);
    ASSERT_TRUE(session.viewer.running());
    session.server.requestClose(session.window);
    EXPECT_EQ(session.viewer.waitForExit(), c.code) << "stderr: " << session.viewer.errorOutput();
    EXPECT_EQ(session.viewer.takeRestOfOutput(), "");
    EXPECT_EQ(session.viewer.errorOutput(), c.errors);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileStream,
    testing::Values(
        // A closed stream must not become the display connection.
        StreamCase{"InputClosed", "", "", {0}, "", kFirstPrompt + "\n", "", {0, 0, 0}, true, 0},
        StreamCase{"OutputClosed", "", "", {1}, "10 10 1\n", "", "", {10, 10, 1}, true, 0},
        // The error message must not go into the display connection either.
        StreamCase{"ErrorClosedAndInputUnreadable", "/", "", {2}, "", kFirstPrompt + "\n", "", {0, 0, 0}, true, 6},
        // A read error ends input as the end of input would, and is not an ordinary close.
        StreamCase{"InputUnreadable",
                   "/",
                   "",
                   {},
                   "",
                   kFirstPrompt + "\n",
                   "standard input: Is a directory\n",
                   {0, 0, 0},
                   true,
                   6},
        // The dialog cannot go on without its output.
        StreamCase{"OutputUnwritable",
                   "",
                   "/dev/full",
                   {},
                   "10 10 1\n",
                   "",
                   "standard output: No space left on device\n",
                   {0, 0, 0},
                   false,
                   6}),
    RowName());

// Non-blocking input has nothing to read until the user types: that is a wait,
// not the end of input.
TEST(NonBlockingInput, WaitsForWhatIsTypedLater) {
    Launch launch;
    launch.nonBlockingInput = true;
    auto session = startAtFirstPrompt(launch);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(session->viewer.pendingOutput(), "");
    session->viewer.send("10 10 1\n");
    expectNextOutput(*session, statusAndPrompt({10, 10, 1}));
    expectShows(*session, {10, 10, 1});
    session->viewer.endInput();
    expectNextOutput(*session, "\n");
    expectClosesCleanly(*session);
}

}  // namespace
}  // namespace e2e
