#include "render/interrupt.h"

#include <csignal>

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#include <unistd.h>
#define PERLIN_HAVE_SIGACTION 1
#else
#define PERLIN_HAVE_SIGACTION 0
#endif

namespace {

// The signal that came, 0 for none; a handler may only store a sig_atomic_t.
volatile std::sig_atomic_t requestedSignal = 0;

extern "C" void noteSignal(int signal) { requestedSignal = signal; }

void handle(int signal) {
#if PERLIN_HAVE_SIGACTION
    // No SA_RESTART: a write blocked on a full pipe returns, so that the
    // program sees the request instead of waiting on. SA_RESETHAND: a second
    // signal ends the program at once, should the first go unseen.
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(signal, &action, nullptr);
#else
    // Elsewhere the portable handler is all there is.
    std::signal(signal, noteSignal);
#endif
}

}  // namespace

namespace interrupt {

void watch() {
    handle(SIGINT);
    handle(SIGTERM);
}

#if PERLIN_HAVE_SIGACTION
namespace {
void maskInterrupts(int how) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(how, &signals, nullptr);
}
}  // namespace

ThreadsWithoutInterrupts::ThreadsWithoutInterrupts() { maskInterrupts(SIG_BLOCK); }
ThreadsWithoutInterrupts::~ThreadsWithoutInterrupts() { maskInterrupts(SIG_UNBLOCK); }
#else
// Without per-thread masks a signal may land in any thread; the flag is seen
// between bands all the same.
ThreadsWithoutInterrupts::ThreadsWithoutInterrupts() = default;
ThreadsWithoutInterrupts::~ThreadsWithoutInterrupts() = default;
#endif

bool requested() { return requestedSignal != 0; }

void endAsRequested() {
    const int signal = requestedSignal;
    if (signal == 0) {
        return;
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace interrupt
