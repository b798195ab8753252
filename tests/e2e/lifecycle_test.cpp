// How the viewer ends, fails, waits and recovers: closing the window, signals,
// start-up failures, the video driver, the idle wait after input ends,
// exposure and long lines.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/late_wake_up_relay.h"
#include "tests/e2e/viewer_session.h"

namespace e2e {
namespace {

// Long enough for a viewer that wrongly acted on the request to have done so.
constexpr std::chrono::milliseconds kGrace{300};

struct CloseCase {
    std::string name;
    std::string completion;  // sent after "1 2", once the close has been asked for
    bool endsInput;
    std::string lastOutput;  // everything printed from then on
};

// Rows print as their name in test listings and failures.
void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.name; }

class CloseWhileWaiting : public testing::TestWithParam<CloseCase> {};

TEST_P(CloseWhileWaiting, TakesEffectOnlyOnceTheEntryIsSettled) {
    const CloseCase& c = GetParam();
    auto session = startAtFirstPrompt();
    session->viewer.send("10 10 1\n");
    expectNextOutput(*session, statusAndPrompt({10, 10, 1}));
    session->server.requestClose(session->window);
    session->viewer.send("1 2");
    std::this_thread::sleep_for(kGrace);
    EXPECT_TRUE(session->viewer.running()) << "the close must wait for the entry";
    EXPECT_EQ(session->viewer.pendingOutput(), "");
    expectShows(*session, {10, 10, 1});

    session->viewer.send(c.completion);
    if (c.endsInput) {
        session->viewer.endInput();
    }
    EXPECT_EQ(session->viewer.waitForExit(), 0) << "stderr: " << session->viewer.errorOutput();
    EXPECT_EQ(session->viewer.takeRestOfOutput(), c.lastOutput);
}

INSTANTIATE_TEST_SUITE_P(Table, CloseWhileWaiting,
                         testing::Values(CloseCase{"EntryCompleted", " 3\n", false, ""},
                                         CloseCase{"EntryRejected", " x\n", false, std::string(kRejectedLine)},
                                         CloseCase{"InputEnded", "", true, "\n"}),
                         RowName());

// A close that comes while the picture for an entry is drawn must wait for the
// next entry like any other: nothing may end the viewer between the drawing
// and the read. (A close that the viewer sees right after the read ends it
// without drawing, as a close while the prompt waits does.)
TEST(CloseWhileDrawing, WaitsForTheNextEntry) {
    // Drawing this entry takes a few milliseconds; the closes land before, in and after it.
    for (int us = 0; us <= 5000; us += 250) {
        const std::chrono::microseconds delay(us);
        SCOPED_TRACE("closed " + std::to_string(us) + " us after the entry");
        auto session = startAtFirstPrompt();
        session->viewer.send("1000 1000 7\n");
        std::this_thread::sleep_for(delay);
        session->server.requestClose(session->window);
        const std::string drawn = statusAndPrompt({1000, 1000, 7});
        const std::string output = session->viewer.takeOutput(drawn.size());
        if (output.empty()) {
            EXPECT_EQ(session->viewer.waitForExit(), 0) << "stderr: " << session->viewer.errorOutput();
            continue;
        }
        EXPECT_EQ(output, drawn);
        std::this_thread::sleep_for(kGrace);
        ASSERT_TRUE(session->viewer.running()) << "the close must wait for the next entry";
        session->viewer.send("1 2 3\n");
        EXPECT_EQ(session->viewer.waitForExit(), 0) << "stderr: " << session->viewer.errorOutput();
        EXPECT_EQ(session->viewer.takeRestOfOutput(), "") << "the entry after the close must not be drawn";
    }
}

enum class Moment { AtPrompt, MidEntry, AfterEndOfInput };

struct SignalCase {
    std::string name;
    int signal;
    Moment moment;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class EndingSignal : public testing::TestWithParam<SignalCase> {};

// Ended by the signal itself, as a shell needs to see to stop a loop.
void expectEndedBy(Viewer& viewer, int signal) {
    EXPECT_TRUE(viewer.waitForExit(std::chrono::seconds(5)).has_value()) << "still running after the signal";
    EXPECT_EQ(viewer.endingSignal(), signal)
        << "exit code " << viewer.waitForExit(std::chrono::seconds(0)).value_or(-1);
}

TEST_P(EndingSignal, EndsTheViewerAtOnceByThatSignalAndNoWord) {
    const SignalCase& c = GetParam();
    auto session = startAtFirstPrompt();
    session->viewer.send("10 10 1\n");
    expectNextOutput(*session, statusAndPrompt({10, 10, 1}));
    if (c.moment == Moment::MidEntry) {
        session->viewer.send("1 2");
    }
    if (c.moment == Moment::AfterEndOfInput) {
        session->viewer.endInput();
        expectNextOutput(*session, "\n");
    }
    // The viewer is blocked reading (or waiting for events) when the signal comes.
    std::this_thread::sleep_for(kGrace);
    ASSERT_TRUE(session->viewer.running());
    kill(session->viewer.pid(), c.signal);
    expectEndedBy(session->viewer, c.signal);
    EXPECT_EQ(session->viewer.takeRestOfOutput(), "");
    EXPECT_EQ(session->viewer.errorOutput(), "");
}

INSTANTIATE_TEST_SUITE_P(Table, EndingSignal,
                         testing::Values(SignalCase{"TermAtPrompt", SIGTERM, Moment::AtPrompt},
                                         SignalCase{"TermMidEntry", SIGTERM, Moment::MidEntry},
                                         SignalCase{"TermAfterEndOfInput", SIGTERM, Moment::AfterEndOfInput},
                                         SignalCase{"InterruptAtPrompt", SIGINT, Moment::AtPrompt},
                                         SignalCase{"InterruptMidEntry", SIGINT, Moment::MidEntry},
                                         SignalCase{"InterruptAfterEndOfInput", SIGINT, Moment::AfterEndOfInput}),
                         RowName());

// SDL would otherwise take both signals for a request to quit: asking for its
// handlers in the environment must not bring them back.
TEST(EndingSignal, EndsTheViewerEvenWhenTheEnvironmentAsksForSdlsHandlers) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        Launch launch;
        launch.environment = {"SDL_NO_SIGNAL_HANDLERS=0"};
        auto session = startAtFirstPrompt(launch);
        std::this_thread::sleep_for(kGrace);
        ASSERT_TRUE(session->viewer.running());
        kill(session->viewer.pid(), signal);
        expectEndedBy(session->viewer, signal);
    }
}

// A signal that lands while a picture is drawn cannot interrupt the read that
// follows; the viewer must still end at once instead of waiting for input.
TEST(EndingSignal, EndsTheViewerWhenItCameWhileDrawing) {
    for (const auto delay :
         {std::chrono::microseconds(500), std::chrono::microseconds(1500), std::chrono::microseconds(3000)}) {
        auto session = startAtFirstPrompt();
        session->viewer.send("1000 1000 7\n");
        std::this_thread::sleep_for(delay);
        kill(session->viewer.pid(), SIGTERM);
        SCOPED_TRACE("signal after " + std::to_string(delay.count()) + " us");
        expectEndedBy(session->viewer, SIGTERM);
        const std::string rest = session->viewer.takeRestOfOutput();
        EXPECT_TRUE(rest.empty() || rest == statusAndPrompt({1000, 1000, 7})) << rest;
        EXPECT_EQ(session->viewer.errorOutput(), "");
    }
}

struct LoadCase {
    std::string name;
    int signal;
    std::string block;  // fed without a pause while the signal is sent
    bool readsOutput;   // false: nothing reads standard output, so the viewer's writes block
};

void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

const std::string kNulBlock(65536, '\0');

std::string entryBlock() {
    std::string block;
    for (int k = 0; k < 1000; ++k) {
        block += "1 1 1\n";
    }
    return block;
}

class SignalUnderLoad : public testing::TestWithParam<LoadCase> {};

// Input that never pauses, a line that never ends, an output nobody reads: the
// viewer is never idle at the prompt, yet the signal must end it.
TEST_P(SignalUnderLoad, EndsTheViewerByThatSignal) {
    const LoadCase& c = GetParam();
    auto session = startAtFirstPrompt();
    if (!c.readsOutput) {
        session->viewer.stopReadingOutput();
    }
    session->viewer.keepFeeding(c.block);
    if (!c.readsOutput) {
        // Once the pipe is nearly full the viewer's next status line blocks.
        const std::size_t nearlyFull = kUnreadPipeBytes - 256;
        const auto deadline = Clock::now() + kPatience;
        while (session->viewer.unreadOutputBytes() < nearlyFull && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_GE(session->viewer.unreadOutputBytes(), nearlyFull);
    }
    std::this_thread::sleep_for(kGrace);
    ASSERT_TRUE(session->viewer.running());
    kill(session->viewer.pid(), c.signal);
    expectEndedBy(session->viewer, c.signal);
}

INSTANTIATE_TEST_SUITE_P(Table, SignalUnderLoad,
                         testing::Values(LoadCase{"TermInEndlessLine", SIGTERM, kNulBlock, true},
                                         LoadCase{"InterruptInEndlessLine", SIGINT, kNulBlock, true},
                                         LoadCase{"TermAmidEntries", SIGTERM, entryBlock(), true},
                                         LoadCase{"InterruptAmidEntries", SIGINT, entryBlock(), true},
                                         LoadCase{"TermWithOutputUnread", SIGTERM, entryBlock(), false},
                                         LoadCase{"InterruptWithOutputUnread", SIGINT, entryBlock(), false}),
                         RowName());

struct FailureCase {
    std::string name;
    std::string fault;  // the SDL call made to fail; empty: none
    int faultAfter;     // its calls that succeed first
    bool display;       // false: no DISPLAY nor WAYLAND_DISPLAY at all
    std::string input;
    int code;
    std::string output;  // all of standard output
    std::string error;   // the line on standard error that names the step and SDL's reason
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

const std::string kVideoInitFailed = "Ошибка инициализации видео\n";
const std::string kPictureUploadFailed = "Не создалась поверхность из текстуры\n";

class FailureExit : public testing::TestWithParam<FailureCase> {};

TEST_P(FailureExit, PrintsItsOneMessageAndReturnsItsCode) {
    const FailureCase& c = GetParam();
    std::unique_ptr<XServer> server;
    Launch launch;
    launch.fault = c.fault;
    launch.faultAfter = c.faultAfter;
    if (c.display) {
        server = std::make_unique<XServer>();
        launch.display = server->display();
    }
    Viewer viewer(launch);
    viewer.send(c.input);
    viewer.endInput();
    EXPECT_EQ(viewer.waitForExit(), c.code) << "stderr: " << viewer.errorOutput();
    EXPECT_EQ(viewer.takeRestOfOutput(), c.output);
    // SDL may add lines of its own (XDG_RUNTIME_DIR without a display); the viewer's is one whole line.
    EXPECT_NE(("\n" + viewer.errorOutput()).find("\n" + c.error + "\n"), std::string::npos)
        << "stderr: " << viewer.errorOutput();
}

// The reason the shim gives SDL for a failure it makes.
const std::string kInjected = "failure injected by sdl-fault";

INSTANTIATE_TEST_SUITE_P(
    Table, FailureExit,
    testing::Values(
        FailureCase{"VideoInit", "SDL_Init", 0, true, "", 1, kVideoInitFailed, "initialising video: " + kInjected},
        FailureCase{"Window", "SDL_CreateWindow", 0, true, "", 2, "SDL не создало окно\n",
                    "creating the window: " + kInjected},
        // The renderer is tried again with video started anew, and fails again.
        FailureCase{"Renderer", "SDL_CreateRenderer", 0, true, "", 3, "SDL не получила доступа к рендереру\n",
                    "creating the renderer: " + kInjected},
        FailureCase{"PictureTexture", "SDL_CreateTexture", 0, true, "", 4, "Все плохо с поверхностью :(\n",
                    "creating the picture's texture: " + kInjected},
        FailureCase{"FirstPicture", "SDL_LockTexture", 0, true, "", 5, kPictureUploadFailed,
                    "uploading the picture: " + kInjected},
        FailureCase{"SecondPicture", "SDL_LockTexture", 1, true, "1 2 3\n", 5,
                    statusAndPrompt({0, 0, 0}) + kPictureUploadFailed, "uploading the picture: " + kInjected},
        // SDL would fall back to a driver without a visible window; the viewer refuses it.
        FailureCase{"NoDisplayAtAll", "", 0, false, "1 2 3\n", 1, kVideoInitFailed,
                    "initialising video: no display, and SDL's offscreen driver shows no window unless "
                    "SDL_VIDEODRIVER names it"}),
    RowName());

struct DriverCase {
    std::string name;
    std::string videoDriver;  // SDL_VIDEODRIVER, with no display at all
};

void PrintTo(const DriverCase& c, std::ostream* out) { *out << c.name; }

class NamedDriver : public testing::TestWithParam<DriverCase> {};

// A driver without a visible window is the user's choice when SDL_VIDEODRIVER
// names it, in any case and anywhere in its list, as SDL reads it.
TEST_P(NamedDriver, IsUsedWithoutADisplay) {
    const DriverCase& c = GetParam();
    Launch launch;
    launch.videoDriver = c.videoDriver;
    Viewer viewer(launch);
    viewer.send("1 2 3\n");
    const std::string want = statusAndPrompt({0, 0, 0}) + statusAndPrompt({1, 2, 3});
    EXPECT_EQ(viewer.takeOutput(want.size()), want) << "stderr: " << viewer.errorOutput();
    // There is no window to close: the user ends such a viewer with a signal.
    kill(viewer.pid(), SIGTERM);
    expectEndedBy(viewer, SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(Table, NamedDriver,
                         testing::Values(DriverCase{"LowerCase", "offscreen"}, DriverCase{"MixedCase", "Offscreen"},
                                         DriverCase{"UpperCase", "OFFSCREEN"},
                                         DriverCase{"LastInAList", "x11,wayland,Offscreen"}),
                         RowName());

TEST(IdleWait, UsesNextToNoCpuOnceInputHasEnded) {
    auto session = startAtFirstPrompt();
    session->viewer.send("10 10 1\n");
    session->viewer.endInput();
    expectNextOutput(*session, statusAndPrompt({10, 10, 1}) + "\n");
    const pid_t pid = session->viewer.pid();
    const double before = cpuSeconds(pid);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double used = cpuSeconds(pid) - before;
    EXPECT_LT(used, 0.1) << "CPU seconds used in two seconds of waiting";
    RecordProperty("idle_cpu_ms_over_2s", std::to_string(static_cast<int>(used * 1000)));
    ASSERT_TRUE(session->viewer.running());
    expectShows(*session, {10, 10, 1});
    expectClosesCleanly(*session);
}

// SDL wakes its wait for events with a message to the window over a second
// display connection that it never synchronises, also when the wait ends on
// the close itself. Had the window gone before the server took that message,
// Xlib would end the viewer with 1 as SDL closes the connection. Here the
// message comes late, as on a loaded machine; without the viewer's pause it
// would come after the window had gone.
struct LateWakeUpCase {
    std::string name;
    std::string sentBefore;  // before the close; empty: the end of input
    std::string sentAfter;   // at once after the close
};

void PrintTo(const LateWakeUpCase& c, std::ostream* out) { *out << c.name; }

class CloseWithLateWakeUp : public testing::TestWithParam<LateWakeUpCase> {};

TEST_P(CloseWithLateWakeUp, EndsTheViewerCleanly) {
    constexpr std::chrono::milliseconds kLateBy{25};
    const LateWakeUpCase& c = GetParam();
    XServer server;
    LateWakeUpRelay relay(server, kLateBy);
    Launch launch;
    launch.display = relay.display();
    Viewer viewer(launch);
    const std::string first = statusAndPrompt({0, 0, 0});
    ASSERT_EQ(viewer.takeOutput(first.size()), first) << "stderr: " << viewer.errorOutput();
    const std::optional<WindowId> window = server.waitForViewerWindow(viewer.pid());
    ASSERT_TRUE(window.has_value());
    relay.watch(*window);
    if (c.sentBefore.empty()) {
        viewer.endInput();
        ASSERT_EQ(viewer.takeOutput(1), "\n");
    } else {
        viewer.send(c.sentBefore);
    }
    std::this_thread::sleep_for(kGrace);  // into SDL's wait, which the close then ends
    const int heldBeforeClose = relay.heldEvents();
    server.requestClose(*window);
    viewer.send(c.sentAfter);
    EXPECT_EQ(viewer.waitForExit(), 0) << "stderr: " << viewer.errorOutput();
    EXPECT_GT(relay.heldEvents(), heldBeforeClose) << "SDL sent no wake-up message for the close";
}

INSTANTIATE_TEST_SUITE_P(Table, CloseWithLateWakeUp,
                         testing::Values(LateWakeUpCase{"AtTheEndOfInput", "", ""},
                                         LateWakeUpCase{"AtThePromptWithTheEntryFinishedAtOnce", "1 2", " 3\n"}),
                         RowName());

// The test's Xvfb keeps no copy of a covered window (no backing store, and the
// window's background is None), so the picture comes back only if the viewer
// draws it again. The viewer is stopped while it is covered, to show that the
// uncovered pixels keep the cover's colour until it runs.
TEST(Exposure, PictureIsDrawnAgainAfterBeingCovered) {
    auto session = startAtFirstPrompt();
    session->viewer.send("10 10 1\n");
    session->viewer.endInput();
    expectNextOutput(*session, statusAndPrompt({10, 10, 1}) + "\n");
    const std::vector<std::uint8_t> greys = expectedGreys({10, 10, 1});
    ASSERT_EQ(greyMismatches(session->server.read(session->window), greys), "");

    const pid_t pid = session->viewer.pid();
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    const WindowId red = session->server.cover(session->window, 0xFF0000);
    session->server.uncover(red);
    const Picture lost = session->server.read(session->window);
    EXPECT_NE(greyMismatches(lost, greys), "") << "the server kept the picture itself; this test would prove nothing";
    ASSERT_EQ(kill(pid, SIGCONT), 0);

    expectComesToShow(*session, {10, 10, 1});
    EXPECT_EQ(session->viewer.pendingOutput(), "");
    expectClosesCleanly(*session);
}

struct LongLineCase {
    std::string name;
    std::string block;  // repeated to make a line of 100 MiB, without a line end
};

void PrintTo(const LongLineCase& c, std::ostream* out) { *out << c.name; }

std::string garbageBlock() {
    std::string block(65536, ' ');
    for (std::size_t k = 0; k < block.size(); ++k) {
        const auto byte = static_cast<char>((k * 131 + 7) % 256);
        block[k] = byte == '\n' ? 'x' : byte;
    }
    return block;
}

class LongLine : public testing::TestWithParam<LongLineCase> {};

TEST_P(LongLine, IsReadThroughInLittleMemoryAndRejectedOnce) {
    const LongLineCase& c = GetParam();
    constexpr std::size_t kLineBytes = 100u << 20;
    auto session = startAtFirstPrompt();
    const pid_t pid = session->viewer.pid();
    const long startKb = memoryKb(pid, "VmHWM");
    session->viewer.sendRepeated(c.block, kLineBytes / c.block.size());
    session->viewer.send("\n1 2 3\n");
    expectNextOutput(*session, std::string(kRejectedLine) + statusAndPrompt({0, 0, 0}) + statusAndPrompt({1, 2, 3}));
    expectShows(*session, {1, 2, 3});
    const long peakKb = memoryKb(pid, "VmHWM");
    RecordProperty("start_peak_kb", std::to_string(startKb));
    RecordProperty("end_peak_kb", std::to_string(peakKb));
    // A line kept in memory would add 100 MiB; a stdio buffer or two is all reading may take.
    EXPECT_LT(peakKb - startKb, 8 * 1024) << "peak resident kB went from " << startKb << " to " << peakKb;
    // The whole viewer peaks near 12 MiB; the address sanitizer's shadow memory makes that figure meaningless.
    if (!kSanitizedBuild) {
        EXPECT_LT(peakKb, 32 * 1024);
    }
    session->viewer.endInput();
    expectNextOutput(*session, "\n");
    expectClosesCleanly(*session);
}

INSTANTIATE_TEST_SUITE_P(Table, LongLine,
                         testing::Values(LongLineCase{"Digits", std::string(65536, '7')},
                                         LongLineCase{"Garbage", garbageBlock()}),
                         RowName());

}  // namespace
}  // namespace e2e
