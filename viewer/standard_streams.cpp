#include "viewer/standard_streams.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#define PERLIN_POSIX_STREAMS 1
#elif defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace streams {

#if defined(PERLIN_POSIX_STREAMS)

namespace {

bool isClosed(int fd) { return fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

// How long to sleep instead where poll cannot wait on the stream: short
// enough for typing, long enough not to spin.
constexpr std::chrono::milliseconds kPollFallbackSleep{10};

// Returns once `fd` is ready for `events` or has failed; the read or write
// that follows tells which. macOS's poll cannot wait on a device (a terminal
// left non-blocking) and answers POLLNVAL at once: a short sleep stands in.
void waitUntilReady(int fd, short events) {
    pollfd stream{fd, events, 0};
    int ready = 0;
    while ((ready = poll(&stream, 1, -1)) < 0 && errno == EINTR) {
    }
    if (ready < 0 || (stream.revents & POLLNVAL) != 0) {
        std::this_thread::sleep_for(kPollFallbackSleep);
    }
}

bool mustWait(int error) { return error == EINTR || error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

void prepareConsole() {}

void openClosedStandardStreams() {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        // open takes the lowest free descriptor, which is this one, as the lower ones are open by now.
        if (isClosed(fd) && open("/dev/null", O_RDWR) < 0) {
            return;
        }
    }
}

ReadResult readInput(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, buffer, size);
        if (got >= 0) {
            return {static_cast<std::size_t>(got), 0};
        }
        if (!mustWait(errno)) {
            return {0, errno};
        }
        waitUntilReady(STDIN_FILENO, POLLIN);
    }
}

bool inputReady(std::chrono::milliseconds patience) {
    pollfd stream{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&stream, 1, static_cast<int>(patience.count()));
    // An interruption only ends the wait early; a failed poll leaves the read to report.
    return ready > 0 || (ready < 0 && errno != EINTR);
}

bool inputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

int fileOpeningError(int count) {
    int opened[2] = {-1, -1};
    int error = 0;
    for (int k = 0; k < count && k < 2 && error == 0; ++k) {
        opened[k] = open("/dev/null", O_RDONLY | O_CLOEXEC);
        error = opened[k] < 0 ? errno : 0;
    }
    for (const int fd : opened) {
        if (fd >= 0) {
            close(fd);
        }
    }
    return error;
}

// A pipe polls writable only with a whole page of it free, though a write
// may still go in, and a terminal's output stops with Ctrl+S; so the waits of
// both are bounded through a description of their own, opened non-blocking
// (Linux's /proc), which leaves the flags of the standard output others (a
// shell) share alone, and never made the controlling terminal. -1 where there
// is none.
int nonBlockingOutput() {
    struct stat output {};
    if (fstat(STDOUT_FILENO, &output) != 0 || !(S_ISFIFO(output.st_mode) || isatty(STDOUT_FILENO) == 1)) {
        return -1;
    }
    return open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

int writeSomeOutput(std::string_view& bytes, std::chrono::milliseconds patience) {
    // Opened for each call, so that no descriptor of standard output outlives it.
    const int output = nonBlockingOutput();
    if (output < 0) {
        const int error = writeOutput(bytes);
        bytes = error == 0 ? std::string_view() : bytes;
        return error;
    }
    int error = 0;
    const ssize_t written = write(output, bytes.data(), bytes.size());
    if (written >= 0) {
        bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (mustWait(errno)) {
        pollfd stream{output, POLLOUT, 0};
        poll(&stream, 1, static_cast<int>(patience.count()));
    } else {
        error = errno;
    }
    close(output);
    return error;
}

int writeOutput(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (!mustWait(errno)) {
            return errno;
        }
        waitUntilReady(STDOUT_FILENO, POLLOUT);
    }
    return 0;
}

#else

#if defined(_WIN32)
namespace {

// Ctrl+C and Ctrl+Break end the program as they end a console program that
// keeps the system's default, with STATUS_CONTROL_C_EXIT, so that a loop of
// commands stops; whatever a library set up meanwhile leaves that alone.
BOOL WINAPI endOnInterrupt(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    }
    return FALSE;
}

}  // namespace

// Standard input stays in text mode: a console's Ctrl+Z ends the input there,
// and the reader takes the \r of a line end as white space.
void prepareConsole() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCtrlHandler(endOnInterrupt, TRUE);
}
#else
void prepareConsole() {}
#endif

// Other systems keep their standard streams open and blocking; stdio reads one
// byte at a time so that a console's line is taken as soon as it is typed.
void openClosedStandardStreams() {}

ReadResult readInput(char* buffer, std::size_t size) {
    if (size == 0) {
        return {0, 0};
    }
    errno = 0;
    const int c = std::fgetc(stdin);
    if (c != EOF) {
        buffer[0] = static_cast<char>(c);
        return {1, 0};
    }
    return {0, std::ferror(stdin) != 0 ? (errno != 0 ? errno : EIO) : 0};
}

bool inputReady(std::chrono::milliseconds /*patience*/) { return true; }

// Without a way to tell, input is taken as not echoed: its answers keep to the
// lines the program itself writes.
bool inputIsTerminal() { return false; }

// Other systems have no small limit on open files to run into.
int fileOpeningError(int /*count*/) { return 0; }

int writeSomeOutput(std::string_view& bytes, std::chrono::milliseconds /*patience*/) {
    const int error = writeOutput(bytes);
    if (error == 0) {
        bytes = {};
    }
    return error;
}

int writeOutput(std::string_view bytes) {
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
        return errno != 0 ? errno : EIO;
    }
    return 0;
}

#endif

void reportError(const char* stream, int error) { std::fprintf(stderr, "%s: %s\n", stream, std::strerror(error)); }

}  // namespace streams
