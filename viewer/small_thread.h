#pragma once
// A thread started with a small stack of a size of its own. The console's
// reading thread needs a few kilobytes; the system's default of megabytes may
// not be mappable under a tight `ulimit -v`, where this one still is. The
// operating system's side of threads is here alone.

#include <cstddef>

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#define PERLIN_SMALL_THREAD_POSIX 1
#else
#include <thread>
#endif

class SmallThread {
public:
    // Room for the reading thread's calls into the C library and SDL, with
    // the sanitizers' larger frames.
    static constexpr std::size_t kStackBytes = std::size_t{256} * 1024;

    SmallThread() = default;
    ~SmallThread() { join(); }
    SmallThread(const SmallThread&) = delete;
    SmallThread& operator=(const SmallThread&) = delete;

    // Runs `run(argument)` on a new thread; 0, or the system's error number
    // when it refuses a thread.
    int start(void (*run)(void*), void* argument);
    bool started() const { return started_; }
    // Waits for the thread's end; nothing if none was started.
    void join();

private:
    void (*run_)(void*) = nullptr;
    void* argument_ = nullptr;
    bool started_ = false;
#if defined(PERLIN_SMALL_THREAD_POSIX)
    pthread_t thread_{};
#else
    std::thread thread_;
#endif
};
