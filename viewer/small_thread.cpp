#include "viewer/small_thread.h"

#include <cerrno>
#include <system_error>

#if defined(PERLIN_SMALL_THREAD_POSIX)

#include <climits>

namespace {

// The size asked for, raised to the system's least where that is larger.
std::size_t stackSize() {
    const auto least = static_cast<std::size_t>(PTHREAD_STACK_MIN);
    return SmallThread::kStackBytes > least ? SmallThread::kStackBytes : least;
}

}  // namespace

int SmallThread::start(void (*run)(void*), void* argument) {
    run_ = run;
    argument_ = argument;
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error != 0) {
        return error;
    }
    // A system that refuses the size keeps its default stack.
    pthread_attr_setstacksize(&attributes, stackSize());
    error = pthread_create(
        &thread_, &attributes,
        [](void* self) -> void* {
            auto* thread = static_cast<SmallThread*>(self);
            thread->run_(thread->argument_);
            return nullptr;
        },
        this);
    pthread_attr_destroy(&attributes);
    started_ = error == 0;
    return error;
}

void SmallThread::join() {
    if (started_) {
        pthread_join(thread_, nullptr);
        started_ = false;
    }
}

#else

// Elsewhere the standard library's thread, with the system's stack size.
int SmallThread::start(void (*run)(void*), void* argument) {
    run_ = run;
    argument_ = argument;
    try {
        thread_ = std::thread(run_, argument_);
    } catch (const std::system_error& refused) {
        return refused.code().value() != 0 ? refused.code().value() : EAGAIN;
    }
    started_ = true;
    return 0;
}

void SmallThread::join() {
    if (started_) {
        thread_.join();
        started_ = false;
    }
}

#endif
