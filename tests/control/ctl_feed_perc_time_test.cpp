/*
 * Runs a feed that is on for a percentage of a repeating period and checks when its coil switches.
 * The fixture writes the settings as text before StartControls; a test that alters them mid-run
 * uses Change. Edge times count from the call of Edges, so time already run comes off each
 * expected switch. The last test checks the share calculation alone, with no control running.
 */
#include "control/ctl_feed_perc_time.h"

#include <gtest/gtest.h>

#include "tests/control/feed_fixture.h"

namespace {

// Relay 3 runs M: 25 % of an hour.
class FeedPercTimeTest : public FeedTest {
protected:
    void SetUp() override {
        FeedTest::SetUp();
        Relay(3, "M");
        Set("Relays", "R3OutputTimeLimit", "5");  // M runs without the limit
        Set("FeedPctTimes", "M3%ofPeriod", "25");
        Set("FeedPctTimes", "M3TimePeriod", "3600");
    }
};

TEST_F(FeedPercTimeTest, OnForItsShareOfEveryPeriod) {
    StartControls();
    Scan(1);
    ASSERT_TRUE(Coil(2));
    Run(100);
    EXPECT_NEAR(Rec(2).secsShown, 800, 1);
    // 100 s have passed, so the switches at 900, 3600, 4500 and 7200 s of the cycle appear 100 s
    // earlier here.
    EXPECT_TRUE(SameEdges(Edges(2, 7250), {{800, false}, {3500, true}, {4400, false}, {7100, true}}));
    EXPECT_EQ(Rec(2).status, OS_Blank);
}

TEST_F(FeedPercTimeTest, AChangedShareRetimesTheRunningPhase) {
    StartControls();
    Run(600);
    // 50 %: the on phase already 600 s long gets 1800 - 600 in all.
    Change("FeedPctTimes", "M3%ofPeriod", "50");
    EXPECT_TRUE(SameEdges(Edges(2, 4300), {{600, false}, {2400, true}, {4200, false}}));
    // Shorter than the time already spent off (100 s): that phase ends at the next scan.
    Change("FeedPctTimes", "M3TimePeriod", "100");
    EXPECT_TRUE(SameEdges(Edges(2, 190), {{1, true}, {51, false}, {101, true}, {151, false}}));
}

TEST_F(FeedPercTimeTest, FullAndEmptySharesGiveOneScanOfTheOtherState) {
    Set("FeedPctTimes", "M3TimePeriod", "600");
    for (const char* pct : {"100", "250"}) {
        Set("FeedPctTimes", "M3%ofPeriod", pct);
        StartControls();
        // The 1000 s window covers the end of one 600 s period but not of a second, so a single
        // pass is missing; 250 % acts as 100 %.
        EXPECT_EQ(OnSeconds(2, 1000), 1000 - 1) << pct;  // one pass off after the period
        output_mgr.DeleteControls();
    }
    for (const char* pct : {"0", "-20"}) {
        Set("FeedPctTimes", "M3%ofPeriod", pct);
        StartControls();
        EXPECT_EQ(OnSeconds(2, 1000), 1) << pct;
        output_mgr.DeleteControls();
    }
}

TEST_F(FeedPercTimeTest, APeriodOfNoneOrOverADayFails) {
    for (const char* period : {"0", "-60", "86400", "100000", "abc"}) {
        Set("FeedPctTimes", "M3TimePeriod", period);
        StartControls();
        EXPECT_EQ(OnSeconds(2, 200), 0) << period;
        EXPECT_EQ(Rec(2).status, OS_Failure) << period;
        output_mgr.DeleteControls();
    }
    Set("FeedPctTimes", "M3TimePeriod", "86399");
    StartControls();
    Run(2);
    EXPECT_TRUE(Coil(2));
    // A bad period stops a running feed with the failure status, and a usable one revives it
    // without new controls.
    Change("FeedPctTimes", "M3TimePeriod", "0");
    Run(2);
    EXPECT_FALSE(Coil(2));
    EXPECT_EQ(Rec(2).status, OS_Failure);
    Change("FeedPctTimes", "M3TimePeriod", "600");
    Run(2);
    EXPECT_TRUE(Coil(2));
    EXPECT_EQ(Rec(2).status, OS_Blank);
}

TEST(PercentOnTimeTable, ShareOfThePeriod) {
    // Shares are held to 0-100 % and fractions of a second dropped: 99 % of 86399 is 85535.01 and
    // gives 85535.
    struct Row {
        long pct;
        int period, on;
    } rows[] = {{25, 3600, 900}, {50, 3600, 1800}, {100, 3600, 3600}, {101, 3600, 3600}, {0, 3600, 0},
                {-5, 3600, 0},   {33, 100, 33},    {1, 99, 0},        {99, 86399, 85535}};
    for (const Row& r : rows) EXPECT_EQ(PercentOnTime(r.pct, r.period), r.on) << r.pct << "% of " << r.period;
}

}  // namespace
