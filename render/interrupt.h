#pragma once
// Ctrl+C and SIGTERM while a picture is being made: noted, so that the program
// removes its temporary file first and then ends by the same signal, as a
// shell expects of an interrupted program.

namespace interrupt {

// From here on SIGINT and SIGTERM are noted instead of ending the program, and
// a write they interrupt returns (EINTR) rather than resuming.
void watch();

// While one lives, the two signals wait in the calling thread, and threads
// started meanwhile never take them: the thread that writes the picture gets
// them, and its blocked write returns.
class ThreadsWithoutInterrupts {
public:
    ThreadsWithoutInterrupts();
    ~ThreadsWithoutInterrupts();
    ThreadsWithoutInterrupts(const ThreadsWithoutInterrupts&) = delete;
    ThreadsWithoutInterrupts& operator=(const ThreadsWithoutInterrupts&) = delete;
};

// True once either signal has come.
bool requested();

// Restores the default action of the signal that came and raises it again;
// returns only if that did not end the program.
void endAsRequested();

}  // namespace interrupt
