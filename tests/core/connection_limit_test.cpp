/*
 * Checks how ConnectionLimit shares out a fixed number of places, in total and per address,
 * through ConnectionSlot objects that each hold at most one place. A slot from Take or
 * TakeEvicting tests true when admitted and false when refused, and its place goes back on reset
 * or when the object dies. TakeEvicting also takes the socket, so that a full table can shut down
 * its oldest unsettled connection to admit a newcomer; Settle ends that risk for a slot. The
 * threaded tests run the same paths under contention and expect the counts to return to zero.
 */
#include "core/connection_limit.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(ConnectionLimitTest, OneAddressFillsItsShareAndLeavesTheRestToOthers) {
    // Five places in total, at most three of them for one address.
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
    // Both kinds of refusal add to one counter: the fourth try of address 1 and the only try of
    // address 4.
    EXPECT_EQ(limit.Refused(), 2);

    held[0].reset();
    EXPECT_EQ(limit.OpenFrom(1), 2);
    EXPECT_TRUE(ConnectionSlot::Take(limit, 4)) << "a closed connection gives its place back";
}

// Peers that have not proved themselves (1, 4 or 31 of them, each at its
// share) hold at most half of the places: a proven peer always gets one.
TEST(ConnectionLimitTest, UnprovenPeersNeverShutOutAProvenOne) {
    for (uint32_t strangers : {1u, 4u, 31u}) {
        // Half of 16 places is 8. One stranger asks for 4 and stays below that, while 4 and 31
        // strangers ask for 16 and 124 and run into it.
        ConnectionLimit limit(16, 4);
        std::vector<ConnectionSlot> held;
        for (uint32_t a = 1; a <= strangers; ++a)
            for (int i = 0; i < 4; ++i) {
                ConnectionSlot s = ConnectionSlot::Take(limit, a, false);
                if (s) held.push_back(std::move(s));
            }
        EXPECT_LE(limit.Open(), 8) << strangers;
        // Each temporary slot dies at the end of its statement, so this takes and returns one
        // place four times instead of holding four.
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(ConnectionSlot::Take(limit, 100, true)) << strangers;
        ConnectionSlot proven = ConnectionSlot::Take(limit, 100, true);
        EXPECT_TRUE(proven);
        held.clear();
        EXPECT_EQ(limit.Open(), 1);
        // Four different addresses, so the share of one address plays no part: a refusal here
        // would mean that clearing the slots had not lowered the count of unproven places.
        for (int i = 0; i < 4; ++i) held.push_back(ConnectionSlot::Take(limit, 200 + i, false));
        for (auto& s : held) EXPECT_TRUE(s) << "places given back count again";
    }
}

TEST(ConnectionLimitTest, SlotsMovedOrDroppedReleaseOnce) {
    ConnectionLimit limit(2, 2);
    {
        // One place passes from a to b to c. A moved-from slot tests false and must release
        // nothing, or Open would fall below 1 while c still holds the place.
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
    // A count kept apart from the limit's own, so the cap is checked against the slots really
    // held.
    std::atomic<int> peak{0}, inside{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                ConnectionSlot s = ConnectionSlot::Take(limit, 1);
                // Sixteen threads compete for eight places, so a refusal is normal and only skips
                // the round.
                if (!s) continue;
                int now = ++inside;
                int p = peak.load();
                // Raises peak to now. A failed exchange reloads p, so the loop ends once another
                // thread has stored a value at least as high.
                while (now > p && !peak.compare_exchange_weak(p, now)) {
                }
                // Must come before the slot dies at the end of the round; otherwise another thread
                // could take the freed place while this one was still counted.
                --inside;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_LE(peak.load(), 8);
    EXPECT_EQ(limit.Open(), 0);
}

// A socket pair whose first end stands for an accepted connection: a
// shutdown of that end reads as the end of the stream there.
struct Conn {
    int fd[2] = {-1, -1};
    // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
    // used in a constructor.
    Conn() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
    ~Conn() {
        close(fd[0]);
        close(fd[1]);
    }
    bool shutDown() const {
        char c;
        // Zero means end of stream. An open socket with nothing to read gives -1 at once, as
        // MSG_DONTWAIT keeps the call from blocking.
        return recv(fd[0], &c, 1, MSG_DONTWAIT) == 0;
    }
};

TEST(ConnectionLimitTest, AFullTablePushesOutTheOldestUnsettledOnly) {
    ConnectionLimit limit(4, 3);
    Conn c[8];
    std::vector<ConnectionSlot> s;
    // Address 1 holds 3 (its share), one settled; address 2 holds 1.
    for (int i = 0; i < 3; ++i) s.push_back(ConnectionSlot::TakeEvicting(limit, 1, c[i].fd[0]));
    s.push_back(ConnectionSlot::TakeEvicting(limit, 2, c[3].fd[0]));
    for (auto& x : s) ASSERT_TRUE(x);
    EXPECT_TRUE(s[0].Settle());
    // Over its own share an address pushes nobody out.
    EXPECT_FALSE(ConnectionSlot::TakeEvicting(limit, 1, c[4].fd[0]));
    // Newcomers from 3, 4 and 5 take the places of the unsettled in age
    // order; the settled one stays.
    int pushed[] = {1, 2, 3};
    for (int n = 0; n < 3; ++n) {
        s.push_back(ConnectionSlot::TakeEvicting(limit, 3 + n, c[4 + n].fd[0]));
        EXPECT_TRUE(s.back()) << n;
        // pushed[n] is the last index pushed out so far: after n = 1, c[1] and c[2] read as ended
        // and the other six are still open.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(c[i].shutDown(), i >= 1 && i <= pushed[n]) << n << " " << i;
        EXPECT_EQ(limit.Open(), 4);
    }
    // The holder of a pushed-out slot learns of it here, as Settle returns false.
    EXPECT_FALSE(s[1].Settle()) << "pushed out before its head was in";
    EXPECT_EQ(limit.OpenFrom(1), 1);
    EXPECT_EQ(limit.OpenFrom(2), 0);
    // Once every place is settled the table refuses.
    for (size_t i = 4; i < s.size(); ++i) EXPECT_TRUE(s[i].Settle());
    EXPECT_FALSE(ConnectionSlot::TakeEvicting(limit, 9, c[7].fd[0]));
    EXPECT_EQ(limit.Evicted(), 3);
    // Pushed-out and settled slots give back exactly what they hold.
    s.clear();
    EXPECT_EQ(limit.Open(), 0);
    for (uint32_t a = 1; a <= 9; ++a) EXPECT_EQ(limit.OpenFrom(a), 0) << a;
}

TEST(ConnectionLimitTest, ThreadsPushingOutAndSettlingKeepTheCounts) {
    ConnectionLimit limit(6, 4);
    Conn conns[16];
    std::atomic<int> peak{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i) {
                // At most four threads use one address (0, 5, 10 and 15 use address 0) and each
                // holds one slot at a time, so it is the total of 6 that forces connections out.
                ConnectionSlot s = ConnectionSlot::TakeEvicting(limit, static_cast<uint32_t>(t % 5), conns[t].fd[0]);
                if (!s) continue;
                if (i % 2) s.Settle();
                // The limit's own count is read here, since a pushed-out slot object can still be
                // alive in its thread while a newcomer has its place.
                int now = limit.Open();
                int p = peak.load();
                while (now > p && !peak.compare_exchange_weak(p, now)) {
                }
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_LE(peak.load(), 6);
    EXPECT_EQ(limit.Open(), 0);
    for (uint32_t a = 0; a < 5; ++a) EXPECT_EQ(limit.OpenFrom(a), 0);
}

}  // namespace
