#include "viewer/console_reader.h"

#include <thread>
#include <utility>

namespace {

// SDL's queue holds thousands of events and the program posts one at a time,
// so a full queue is a passing state: try again after a moment.
constexpr std::chrono::milliseconds kFullQueueRetry{1};

bool pushReadDone() {
    SDL_Event event{};
    event.type = ConsoleReader::kReadDoneEvent;
    return SDL_PushEvent(&event) >= 0;
}

}  // namespace

ConsoleParts systemConsole() { return {streams::readInput, streams::inputReady, pushReadDone}; }

ConsoleReader::ConsoleReader(ConsoleParts parts, bool threaded) : parts_(std::move(parts)) {
    if (threaded) {
        threadError_ = thread_.start(&ConsoleReader::serveReads, this);
    }
}

ConsoleReader::~ConsoleReader() {
    if (!thread_.started()) {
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
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        readWanted_ = thread_.started();
        readDone_ = false;
    }
    changed_.notify_all();
}

bool ConsoleReader::waitFor(std::chrono::milliseconds patience) {
    if (!thread_.started()) {
        // Without the thread the read is done here once it would not wait.
        if (!readDone_ && parts_.inputReady(patience)) {
            readNow();
        }
        return readDone_;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, patience, [this] { return readDone_; });
}

bool ConsoleReader::announceWhenDone() {
    const std::lock_guard<std::mutex> lock(mutex_);
    announceWanted_ = thread_.started() && !readDone_;
    return announceWanted_;
}

streams::ReadResult ConsoleReader::finishRead() {
    if (!thread_.started()) {
        if (!readDone_) {
            readNow();
        }
        return result_;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return readDone_; });
    return result_;
}

void ConsoleReader::serveReads(void* reader) { static_cast<ConsoleReader*>(reader)->serveReads(); }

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
    const streams::ReadResult result = parts_.read(buffer_.data(), buffer_.size());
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
    while (!parts_.announce() && !stopRequested()) {
        std::this_thread::sleep_for(kFullQueueRetry);
    }
}

bool ConsoleReader::stopRequested() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
}
