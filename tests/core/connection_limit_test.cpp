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

// Peers that have not proved themselves (1, 4 or 31 of them, each at its
// share) hold at most half of the places: a proven peer always gets one.
TEST(ConnectionLimitTest, UnprovenPeersNeverShutOutAProvenOne) {
    for (uint32_t strangers : {1u, 4u, 31u}) {
        ConnectionLimit limit(16, 4);
        std::vector<ConnectionSlot> held;
        for (uint32_t a = 1; a <= strangers; ++a)
            for (int i = 0; i < 4; ++i) {
                ConnectionSlot s = ConnectionSlot::Take(limit, a, false);
                if (s) held.push_back(std::move(s));
            }
        EXPECT_LE(limit.Open(), 8) << strangers;
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(ConnectionSlot::Take(limit, 100, true)) << strangers;
        ConnectionSlot proven = ConnectionSlot::Take(limit, 100, true);
        EXPECT_TRUE(proven);
        held.clear();
        EXPECT_EQ(limit.Open(), 1);
        for (int i = 0; i < 4; ++i) held.push_back(ConnectionSlot::Take(limit, 200 + i, false));
        for (auto& s : held) EXPECT_TRUE(s) << "places given back count again";
    }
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
