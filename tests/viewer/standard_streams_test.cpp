// Standard output's writes against a pipe that takes a part of each: every
// byte must come through, in order.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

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

}  // namespace
