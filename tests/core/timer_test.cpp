#include <gtest/gtest.h>

#include "core/timer.h"
#include "platform/plat.h"
#include "platform/sim/sim_clock.h"
#include "tests/support/test_support.h"

namespace {

class TimerTest : public testsupport::SimFolderTest {
protected:
    void SetUp() override {
        SimFolderTest::SetUp();
        plat::sim::clock_start_at(1167692645, 0);  // stopped: the test steps it
        time_delta = 0;
    }
    void TearDown() override {
        time_delta = 0;
        SimFolderTest::TearDown();
    }
    void advance(int seconds) { plat::sim::clock_step_ms(static_cast<uint64_t>(seconds) * 1000u); }
    // What the clock setter does: move the calendar and absorb the change.
    void setClock(int seconds) {
        plat::sim::clock_jump(seconds);
        time_delta += seconds;
    }
};

TEST_F(TimerTest, CountdownAcrossStopRestartAndRunOut) {
    CTimer t;
    EXPECT_EQ(t.Read(), 0);
    t.InitForCountdown(30);
    EXPECT_EQ(t.Read(), 30);
    t.Start();
    advance(10);
    EXPECT_EQ(t.Read(), 20);
    t.Stop();
    advance(5);
    EXPECT_EQ(t.Read(), 20);
    t.Restart();
    advance(5);
    EXPECT_EQ(t.Read(), 15);
    advance(100);
    EXPECT_EQ(t.Read(), 0);
    t.Restart();
    EXPECT_EQ(t.state, CTimer::Running);
    EXPECT_EQ(t.Read(), 0);
    t.Clear();
    EXPECT_EQ(t.Read(), 0);
    t.Restart();  // a cleared countdown reads 0 and stays cleared
    EXPECT_EQ(t.state, CTimer::Cleared);
}

TEST_F(TimerTest, CountUpAndStampsKeepRunningAcrossClockChanges) {
    CTimer up;
    up.Start();
    long stamp = rtime();
    CTimer down;
    down.InitForCountdown(60);
    down.Start();
    advance(10);
    setClock(3600);  // operator sets the clock an hour forward
    EXPECT_EQ(up.Read(), 10);
    EXPECT_EQ(Elapsed(stamp), 10);
    EXPECT_EQ(Remaining(stamp, 30), 20);
    EXPECT_EQ(down.Read(), 50);
    setClock(-7200);
    advance(50);
    EXPECT_EQ(down.Read(), 0);
    EXPECT_EQ(up.Read(), 60);

    long zero = 0;
    EXPECT_EQ(Elapsed(zero), 0);
    EXPECT_EQ(Remaining(zero, 30), 30);
    EXPECT_EQ(Remaining(stamp, 0), 0);
    long future = rtime() + 100;
    EXPECT_EQ(Elapsed(future), 0);
}

// The calendar stepped from outside the program (`date`, a time server):
// a 120 s addition, a lockout stamp and a count-up keep their length.
TEST_F(TimerTest, ACalendarStepFromOutsideMovesNoCountdown) {
    for (int step : {-600, 600, -86400 * 365, 86400 * 3650}) {
        SCOPED_TRACE(step);
        CTimer down;
        down.InitForCountdown(120);
        down.Start();
        CTimer up;
        up.Start();
        long stamp = rtime();
        advance(30);
        plat::sim::clock_jump(step);
        EXPECT_EQ(down.Read(), 90);
        EXPECT_EQ(up.Read(), 30);
        EXPECT_EQ(Elapsed(stamp), 30);
        EXPECT_EQ(Remaining(stamp, 120), 90);
        advance(90);
        EXPECT_EQ(down.Read(), 0);
        EXPECT_EQ(Remaining(stamp, 120), 0);
        EXPECT_GT(rtime(), 0);
    }
}

// Countdowns as long as any reader accepts (the alarm delay takes up to
// 2^31 - 1 s) neither wrap into "run out" nor lose a second.
TEST_F(TimerTest, TheLongestCountdownsKeepTheirLength) {
    for (long seconds : {60L, 300000000L, 360000000L, 2147483640L, 2147483647L}) {
        SCOPED_TRACE(seconds);
        CTimer t;
        t.InitForCountdown(seconds);
        t.Start();
        EXPECT_EQ(t.Read(), seconds);
        advance(59);
        EXPECT_EQ(t.Read(), seconds - 59);
        t.Stop();
        EXPECT_EQ(t.Read(), seconds - 59);
        t.Restart();
        advance(1);
        EXPECT_EQ(t.Read(), seconds - 60);
    }
}

}  // namespace
