#pragma once
// The wait for the console with the window served, in every state: one read
// of standard input at a time while the window's events are served, then,
// once input has ended, the wait for nothing but a close. Its two parts are
// given: the window (SDL's event queue and the picture's present) and the
// console (a ConsoleReader), so that a test can script both.
//
// The window part offers bool poll(SDL_Event&), which takes an event that has
// come, bool wait(SDL_Event&), which waits for one (false when it cannot),
// void present() and void settle(); the console part offers ConsoleReader's
// startRead, waitFor, announceWhenDone, finishRead, bytes and threaded.

#include <SDL.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>

#include "dialog/parameter_reader.h"
#include "viewer/console_reader.h"
#include "viewer/standard_streams.h"

// SDL is woken from its wait for events through the display server, which
// costs a round trip there; so an answer is first waited for on the console,
// in kQuickRounds short waits with the window's events served between them: a
// program's answer or a paste comes within that time, a person's typing well
// after it.
inline constexpr std::chrono::milliseconds kQuickServeInterval{10};
inline constexpr int kQuickRounds = 10;

// A terminal holds at most 4095 characters of a line being typed, so a longer
// line is nobody's typing, and a close need not wait for its end.
inline constexpr std::size_t kLongestTypedLine = 4096;

inline bool isWindowEvent(const SDL_Event& event, SDL_WindowEventID which) {
    return event.type == SDL_WINDOWEVENT && event.window.event == which;
}

// A quit event comes with the close of the last window, or from a system that
// ends its programs that way; it too waits for the entry being typed.
inline bool isCloseRequest(const SDL_Event& event) {
    return event.type == SDL_QUIT || isWindowEvent(event, SDL_WINDOWEVENT_CLOSE);
}

template <class Window, class Console>
class ConsoleWait {
public:
    // `echoed`: standard input is a terminal, which shows what is typed.
    ConsoleWait(Window& window, Console& console, bool echoed) : window_(window), console_(console), echoed_(echoed) {}

    // The reader's byte source: the next byte of standard input, read while
    // the window is served, or kEndOfInput. A read error is reported once and
    // from then on reads as the end of input.
    int operator()() {
        if (next_ == filled_ && !refill()) {
            return kEndOfInput;
        }
        return static_cast<unsigned char>(console_.bytes()[next_++]);
    }

    void show() { window_.present(); }

    // Writes `text` to standard output with the window served while it waits
    // for room there; false, with the reason reported, once a write fails.
    bool print(std::string_view text) {
        for (;;) {
            const int error = streams::writeSomeOutput(text, kQuickServeInterval);
            if (error != 0) {
                streams::reportError("standard output", error);
                return false;
            }
            if (text.empty()) {
                return true;
            }
            takeWaitingEvents();
        }
    }

    // A close noted, for the dialog to act on once the entry being typed is settled.
    bool closeRequested() const { return closeRequested_; }
    // True when a close ended the reading inside a line too long to be typed.
    bool closedInsideEndlessLine() const { return closedInsideEndlessLine_; }
    bool failed() const { return failed_; }

    // True once if the terminal's echo of what was read since the last call
    // ended inside a line: an entry finished by Ctrl+D rather than Enter.
    bool takeOpenEchoLine() { return std::exchange(openEchoLine_, false); }

    // Serves the events that have come, noting a close.
    void takeWaitingEvents() {
        SDL_Event event;
        while (window_.poll(event)) {
            handle(event);
        }
    }

    // Serves the window until it is closed. The picture is shown once on
    // entering, as an exposure while the dialog ended was drained with the
    // other events.
    void waitForClose() {
        window_.present();
        serveUntil(Awaited::Close);
    }

    // The dialog is over. After a close the window settles before it may go:
    // SDL's wake-up message for the close may still be on its way, wherever
    // the dialog was when the close came.
    void letWindowGo() {
        if (closeRequested_) {
            window_.settle();
        }
    }

private:
    enum class Awaited { ReadDone, Close };

    bool refill() {
        if (ended_) {
            return false;
        }
        if (closeRequested_ && openLineBytes_ >= kLongestTypedLine) {
            closedInsideEndlessLine_ = true;
            return false;
        }
        const streams::ReadResult result = read();
        if (result.error != 0) {
            streams::reportError("standard input", result.error);
            failed_ = true;
        }
        ended_ = result.bytes == 0;
        next_ = 0;
        filled_ = result.bytes;
        if (ended_) {
            return false;
        }
        const char* bytes = console_.bytes();
        if (echoed_) {
            openEchoLine_ = bytes[result.bytes - 1] != '\n';
        }
        const void* lineEnd = std::memchr(bytes, '\n', result.bytes);
        if (lineEnd == nullptr) {
            // A line that stays open gives the window no other moment.
            openLineBytes_ += result.bytes;
            takeWaitingEvents();
        } else {
            openLineBytes_ = 0;
        }
        return true;
    }

    // One read, its answer waited for quickly first, then handed to the event
    // loop; without a reading thread to announce it, the short waits go on.
    streams::ReadResult read() {
        console_.startRead();
        for (int round = 0; round < kQuickRounds; ++round) {
            if (console_.waitFor(kQuickServeInterval)) {
                return console_.finishRead();
            }
            takeWaitingEvents();
        }
        if (console_.announceWhenDone()) {
            serveUntil(Awaited::ReadDone);
        } else if (!console_.threaded()) {
            while (!console_.waitFor(kQuickServeInterval)) {
                takeWaitingEvents();
            }
        }
        return console_.finishRead();
    }

    // Returns at the awaited event, or when the window cannot wait, in which
    // case a read is then waited for on the console alone.
    void serveUntil(Awaited awaited) {
        SDL_Event event;
        while (window_.wait(event)) {
            handle(event);
            const bool done =
                awaited == Awaited::Close ? isCloseRequest(event) : event.type == ConsoleReader::kReadDoneEvent;
            if (done) {
                return;
            }
        }
    }

    void handle(const SDL_Event& event) {
        if (isCloseRequest(event)) {
            closeRequested_ = true;
        } else if (isWindowEvent(event, SDL_WINDOWEVENT_EXPOSED) ||
                   isWindowEvent(event, SDL_WINDOWEVENT_SIZE_CHANGED)) {
            window_.present();
        }
    }

    Window& window_;
    Console& console_;
    std::size_t next_ = 0;
    std::size_t filled_ = 0;
    std::size_t openLineBytes_ = 0;  // read since the last line end
    bool ended_ = false;
    bool failed_ = false;
    bool closeRequested_ = false;
    bool closedInsideEndlessLine_ = false;
    bool echoed_;
    bool openEchoLine_ = false;
};
