#include "viewer/console_reader.h"

#include <system_error>
#include <utility>

namespace {

// SDL's queue holds thousands of events and the program posts one at a time,
// so a full queue is a passing state: try again after a moment.
constexpr Uint32 kFullQueueRetryMs = 1;

}  // namespace

ConsoleReader::ConsoleReader() {
    try {
        thread_ = std::thread(&ConsoleReader::serveReads, this);
    } catch (const std::system_error&) {
        // thread_ stays empty: startRead reads on the asking thread.
    }
}

ConsoleReader::~ConsoleReader() {
    if (!thread_.joinable()) {
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void ConsoleReader::startRead() {
    if (!thread_.joinable()) {
        readNow();
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        readWanted_ = true;
        readDone_ = false;
    }
    changed_.notify_all();
}

bool ConsoleReader::waitFor(std::chrono::milliseconds patience) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, patience, [this] { return readDone_; });
}

bool ConsoleReader::announceWhenDone() {
    const std::lock_guard<std::mutex> lock(mutex_);
    announceWanted_ = !readDone_;
    return announceWanted_;
}

streams::ReadResult ConsoleReader::finishRead() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return readDone_; });
    return result_;
}

// The thread reads only when asked, so standard input is read exactly as far
// as the dialog needs, as a read on the main thread would.
void ConsoleReader::serveReads() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return readWanted_ || stopping_; });
        if (stopping_) {
            return;
        }
        readWanted_ = false;
        lock.unlock();
        readNow();
        lock.lock();
    }
}

void ConsoleReader::readNow() {
    const streams::ReadResult result = streams::readInput(buffer_.data(), buffer_.size());
    bool announce = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        result_ = result;
        readDone_ = true;
        announce = std::exchange(announceWanted_, false);
    }
    changed_.notify_all();
    if (announce) {
        announceReadDone();
    }
}

// Given up only when the reader is being stopped: the main thread then no
// longer waits for the event.
void ConsoleReader::announceReadDone() {
    SDL_Event event{};
    event.type = kReadDoneEvent;
    while (SDL_PushEvent(&event) < 0 && !stopRequested()) {
        SDL_Delay(kFullQueueRetryMs);
    }
}

bool ConsoleReader::stopRequested() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
}
