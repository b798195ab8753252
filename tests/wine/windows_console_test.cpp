// The Windows side of standard input and output, run in a console of its own
// (run-in-console): the console set up for the messages' UTF-8 bytes, and a
// failed read of standard input told from its end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "viewer/standard_streams.h"

namespace {

// Cyrillic in the DOS code page: a console left there shows the messages' UTF-8 bytes as other letters.
constexpr UINT kCyrillicDosCodePage = 866;

TEST(WindowsConsole, PreparedForTheMessagesBytes) {
    ASSERT_NE(GetConsoleOutputCP(), 0U) << "no console: run the test through run-in-console";
    ASSERT_NE(SetConsoleOutputCP(kCyrillicDosCodePage), FALSE);
    streams::prepareConsole();
    EXPECT_EQ(GetConsoleOutputCP(), static_cast<UINT>(CP_UTF8));
    // The mode each stream had, given back as it is set once more: binary, so that a line ends in \n alone.
    EXPECT_EQ(_setmode(_fileno(stdout), _O_BINARY), _O_BINARY) << "standard output";
    EXPECT_EQ(_setmode(_fileno(stderr), _O_BINARY), _O_BINARY) << "standard error";
}

// Standard input on `handle` for the length of a test; the previous one given back after.
class StandardInputOn {
public:
    explicit StandardInputOn(HANDLE handle) : saved_(_dup(0)) {
        const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY);
        EXPECT_GE(descriptor, 0);
        EXPECT_EQ(_dup2(descriptor, 0), 0);
        _close(descriptor);
        std::clearerr(stdin);
    }
    ~StandardInputOn() {
        _dup2(saved_, 0);
        _close(saved_);
        std::clearerr(stdin);
    }
    StandardInputOn(const StandardInputOn&) = delete;
    StandardInputOn& operator=(const StandardInputOn&) = delete;

private:
    int saved_;
};

struct Pipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
};

Pipe newPipe() {
    Pipe pipe;
    EXPECT_NE(CreatePipe(&pipe.read, &pipe.write, nullptr, 0), FALSE);
    return pipe;
}

// Every read until the end or an error, each as (bytes, error number).
std::vector<streams::ReadResult> readAll() {
    std::vector<streams::ReadResult> results;
    char buffer[16];
    for (;;) {
        const streams::ReadResult result = streams::readInput(buffer, sizeof buffer);
        results.push_back(result);
        if (result.bytes == 0) {
            return results;
        }
    }
}

TEST(WindowsStandardInput, ReadsBytesThenTheEnd) {
    Pipe pipe = newPipe();
    DWORD written = 0;
    ASSERT_NE(WriteFile(pipe.write, "7\n", 2, &written, nullptr), FALSE);
    CloseHandle(pipe.write);
    const StandardInputOn input(pipe.read);
    const std::vector<streams::ReadResult> results = readAll();
    ASSERT_EQ(results.size(), 3U);
    EXPECT_EQ(results[0].bytes, 1U);
    EXPECT_EQ(results[1].bytes, 1U);
    EXPECT_EQ(results[2].error, 0) << "the writer's close is the end of input, not an error";
}

// A pipe's write end cannot be read: the system's refusal is a read error,
// which the viewer reports on standard error and ends with exit code 6, where
// the end of input ends it with 0.
TEST(WindowsStandardInput, ReportsAFailedReadAsAnError) {
    Pipe pipe = newPipe();
    CloseHandle(pipe.read);
    const StandardInputOn input(pipe.write);
    const std::vector<streams::ReadResult> results = readAll();
    ASSERT_EQ(results.size(), 1U);
    EXPECT_NE(results[0].error, 0);
}

}  // namespace
