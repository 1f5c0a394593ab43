#include "core/connection_limit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(ConnectionLimitTest, OneAddressFillsItsShareAndLeavesTheRestToOthers) {
    ConnectionLimit limit(5, 3);
    std::vector<ConnectionSlot> held;
    for (int i = 0; i < 3; ++i) held.push_back(ConnectionSlot::Take(limit, 1));
    for (auto& s : held) EXPECT_TRUE(s);
    EXPECT_FALSE(ConnectionSlot::Take(limit, 1)) << "over the share of one address";
    held.push_back(ConnectionSlot::Take(limit, 2));
    held.push_back(ConnectionSlot::Take(limit, 3));
    EXPECT_TRUE(held[3]);
    EXPECT_TRUE(held[4]);
    EXPECT_FALSE(ConnectionSlot::Take(limit, 4)) << "over the total";
    EXPECT_EQ(limit.Open(), 5);
    EXPECT_EQ(limit.Refused(), 2);

    held[0].reset();
    EXPECT_EQ(limit.OpenFrom(1), 2);
    EXPECT_TRUE(ConnectionSlot::Take(limit, 4)) << "a closed connection gives its place back";
}

TEST(ConnectionLimitTest, SlotsMovedOrDroppedReleaseOnce) {
    ConnectionLimit limit(2, 2);
    {
        ConnectionSlot a = ConnectionSlot::Take(limit, 7);
        ConnectionSlot b = std::move(a);
        EXPECT_FALSE(a);
        ConnectionSlot c;
        c = std::move(b);
        EXPECT_EQ(limit.Open(), 1);
    }
    EXPECT_EQ(limit.Open(), 0);
    EXPECT_EQ(limit.OpenFrom(7), 0);
    limit.Release(9);  // never admitted: no effect
    EXPECT_EQ(limit.Open(), 0);
}

TEST(ConnectionLimitTest, ThreadsTakingAndGivingBackNeverPassTheCap) {
    ConnectionLimit limit(8, 8);
    std::atomic<int> peak{0}, inside{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                ConnectionSlot s = ConnectionSlot::Take(limit, 1);
                if (!s) continue;
                int now = ++inside;
                int p = peak.load();
                while (now > p && !peak.compare_exchange_weak(p, now)) {
                }
                --inside;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_LE(peak.load(), 8);
    EXPECT_EQ(limit.Open(), 0);
}

}  // namespace
