#pragma once
// A display in front of a test's X server that passes every byte through, but
// holds back the events a client sends on a connection that has made no
// window. SDL's x11 driver ends its wait for events by sending its window such
// an event over a second connection of its own, which it never synchronises;
// the relay makes that message reach the server late, as a loaded machine may.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tests/e2e/viewer_harness.h"

struct _XDisplay;

namespace e2e {

class LateWakeUpRelay {
public:
    // A held event goes on after `hold`, or at once when the watched window is
    // gone from the server: the order in which the message fails there.
    LateWakeUpRelay(const XServer& server, std::chrono::milliseconds hold);
    ~LateWakeUpRelay();
    LateWakeUpRelay(const LateWakeUpRelay&) = delete;
    LateWakeUpRelay& operator=(const LateWakeUpRelay&) = delete;

    // The relay's display, for the program under test.
    const std::string& display() const { return display_; }
    void watch(WindowId window) { watched_ = window; }
    // Events held back so far.
    int heldEvents() const { return heldEvents_; }

private:
    struct Connection;
    void relay();
    // Passes on what has come from either side of `connection`; false once it has ended.
    bool pass(Connection& connection, bool fromClient, bool fromServer);
    bool watchedWindowExists();

    std::chrono::milliseconds hold_;
    std::string serverSocket_;
    std::string display_;
    std::string socketPath_;
    std::string lockPath_;
    int listener_ = -1;
    int stopRead_ = -1;
    int stopWrite_ = -1;
    _XDisplay* observer_ = nullptr;  // the relay thread's own connection, to see the watched window
    std::atomic<WindowId> watched_{0};
    std::atomic<int> heldEvents_{0};
    std::thread thread_;
};

}  // namespace e2e
