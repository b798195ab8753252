// The window while the prompt waits: it answers the window manager's ping,
// shows its picture again when uncovered, sleeps, survives a real window
// manager's close, and ends at once when the display or the window goes away.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "tests/e2e/viewer_session.h"

namespace e2e {
namespace {

// What the issue asks of a live window: an answer, or the picture back, within a second.
constexpr std::chrono::milliseconds kLiveWithin{1000};
// Window managers mark a window that has not answered after 3 to 6 s.
constexpr std::chrono::seconds kNotRespondingAfter{8};
constexpr int kPingsPerCase = 10;

// The moments at which the viewer waits on the console with its window up.
enum class Waiting { AtFirstPrompt, AtPromptAfterEntry, EntryHalfTyped, AfterEndOfInput };

std::unique_ptr<Session> startWaiting(Waiting waiting) {
    auto session = startAtFirstPrompt();
    if (waiting == Waiting::AtFirstPrompt) {
        return session;
    }
    session->viewer.send("10 10 1\n");
    expectNextOutput(*session, statusAndPrompt({10, 10, 1}));
    if (waiting == Waiting::EntryHalfTyped) {
        session->viewer.send("1 2");
    }
    if (waiting == Waiting::AfterEndOfInput) {
        session->viewer.endInput();
        expectNextOutput(*session, "\n");
    }
    return session;
}

// For the first tenth of a second after the prompt the viewer serves its
// window between short waits for a quick answer; a window that is served only
// then would pass a test done in that time. This lets that time pass first. A
// machine slow enough to stretch it can only make a test weaker, never fail it.
void waitPastTheQuickAnswer() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

Entry shownWhile(Waiting waiting) { return waiting == Waiting::AtFirstPrompt ? Entry{0, 0, 0} : Entry{10, 10, 1}; }

// A second client on the viewer's display, doing what a window manager or
// another program does to the window.
class Client {
public:
    explicit Client(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
        if (display_ == nullptr) {
            throw std::runtime_error("cannot connect to " + display);
        }
    }
    ~Client() { XCloseDisplay(display_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    // Sends _NET_WM_PING as a window manager does and waits for the answer,
    // which comes back to the root window. With no window manager running,
    // this client may select the root's redirect to see it.
    bool pingAnswered(WindowId window, long stamp) {
        const Window root = DefaultRootWindow(display_);
        XSelectInput(display_, root, SubstructureNotifyMask | SubstructureRedirectMask);
        XEvent ping{};
        ping.xclient.type = ClientMessage;
        ping.xclient.window = window;
        ping.xclient.message_type = atom("WM_PROTOCOLS");
        ping.xclient.format = 32;
        ping.xclient.data.l[0] = static_cast<long>(atom("_NET_WM_PING"));
        ping.xclient.data.l[1] = stamp;
        ping.xclient.data.l[2] = static_cast<long>(window);
        XSendEvent(display_, window, False, NoEventMask, &ping);
        XFlush(display_);
        const auto deadline = Clock::now() + kLiveWithin;
        while (Clock::now() < deadline) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == ClientMessage && event.xclient.window == root &&
                    static_cast<Atom>(event.xclient.data.l[0]) == atom("_NET_WM_PING") &&
                    event.xclient.data.l[1] == stamp && static_cast<WindowId>(event.xclient.data.l[2]) == window) {
                    return true;
                }
            }
            pollfd connection{ConnectionNumber(display_), POLLIN, 0};
            poll(&connection, 1, 10);
        }
        return false;
    }

    // What `wmctrl -c` does: asks the window manager to close the window.
    void askWindowManagerToClose(WindowId window) {
        XEvent request{};
        request.xclient.type = ClientMessage;
        request.xclient.window = window;
        request.xclient.message_type = atom("_NET_CLOSE_WINDOW");
        request.xclient.format = 32;
        request.xclient.data.l[0] = CurrentTime;
        request.xclient.data.l[1] = 2;  // a request from a pager, as wmctrl sends it
        XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureNotifyMask | SubstructureRedirectMask,
                   &request);
        XSync(display_, False);
    }

    // A text property of a window, empty when it has none.
    std::string text(WindowId window, const char* property) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::string value;
        if (XGetWindowProperty(display_, window, atom(property), 0, 1024, False, AnyPropertyType, &type, &format,
                               &count, &after, &data) == Success &&
            data != nullptr && format == 8) {
            value.assign(reinterpret_cast<const char*>(data), count);
        }
        if (data != nullptr) {
            XFree(data);
        }
        return value;
    }

    // The windows the window manager manages (_NET_CLIENT_LIST), in order.
    std::vector<WindowId> managedWindows() {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::vector<WindowId> windows;
        if (XGetWindowProperty(display_, DefaultRootWindow(display_), atom("_NET_CLIENT_LIST"), 0, 1024, False,
                               XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
            data != nullptr && format == 32) {
            const auto* ids = reinterpret_cast<const unsigned long*>(data);  // Xlib returns 32-bit items as longs
            windows.assign(ids, ids + count);
        }
        if (data != nullptr) {
            XFree(data);
        }
        return windows;
    }

    // What xkill does: the server closes the connection of the window's owner.
    void killOwnerOf(WindowId window) {
        XKillClient(display_, window);
        XSync(display_, False);
    }

    void destroy(WindowId window) {
        XDestroyWindow(display_, window);
        XSync(display_, False);
    }

private:
    Display* display_;
};

struct WaitingCase {
    std::string name;
    Waiting waiting;
};

void PrintTo(const WaitingCase& c, std::ostream* out) { *out << c.name; }

const auto kWaitingCases = testing::Values(WaitingCase{"AtFirstPrompt", Waiting::AtFirstPrompt},
                                           WaitingCase{"AtPromptAfterEntry", Waiting::AtPromptAfterEntry},
                                           WaitingCase{"EntryHalfTyped", Waiting::EntryHalfTyped},
                                           WaitingCase{"AfterEndOfInput", Waiting::AfterEndOfInput});

class LiveWindow : public testing::TestWithParam<WaitingCase> {};

TEST_P(LiveWindow, AnswersEveryPingWithinASecond) {
    auto session = startWaiting(GetParam().waiting);
    waitPastTheQuickAnswer();
    Client client(session->server.display());
    int answered = 0;
    for (long stamp = 1; stamp <= kPingsPerCase; ++stamp) {
        answered += client.pingAnswered(session->window, stamp) ? 1 : 0;
    }
    EXPECT_EQ(answered, kPingsPerCase) << "pings answered within " << kLiveWithin.count() << " ms";
    EXPECT_EQ(session->viewer.pendingOutput(), "");
    ASSERT_TRUE(session->viewer.running());
}

// As in the exposure test after the end of input, the viewer is stopped while
// it is covered, to show that the server itself keeps nothing of the picture.
TEST_P(LiveWindow, ShowsThePictureAgainWithinASecondOfBeingUncovered) {
    const Waiting waiting = GetParam().waiting;
    auto session = startWaiting(waiting);
    const std::vector<std::uint8_t> greys = expectedGreys(shownWhile(waiting));
    ASSERT_EQ(greyMismatches(session->server.read(session->window), greys), "");
    waitPastTheQuickAnswer();

    const pid_t pid = session->viewer.pid();
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    session->server.uncover(session->server.cover(session->window, 0xFF0000));
    EXPECT_NE(greyMismatches(session->server.read(session->window), greys), "")
        << "the server kept the picture itself; this test would prove nothing";
    ASSERT_EQ(kill(pid, SIGCONT), 0);

    std::string mismatches;
    const auto deadline = Clock::now() + kLiveWithin;
    do {
        mismatches = greyMismatches(session->server.read(session->window), greys);
    } while (!mismatches.empty() && Clock::now() < deadline);
    EXPECT_EQ(mismatches, "") << "one second after the window was uncovered";
    EXPECT_EQ(session->viewer.pendingOutput(), "");
}

TEST_P(LiveWindow, SleepsWhileItWaits) {
    auto session = startWaiting(GetParam().waiting);
    const pid_t pid = session->viewer.pid();
    const double before = cpuSeconds(pid);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double used = cpuSeconds(pid) - before;
    EXPECT_LT(used, 0.1) << "CPU seconds used in two seconds of waiting";
    RecordProperty("cpu_ms_over_2s", std::to_string(static_cast<int>(used * 1000)));
    ASSERT_TRUE(session->viewer.running());
}

INSTANTIATE_TEST_SUITE_P(Table, LiveWindow, kWaitingCases, RowName());

int pingsAnswered(Session& session) {
    Client client(session.server.display());
    int answered = 0;
    for (long stamp = 1; stamp <= kPingsPerCase; ++stamp) {
        answered += client.pingAnswered(session.window, stamp) ? 1 : 0;
    }
    return answered;
}

// Every thread refused, as under RLIMIT_NPROC: standard input is then read on
// the main thread between short waits, and the window still served.
TEST(ThreadRefused, SaysWhatItCostsAndStillServesTheWindow) {
    Launch launch;
    launch.fault = "pthread_create";
    auto session = startAtFirstPrompt(launch);
    waitPastTheQuickAnswer();
    EXPECT_EQ(pingsAnswered(*session), kPingsPerCase) << "pings answered within " << kLiveWithin.count() << " ms";
    session->viewer.send("10 10 1\n");
    expectNextOutput(*session, statusAndPrompt({10, 10, 1}));
    expectShows(*session, {10, 10, 1});
    waitPastTheQuickAnswer();
    EXPECT_EQ(pingsAnswered(*session), kPingsPerCase) << "at the prompt after an entry";
    session->viewer.endInput();
    expectNextOutput(*session, "\n");
    expectClosesCleanly(*session);
    EXPECT_EQ(session->viewer.errorOutput(),
              "starting the console's thread: Resource temporarily unavailable; the program wakes every 10 ms to "
              "serve the window\n");
}

// A line that never ends (`< /dev/zero`) is read in pieces, the window served
// between them: pings are answered, and a close acts inside the line.
TEST(EndlessLine, ServesTheWindowAndEndsAtAClose) {
    Launch launch;
    launch.inputFile = "/dev/zero";
    auto session = startAtFirstPrompt(launch);
    expectNextOutput(*session, std::string(kRejectedLine) + statusAndPrompt({0, 0, 0}));
    EXPECT_EQ(pingsAnswered(*session), kPingsPerCase) << "pings answered within " << kLiveWithin.count() << " ms";
    expectClosesCleanly(*session);
}

// openbox, started beside a viewer that waits at the prompt: it takes over
// the window, and the close it is asked for comes with its ping.
class WindowManager {
public:
    explicit WindowManager(const std::string& display) {
        pid_ = fork();
        if (pid_ == 0) {
            const int quiet = open("/dev/null", O_RDWR);
            dup2(quiet, 0);
            dup2(quiet, 1);
            dup2(quiet, 2);
            setenv("DISPLAY", display.c_str(), 1);
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~WindowManager() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

private:
    pid_t pid_ = -1;
};

bool waitUntilManaged(Client& client, WindowId window) {
    const auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
        for (const WindowId managed : client.managedWindows()) {
            if (managed == window) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(UnderAWindowManager, CloseAtThePromptBringsNoNotRespondingMarkAndActsAfterTheEntry) {
    auto session = startWaiting(Waiting::AtPromptAfterEntry);
    Client client(session->server.display());
    const WindowManager openbox(session->server.display());
    ASSERT_TRUE(waitUntilManaged(client, session->window)) << "openbox did not take the window over";

    client.askWindowManagerToClose(session->window);
    std::this_thread::sleep_for(kNotRespondingAfter);
    // openbox marks a window that does not answer in its visible name and opens a dialog window of its own.
    EXPECT_EQ(client.text(session->window, "_NET_WM_VISIBLE_NAME").find("Not Responding"), std::string::npos)
        << client.text(session->window, "_NET_WM_VISIBLE_NAME");
    EXPECT_EQ(client.managedWindows(), std::vector<WindowId>{session->window});
    ASSERT_TRUE(session->viewer.running()) << "the close must wait for the entry";

    session->viewer.send("1 2 3\n");
    EXPECT_EQ(session->viewer.waitForExit(), 0) << "stderr: " << session->viewer.errorOutput();
    EXPECT_EQ(session->viewer.takeRestOfOutput(), "") << "the entry after the close must not be drawn";
}

// An Xvfb the test may kill. The harness's server keeps a connection of the
// test's own, which Xlib would end the test for losing.
class KillableServer {
public:
    KillableServer() {
        int ends[2];
        if (pipe(ends) != 0) {
            throw std::runtime_error("pipe");
        }
        pid_ = fork();
        if (pid_ == 0) {
            const int quiet = open("/dev/null", O_RDWR);
            dup2(quiet, 0);
            dup2(quiet, 1);
            dup2(quiet, 2);
            const std::string fd = std::to_string(ends[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ends[1]);
        std::string number;
        char c = 0;
        pollfd ready{ends[0], POLLIN, 0};
        while (poll(&ready, 1, static_cast<int>(kPatience.count())) > 0 && ::read(ends[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(ends[0]);
        if (c != '\n') {
            kill();
            throw std::runtime_error("Xvfb did not report a display");
        }
        display_ = ":" + number;
    }
    ~KillableServer() { kill(); }
    KillableServer(const KillableServer&) = delete;
    KillableServer& operator=(const KillableServer&) = delete;

    const std::string& display() const { return display_; }

    void kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Long enough for a viewer that waits for nothing but its next entry to show
// that it noticed; far shorter than the patience of a test that waits for it.
constexpr std::chrono::seconds kNoticedWithin{5};

struct LostDisplayCase {
    std::string name;
    Waiting waiting;
};

void PrintTo(const LostDisplayCase& c, std::ostream* out) { *out << c.name; }

class LostDisplay : public testing::TestWithParam<LostDisplayCase> {};

// Xlib words its line by the error the call that met the break left: a broken
// pipe gives the first, a read that found nothing more ("try again") the second.
bool namesTheLostConnection(const std::string& errors) {
    return errors.find("X connection to") != std::string::npos ||
           errors.find("XIO:  fatal IO error") != std::string::npos;
}

// Xlib ends a program whose display connection breaks, with 1 and one line of its own.
void expectEndedByTheLostConnection(Viewer& viewer) {
    EXPECT_EQ(viewer.waitForExit(kNoticedWithin), 1) << "stderr: " << viewer.errorOutput();
    EXPECT_EQ(viewer.takeRestOfOutput(), "");
    // Read once standard output has closed, by when standard error has been drained too.
    EXPECT_TRUE(namesTheLostConnection(viewer.errorOutput())) << "stderr: " << viewer.errorOutput();
}

TEST_P(LostDisplay, ServerKilledIsNoticedAtOnce) {
    KillableServer server;
    Launch launch;
    launch.display = server.display();
    Viewer viewer(launch);
    const std::string first = statusAndPrompt({0, 0, 0});
    ASSERT_EQ(viewer.takeOutput(first.size()), first) << "stderr: " << viewer.errorOutput();
    if (GetParam().waiting == Waiting::EntryHalfTyped) {
        viewer.send("1 2");
    }
    if (GetParam().waiting == Waiting::AfterEndOfInput) {
        viewer.endInput();
        ASSERT_EQ(viewer.takeOutput(1), "\n");
    }
    server.kill();
    expectEndedByTheLostConnection(viewer);
}

// True once the viewer's main thread sits in a write to standard output, a
// blocking one, or in the wait for room there that stands in for it: what the
// kernel shows in /proc/<pid>/syscall, the call's number and its first argument.
// The pipe must be full too: the viewer polls its display at the prompt.
bool waitUntilBlockedWritingOutput(Viewer& viewer) {
    const pid_t pid = viewer.pid();
    const std::size_t full = kUnreadPipeBytes - statusAndPrompt({1, 1, 1}).size();
    const std::string blockingWrite = std::to_string(SYS_write) + " 0x1 ";
#if defined(SYS_poll)
    const std::string pollForRoom = std::to_string(SYS_poll) + " ";
#else
    const std::string pollForRoom = std::to_string(SYS_ppoll) + " ";
#endif
    const auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
        std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
        std::string call;
        std::getline(file, call);
        const bool waits = call.rfind(blockingWrite, 0) == 0 || call.rfind(pollForRoom, 0) == 0;
        if (waits && viewer.unreadOutputBytes() > full) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Nobody reads standard output and the viewer's write waits for room there:
// the display's loss is noticed all the same.
TEST(LostDisplayWithOutputFull, ServerKilledIsNoticedAtOnce) {
    KillableServer server;
    Launch launch;
    launch.display = server.display();
    Viewer viewer(launch);
    const std::string first = statusAndPrompt({0, 0, 0});
    ASSERT_EQ(viewer.takeOutput(first.size()), first) << "stderr: " << viewer.errorOutput();
    viewer.stopReadingOutput();
    viewer.keepFeeding("1 1 1\n");
    ASSERT_TRUE(waitUntilBlockedWritingOutput(viewer)) << "the viewer's write never waited";
    server.kill();
    EXPECT_EQ(viewer.waitForExit(kNoticedWithin), 1) << "stderr: " << viewer.errorOutput();
}

// Ctrl+S, with which a user stops a terminal's output (XOFF).
constexpr char kStopOutput = '\x13';

// The main thread's system call as /proc/<pid>/syscall shows it: its number,
// then its arguments in hexadecimal.
std::vector<std::string> systemCallOf(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    std::vector<std::string> fields;
    std::string field;
    while (file >> field) {
        fields.push_back(field);
    }
    return fields;
}

// A write to standard output, or a wait for room there that stands in for
// it: a poll with a bound, where the wait for the window's events has none.
bool waitsToWriteOutput(const std::vector<std::string>& call) {
    if (call.size() < 4) {
        return false;
    }
    if (call[0] == std::to_string(SYS_write)) {
        return call[1] == "0x1";
    }
    const auto bound = std::stoull(call[3], nullptr, 16);
#if defined(SYS_poll)
    return call[0] == std::to_string(SYS_poll) && static_cast<std::int32_t>(bound & 0xFFFFFFFFU) != -1;
#else
    return call[0] == std::to_string(SYS_ppoll) && bound != 0;
#endif
}

// True once the viewer has read all that was typed and waits to write its answer.
bool waitUntilBlockedWritingToTerminal(Viewer& viewer) {
    const auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
        if (viewer.unreadTerminalInputBytes() == 0 && waitsToWriteOutput(systemCallOf(viewer.pid()))) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The terminal's output stopped with Ctrl+S, and the viewer's write of the
// next status line waits: the display's loss is noticed all the same.
TEST(LostDisplayWithTerminalStopped, ServerKilledIsNoticedAtOnce) {
    KillableServer server;
    Launch launch;
    launch.display = server.display();
    launch.onTerminal = true;
    Viewer viewer(launch);
    const std::string first = viewer.takeOutputThrough(kPrompt);
    ASSERT_NE(first.find(kPrompt), std::string::npos) << "printed: " << first << "; stderr: " << viewer.errorOutput();
    viewer.send(std::string(1, kStopOutput) + "1 1 1\n");
    ASSERT_TRUE(waitUntilBlockedWritingToTerminal(viewer)) << "the viewer's write never waited";
    server.kill();
    EXPECT_EQ(viewer.waitForExit(kNoticedWithin), 1) << "stderr: " << viewer.errorOutput();
}

TEST_P(LostDisplay, WindowKilledIsNoticedAtOnce) {
    auto session = startWaiting(GetParam().waiting);
    Client(session->server.display()).killOwnerOf(session->window);
    expectEndedByTheLostConnection(session->viewer);
}

INSTANTIATE_TEST_SUITE_P(Table, LostDisplay,
                         testing::Values(LostDisplayCase{"AtFirstPrompt", Waiting::AtFirstPrompt},
                                         LostDisplayCase{"EntryHalfTyped", Waiting::EntryHalfTyped},
                                         LostDisplayCase{"AfterEndOfInput", Waiting::AfterEndOfInput}),
                         RowName());

// SDL has no say over what Xlib does with the X error that follows; the
// program ends with 1 and Xlib's report of the failed request.
TEST(DestroyedWindow, EndsTheViewerAtOnceWithOne) {
    auto session = startWaiting(Waiting::AtPromptAfterEntry);
    Client(session->server.display()).destroy(session->window);
    EXPECT_EQ(session->viewer.waitForExit(kNoticedWithin), 1) << "stderr: " << session->viewer.errorOutput();
    EXPECT_EQ(session->viewer.takeRestOfOutput(), "");
    EXPECT_NE(session->viewer.errorOutput().find("BadWindow"), std::string::npos)
        << "stderr: " << session->viewer.errorOutput();
}

}  // namespace
}  // namespace e2e
