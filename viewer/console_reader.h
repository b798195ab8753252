#pragma once
// Standard input read on a thread of its own, so that the main thread can wait
// in SDL's event queue for the window and the console at once: each read the
// main thread asks for is done there, and announced by an event when the main
// thread has gone to wait in that queue. Should the system refuse the thread,
// each read is done on the asking thread once the console has something.

#include <SDL.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

#include "viewer/small_thread.h"
#include "viewer/standard_streams.h"

// What the reader reads with and announces through; a test gives its own.
struct ConsoleParts {
    // One read of up to `size` bytes, waiting until there is something.
    std::function<streams::ReadResult(char* buffer, std::size_t size)> read;
    // True once a read would not wait, or after at most `patience` false.
    std::function<bool(std::chrono::milliseconds patience)> inputReady;
    // Posts kReadDoneEvent; false when the queue has no room for it now.
    std::function<bool()> announce;
};

// Standard input and SDL's event queue.
ConsoleParts systemConsole();

class ConsoleReader {
public:
    // The event that announces a finished read; the program posts no other event of its own.
    static constexpr Uint32 kReadDoneEvent = SDL_USEREVENT;
    // The most one read takes: an endless line comes in pieces of this size.
    static constexpr std::size_t kPieceBytes = 4096;

    // `threaded` false reads on the asking thread, as when the system refuses one.
    explicit ConsoleReader(ConsoleParts parts, bool threaded = true);
    ~ConsoleReader();
    ConsoleReader(const ConsoleReader&) = delete;
    ConsoleReader& operator=(const ConsoleReader&) = delete;

    // True while reads are done on the reading thread, and so can be announced.
    bool threaded() const { return thread_.started(); }
    // The system's error number when it refused the thread; 0 otherwise.
    int threadError() const { return threadError_; }

    // Asks for one read of standard input.
    void startRead();
    // Waits at most `patience` for the read asked for; true once it is done.
    bool waitFor(std::chrono::milliseconds patience);
    // Asks for kReadDoneEvent at the end of the read asked for; false, and no
    // event, if the read is already done or cannot be announced.
    bool announceWhenDone();
    // The bytes of the read asked for, waiting for it if it has not finished.
    // They stay valid until the next startRead.
    streams::ReadResult finishRead();
    const char* bytes() const { return buffer_.data(); }

private:
    static void serveReads(void* reader);
    void serveReads();
    void readNow();
    void announceReadDone();
    bool stopRequested();

    ConsoleParts parts_;
    std::array<char, kPieceBytes> buffer_{};
    streams::ReadResult result_{0, 0};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool readWanted_ = false;
    bool readDone_ = false;
    bool announceWanted_ = false;
    bool stopping_ = false;
    int threadError_ = 0;
    // Last, so that it is joined before the members it uses go.
    SmallThread thread_;
};
