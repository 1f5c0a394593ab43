// The threads the panel and the dial-up side start themselves go through the
// thread layer like every other, so each gets the bounded stack it asks for
// instead of the host's 8 MiB default.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include "core/thread.h"
#include "net/link_signal.h"
#include "panel/gui_port.h"
#include "tests/support/test_support.h"

namespace {

size_t stack_of(pthread_t t) {
    pthread_attr_t attr;
    size_t size = 0;
    if (pthread_getattr_np(t, &attr) != 0) return 0;
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
    return size;
}

// Starts them and exits 0 when all four went through the thread layer and
// each panel thread's stack is bounded.
[[noreturn]] void start_and_report() {
    int32_t before = pthread_stats.created;
    KplGUIStart();
    StartLinkDownWatch();
    int started = pthread_stats.created - before;
    const pthread_t* ids[] = {&PegTimerThreadPtr, &KeyboardHandlerThreadPtr, &KplGUIThreadPtr};
    int bounded = 0;
    for (const pthread_t* id : ids) {
        // Each thread notes its id as its first step.
        for (int i = 0; i < 5000 && *id == pthread_t(); ++i) usleep(1000);
        size_t size = *id == pthread_t() ? 0 : stack_of(*id);
        bounded += size > 0 && size <= thread_stack_bytes(65536);
    }
    _exit(started == 4 && bounded == 3 ? 0 : 10 + started * 4 + bounded);
}

// In a stand-in folder of its own: the threads' sleeps run the simulated clock.
using ThreadStacksTest = testsupport::SimFolderTest;

TEST_F(ThreadStacksTest, PanelThreadsAndTheLinkDownWatchStartThroughTheThreadLayer) {
    // The panel's threads never end: they run in a child that exits.
    EXPECT_EXIT(start_and_report(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
