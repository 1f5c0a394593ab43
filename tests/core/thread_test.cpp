#include <gtest/gtest.h>

#include <atomic>

#include "core/thread.h"

namespace {

std::atomic<int> g_ran{0};
void work(void* arg) { g_ran.fetch_add(*static_cast<int*>(arg)); }

TEST(ThreadTest, BeginThreadGivesZeroOrOneAndCounts) {
    int add = 5;
    int requested = pthread_stats.requested;
    EXPECT_EQ(_beginthread(work, 8192, &add), 0);
    for (int i = 0; i < 200 && g_ran.load() != 5; ++i) Sleep(5);
    EXPECT_EQ(g_ran.load(), 5);
    EXPECT_EQ(pthread_stats.requested, requested + 1);

    int failed = pthread_stats.create_failed;
    thread_fail_next_creates(1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(_beginthread(work, 0, &add), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(pthread_stats.create_failed, failed + 1);
    EXPECT_NE(out.find("*******pthread stats**********\n"), std::string::npos);
    EXPECT_NE(out.find("Create Failed: "), std::string::npos);
}

}  // namespace
