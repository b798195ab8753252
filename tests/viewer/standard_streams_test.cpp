// Standard output's writes against a pipe that takes a part of each: every
// byte must come through, in order; and against a terminal whose output is
// stopped, which a bounded write must not wait for.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "viewer/standard_streams.h"

namespace {

// Standard output on a small pipe of the test's own, non-blocking so that a
// write takes what fits, drained by a thread until the test is done.
class CapturedOutput {
public:
    CapturedOutput() {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        fcntl(ends[1], F_SETPIPE_SZ, 4096);
        fcntl(ends[1], F_SETFL, O_NONBLOCK);
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        dup2(ends[1], STDOUT_FILENO);
        close(ends[1]);
        reader_ = std::thread([this, from = ends[0]] {
            char buffer[512];
            ssize_t got = 0;
            while ((got = ::read(from, buffer, sizeof buffer)) > 0) {
                taken_.append(buffer, static_cast<std::size_t>(got));
            }
            close(from);
        });
    }

    // Everything written, once standard output is given back.
    std::string finish() {
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        reader_.join();
        return taken_;
    }

private:
    int saved_ = -1;
    std::thread reader_;
    std::string taken_;
};

std::string manyLines() {
    std::string text;
    for (int k = 0; k < 2000; ++k) {
        text += " ax: " + std::to_string(k) + " ay: 1 e: 2\n";
    }
    return text;
}

TEST(StandardOutput, WriteOutputWritesEveryByteOfPartialWrites) {
    const std::string text = manyLines();
    CapturedOutput output;
    const int error = streams::writeOutput(text);
    const std::string taken = output.finish();
    EXPECT_EQ(error, 0);
    EXPECT_EQ(taken.size(), text.size());
    EXPECT_TRUE(taken == text) << "the bytes came out of order";
}

TEST(StandardOutput, WriteSomeOutputGoesOnWhereItStopped) {
    const std::string text = manyLines();
    CapturedOutput output;
    std::string_view left = text;
    int error = 0;
    while (!left.empty() && error == 0) {
        error = streams::writeSomeOutput(left, std::chrono::milliseconds(10));
    }
    const std::string taken = output.finish();
    EXPECT_EQ(error, 0);
    EXPECT_EQ(taken.size(), text.size());
    EXPECT_TRUE(taken == text) << "the bytes came out of order";
}

// Standard output on a pseudo-terminal of the test's own, raw so that its
// bytes come through as written, for the length of a test.
class TerminalOutput {
public:
    TerminalOutput() {
        terminal_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(terminal_, 0);
        EXPECT_EQ(grantpt(terminal_), 0);
        EXPECT_EQ(unlockpt(terminal_), 0);
        side_ = open(ptsname(terminal_), O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(side_, 0);
        termios mode{};
        tcgetattr(side_, &mode);
        cfmakeraw(&mode);
        tcsetattr(side_, TCSANOW, &mode);
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        dup2(side_, STDOUT_FILENO);
    }
    ~TerminalOutput() {
        tcflow(side_, TCOON);
        dup2(saved_, STDOUT_FILENO);
        for (const int fd : {saved_, side_, terminal_}) {
            close(fd);
        }
    }
    TerminalOutput(const TerminalOutput&) = delete;
    TerminalOutput& operator=(const TerminalOutput&) = delete;

    // As Ctrl+S and Ctrl+Q do.
    void stop() { tcflow(side_, TCOOFF); }
    void resume() { tcflow(side_, TCOON); }

    // What has come through, read until `count` bytes or nothing more comes.
    std::string take(std::size_t count) {
        std::string taken;
        char buffer[512];
        while (taken.size() < count) {
            pollfd ready{terminal_, POLLIN, 0};
            if (poll(&ready, 1, 1000) <= 0) {
                break;
            }
            const ssize_t got = ::read(terminal_, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            taken.append(buffer, static_cast<std::size_t>(got));
        }
        return taken;
    }

private:
    int terminal_ = -1;
    int side_ = -1;
    int saved_ = -1;
};

// Far beyond the 10 ms the write is given: a write that returns within it did not wait for the terminal.
constexpr std::chrono::seconds kStoppedWriteBound{5};

TEST(StandardOutput, WriteSomeOutputReturnsWhileATerminalIsStoppedAndGoesOnOnceResumed) {
    const std::string text = " ax: 1 ay: 1 e: 1\nNew ax, ay, e (spaced): ";
    TerminalOutput output;
    output.stop();
    std::string_view left = text;
    auto write = std::async(std::launch::async,
                            [&left] { return streams::writeSomeOutput(left, std::chrono::milliseconds(10)); });
    const bool returned = write.wait_for(kStoppedWriteBound) == std::future_status::ready;
    output.resume();
    EXPECT_TRUE(returned) << "the write waited for the stopped terminal";
    EXPECT_EQ(write.get(), 0);
    int error = 0;
    while (!left.empty() && error == 0) {
        error = streams::writeSomeOutput(left, std::chrono::milliseconds(10));
    }
    EXPECT_EQ(error, 0);
    EXPECT_EQ(output.take(text.size()), text);
}

}  // namespace
