#pragma once
// Standard input read on a thread of its own, so that the main thread can wait
// in SDL's event queue for the window and the console at once: each read the
// main thread asks for is done there, and announced by an event when the main
// thread has gone to wait in that queue.

#include <SDL.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include "viewer/standard_streams.h"

class ConsoleReader {
public:
    // The event that announces a finished read; the program posts no other event of its own.
    static constexpr Uint32 kReadDoneEvent = SDL_USEREVENT;

    // Should the system refuse a thread, each read is done at once on the
    // asking thread, and the window waits while it reads.
    ConsoleReader();
    ~ConsoleReader();
    ConsoleReader(const ConsoleReader&) = delete;
    ConsoleReader& operator=(const ConsoleReader&) = delete;

    // Asks for one read of standard input.
    void startRead();
    // Waits at most `patience` for the read asked for; true once it is done.
    bool waitFor(std::chrono::milliseconds patience);
    // Asks for kReadDoneEvent at the end of the read asked for; false, and no
    // event, if the read is already done.
    bool announceWhenDone();
    // The bytes of the read asked for, waiting for it if it has not finished.
    // They stay valid until the next startRead.
    streams::ReadResult finishRead();
    const char* bytes() const { return buffer_.data(); }

private:
    void serveReads();
    void readNow();
    void announceReadDone();
    bool stopRequested();

    std::array<char, 4096> buffer_{};
    streams::ReadResult result_{0, 0};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool readWanted_ = false;
    bool readDone_ = false;
    bool announceWanted_ = false;
    bool stopping_ = false;
    std::thread thread_;
};
