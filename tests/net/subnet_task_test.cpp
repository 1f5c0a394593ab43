#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/thread.h"
#include "net/subnet_start.h"
#include "platform/sim/sim_clock.h"
#include "tests/support/work_folder.h"

namespace {

class SubnetTaskTest : public testsupport::WorkFolderTest {};

// Asking again (the web's "upchk") gives one more pass of the one task, never
// another endless loop: five calls start the task and at most two passes,
// each with its one upgrade check.
TEST_F(SubnetTaskTest, LaterCallsAskForAPassInsteadOfAnotherLoop) {
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            plat::sim::clock_set_rate(0);  // every sleep waits for good
            // The started threads count too.
            auto requested = [] { return __atomic_load_n(&pthread_stats.requested, __ATOMIC_RELAXED); };
            int before = requested();
            bool started = true;
            for (int i = 0; i < 5; ++i) started = started && DoSubnetMiscTask() == 0;
            for (int i = 0; i < 1000 && requested() - before < 2; ++i) usleep(10000);
            usleep(300000);
            int threads = requested() - before;
            fprintf(stderr, "threads %d\n", threads);
            _exit(started && threads >= 2 && threads <= 3 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "threads [23]");
}

// A check that is still waiting for its upgrade server is never joined by a
// second one: the later call returns at once (two at a time raced on the
// file-transfer service's upgrade flag).
TEST_F(SubnetTaskTest, OverlappingUpgradeChecksRunOneAtATime) {
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            plat::sim::clock_set_rate(0);  // the first check waits for good
            std::thread first([] { UpgradeCheck(nullptr); });
            first.detach();
            usleep(200000);
            std::atomic<bool> returned{false};
            std::thread second([&] {
                UpgradeCheck(nullptr);
                returned = true;
            });
            second.detach();
            for (int i = 0; i < 500 && !returned; ++i) usleep(10000);
            _exit(returned ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
