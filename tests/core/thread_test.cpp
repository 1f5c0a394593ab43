#include <gtest/gtest.h>

#include <pthread.h>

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

std::atomic<size_t> g_stack{0};
void measureStack(void*) {
    pthread_attr_t attr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }
    g_stack.store(size);
}

// Every service starts its threads here: a default 8 MiB stack each would
// use up a 32-bit address space with a few hundred connections.
TEST(ThreadTest, ThreadsGetTheBoundedStackTheirCallerAsked) {
    for (unsigned asked : {1024u, 16384u, 3u * 1024 * 1024}) {
        g_stack.store(0);
        ASSERT_EQ(_beginthread(measureStack, asked, nullptr), 0);
        for (int i = 0; i < 400 && g_stack.load() == 0; ++i) Sleep(5);
        // The C library may hand out a cached stack up to four times the size.
        EXPECT_GE(g_stack.load(), thread_stack_bytes(asked)) << asked;
        EXPECT_LE(g_stack.load(), 4 * thread_stack_bytes(asked)) << asked;
        EXPECT_GE(thread_stack_bytes(asked), asked);
    }
}

}  // namespace
