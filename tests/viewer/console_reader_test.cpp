// The reading thread with a read that the test lets finish when it chooses,
// and the reader without a thread, as when the system refuses one.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "viewer/console_reader.h"
#include "viewer/small_thread.h"

namespace {

// A bound on a wait for something that must come; a passing test never nears it.
constexpr std::chrono::milliseconds kPatience{30000};

// A read of `bytes` that waits until the test opens it, counting its calls
// and noting the thread it ran on.
class GatedRead {
public:
    explicit GatedRead(std::string bytes) : bytes_(std::move(bytes)) {}

    // The call is counted before the wait, so calls() includes a read still held at the gate.
    // Waiting releases the mutex, which is what lets open(), calls() and reader() get in
    // meanwhile.
    streams::ReadResult operator()(char* buffer, std::size_t size) {
        std::unique_lock<std::mutex> lock(mutex_);
        ++calls_;
        reader_ = std::this_thread::get_id();
        opened_.wait(lock, [this] { return open_; });
        // A buffer smaller than the bytes gets only their beginning. Nothing is used up: the next
        // call gives the same bytes from the start.
        const std::size_t count = bytes_.size() < size ? bytes_.size() : size;
        std::memcpy(buffer, bytes_.data(), count);
        return {count, 0};
    }

    void open() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

    int calls() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

    std::thread::id reader() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return reader_;
    }

private:
    std::string bytes_;
    std::mutex mutex_;
    std::condition_variable opened_;
    // Never set back to false, so once opened, later reads return without waiting.
    bool open_ = false;
    int calls_ = 0;
    std::thread::id reader_;
};

// Counts announcements; the first `refusals` find the queue full.
struct Announcements {
    std::mutex mutex;
    std::condition_variable made;
    // The tests read this without the mutex, which holds only because they do so after the reader
    // is destroyed, or with a reader that has no thread.
    int tries = 0;
    int refusals = 0;

    bool announce() {
        bool posted = false;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            // With refusals = 2, tries 1 and 2 return false and try 3 returns true.
            posted = ++tries > refusals;
        }
        made.notify_all();
        return posted;
    }

    // True once one announcement has found room.
    bool waitUntilPosted() {
        std::unique_lock<std::mutex> lock(mutex);
        // The condition is checked before sleeping, so an announcement made before this call still
        // counts.
        return made.wait_for(lock, kPatience, [this] { return tries > refusals; });
    }
};

// The callables hold references to `read` and `announcements`, so both must outlive the reader;
// each test declares them before it.
ConsoleParts partsOf(GatedRead& read, Announcements& announcements, bool ready = true) {
    return {[&read](char* buffer, std::size_t size) { return read(buffer, size); },
            [ready](std::chrono::milliseconds /*patience*/) { return ready; },
            [&announcements] { return announcements.announce(); }};
}

// The length comes from the result, so finishRead() has to come first; as an argument of this
// call, it does.
std::string bytesOf(const ConsoleReader& reader, const streams::ReadResult& result) {
    return {reader.bytes(), result.bytes};
}

TEST(ConsoleReader, AnnouncesAReadThatFinishesAfterItIsHandedOff) {
    GatedRead read("7 8 9\n");
    Announcements announcements;
    {
        ConsoleReader reader(partsOf(read, announcements));
        ASSERT_TRUE(reader.threaded());
        reader.startRead();
        EXPECT_TRUE(reader.announceWhenDone()) << "the read is held open: it cannot be done";
        // Opened only after announceWhenDone(): opened earlier, the read could already be done and
        // the expectation above would depend on timing.
        read.open();
        const streams::ReadResult result = reader.finishRead();
        EXPECT_EQ(bytesOf(reader, result), "7 8 9\n");
        EXPECT_EQ(result.error, 0);
    }  // joined: any announcement has been made
    EXPECT_EQ(announcements.tries, 1);
    EXPECT_NE(read.reader(), std::this_thread::get_id());
}

TEST(ConsoleReader, AnnouncesNothingForAReadAlreadyDone) {
    GatedRead read("1\n");
    read.open();
    Announcements announcements;
    {
        ConsoleReader reader(partsOf(read, announcements));
        reader.startRead();
        // Makes sure the read is done before announceWhenDone() is asked, so that its false answer
        // does not depend on how fast the thread runs.
        ASSERT_TRUE(reader.waitFor(kPatience));
        EXPECT_FALSE(reader.announceWhenDone());
        EXPECT_EQ(bytesOf(reader, reader.finishRead()), "1\n");
    }
    EXPECT_EQ(announcements.tries, 0);
}

TEST(ConsoleReader, TriesAgainWhileTheQueueIsFull) {
    GatedRead read("1\n");
    Announcements announcements;
    announcements.refusals = 2;
    {
        ConsoleReader reader(partsOf(read, announcements));
        reader.startRead();
        ASSERT_TRUE(reader.announceWhenDone());
        read.open();
        reader.finishRead();
        // The reader gives up on a full queue only when it is being stopped.
        EXPECT_TRUE(announcements.waitUntilPosted());
    }
    // Two refusals and the one that found room.
    EXPECT_EQ(announcements.tries, 3);
}

TEST(ConsoleReader, ReadsOnlyWhenAsked) {
    GatedRead read("1\n");
    read.open();
    Announcements announcements;
    {
        ConsoleReader reader(partsOf(read, announcements));
        reader.startRead();
        reader.finishRead();
        reader.startRead();
        reader.finishRead();
    }
    // Counted once the reader is gone, so a read begun unasked after the second finishRead() would
    // show up as a third.
    EXPECT_EQ(read.calls(), 2);
}

TEST(ConsoleReaderWithoutAThread, ReadsOnTheAskingThreadOnceInputIsReady) {
    GatedRead read("4 5 6\n");
    // The read will run on this very thread, so a closed gate would block the test forever with
    // nobody left to open it.
    read.open();
    Announcements announcements;
    ConsoleReader reader(partsOf(read, announcements), false);
    EXPECT_FALSE(reader.threaded());
    reader.startRead();
    EXPECT_TRUE(reader.waitFor(std::chrono::milliseconds(10)));
    EXPECT_EQ(read.calls(), 1);
    EXPECT_FALSE(reader.announceWhenDone()) << "nobody could announce it";
    EXPECT_EQ(bytesOf(reader, reader.finishRead()), "4 5 6\n");
    EXPECT_EQ(read.calls(), 1) << "the read done in the wait is the one finished";
    EXPECT_EQ(read.reader(), std::this_thread::get_id());
    EXPECT_EQ(announcements.tries, 0);
}

TEST(ConsoleReaderWithoutAThread, WaitsForInputWithoutReading) {
    GatedRead read("1\n");
    read.open();
    Announcements announcements;
    // The first false makes the input report itself not ready; the second asks for a reader
    // without a thread.
    ConsoleReader reader(partsOf(read, announcements, false), false);
    reader.startRead();
    EXPECT_FALSE(reader.waitFor(std::chrono::milliseconds(10)));
    EXPECT_EQ(read.calls(), 0) << "a read now would block the window";
    // finishRead() does not depend on readiness: it reads here even though the wait found no
    // input.
    EXPECT_EQ(bytesOf(reader, reader.finishRead()), "1\n");
}

#if defined(__linux__)
TEST(SmallThread, RunsOnTheStackItAskedFor) {
    SmallThread thread;
    // Stays 0 if the thread cannot get its attributes, which fails the comparison at the end.
    std::size_t stack = 0;
    ASSERT_EQ(thread.start(
                  [](void* size) {
                      pthread_attr_t attributes;
                      if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
                          pthread_attr_getstacksize(&attributes, static_cast<std::size_t*>(size));
                          pthread_attr_destroy(&attributes);
                      }
                  },
                  &stack),
              0);
    // The thread writes `stack` through the pointer it was given, so it must have ended before the
    // value is read.
    thread.join();
    EXPECT_EQ(stack, SmallThread::kStackBytes);
}
#endif

}  // namespace
