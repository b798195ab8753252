// The viewer under tight limits that a user or a parent process may set.
#include <gtest/gtest.h>

#include "tests/e2e/viewer_session.h"

namespace e2e {
namespace {

// `ulimit -s 48`: the draw keeps its tables and rows out of the stack.
TEST(SmallStack, DrawsThePictureWithin48KiB) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's own frames do not fit in 48 KiB";
#endif
    Launch launch;
    launch.stackLimitKiB = 48;
    auto session = startAtFirstPrompt(launch);
    const Entry entry = {1, 2, 3};
    session->viewer.send(describe(entry) + "\n");
    expectNextOutput(*session, statusAndPrompt(entry));
    expectShows(*session, entry);
    session->viewer.endInput();
    expectNextOutput(*session, "\n");
    expectClosesCleanly(*session);
}

}  // namespace
}  // namespace e2e
