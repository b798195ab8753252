#pragma once
// Small helpers shared by the end-to-end tests: start the viewer on its own
// display, compare what its window shows, close it as a window manager would.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/viewer_harness.h"

namespace e2e {

// True in a build with the address sanitizer, whose runtime some tests cannot run beside.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
constexpr bool kSanitizedBuild = __has_feature(address_sanitizer);
#else
constexpr bool kSanitizedBuild = false;
#endif

// Members are destroyed in reverse: the viewer goes before its X server.
struct Session {
    XServer server;
    Viewer viewer;
    WindowId window = 0;

    explicit Session(Launch launch = {}) : server(), viewer(withDisplay(launch, server.display())) {}

private:
    static Launch withDisplay(Launch launch, const std::string& display) {
        launch.display = display;
        return launch;
    }
};

// The viewer started on a display of its own, its first status line and prompt
// read (they must be those of the all-zero parameters) and its window found.
inline std::unique_ptr<Session> startAtFirstPrompt(Launch launch = {}) {
    auto session = std::make_unique<Session>(std::move(launch));
    const std::string first = statusAndPrompt({0, 0, 0});
    EXPECT_EQ(session->viewer.takeOutput(first.size()), first) << "stderr: " << session->viewer.errorOutput();
    const auto window = session->server.waitForViewerWindow(session->viewer.pid());
    EXPECT_TRUE(window.has_value()) << "no viewable window titled \"Perlin\" of the viewer's process";
    session->window = window.value_or(0);
    return session;
}

// Every one of the 160,000 pixels against the noise for `entry`.
inline void expectShows(Session& session, const Entry& entry) {
    EXPECT_EQ(greyMismatches(session.server.read(session.window), expectedGreys(entry)), "")
        << "picture for " << describe(entry);
}

// The picture for `entry`, once the viewer has drawn it: for a window whose
// viewer cannot say on its output when it is done.
inline void expectComesToShow(Session& session, const Entry& entry) {
    const std::vector<std::uint8_t> greys = expectedGreys(entry);
    std::string mismatches;
    const auto deadline = Clock::now() + kPatience;
    do {
        mismatches = greyMismatches(session.server.read(session.window), greys);
        if (mismatches.empty()) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (Clock::now() < deadline);
    ADD_FAILURE() << "picture for " << describe(entry) << ": " << mismatches;
}

inline void expectNextOutput(Session& session, const std::string& want) {
    EXPECT_EQ(session.viewer.takeOutput(want.size()), want) << "stderr: " << session.viewer.errorOutput();
}

// Closing the window, once the viewer waits for nothing but that, ends it with
// 0 and without another word.
inline void expectClosesCleanly(Session& session) {
    session.server.requestClose(session.window);
    EXPECT_EQ(session.viewer.waitForExit(), 0) << "stderr: " << session.viewer.errorOutput();
    EXPECT_EQ(session.viewer.takeRestOfOutput(), "");
}

// Names each row of a parameterised table after its case.
struct RowName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& row) const {
        return row.param.name;
    }
};

}  // namespace e2e
