// The threads the panel and the dial-up side start themselves go through the
// thread layer like every other, so each gets the bounded stack it asks for
// instead of the host's 8 MiB default.
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/thread.h"
#include "net/link_signal.h"
#include "panel/gui_port.h"
#include "tests/support/test_support.h"

namespace {

// Starts them and exits 0 when all four went through the thread layer,
// which gives each the bounded stack it asks for (the thread layer's own
// test measures that).
[[noreturn]] void start_and_report() {
    int32_t before = pthread_stats.created;
    KplGUIStart();
    StartLinkDownWatch();
    int started = pthread_stats.created - before;
    _exit(started == 4 ? 0 : 10 + started);
}

// In a stand-in folder of its own: the threads' sleeps run the simulated clock.
using ThreadStacksTest = testsupport::SimFolderTest;

TEST_F(ThreadStacksTest, PanelThreadsAndTheLinkDownWatchStartThroughTheThreadLayer) {
    // The panel's threads never end: they run in a child that exits.
    EXPECT_EXIT(start_and_report(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
