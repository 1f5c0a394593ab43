#include "control/ctl_time_prop.h"

#include <gtest/gtest.h>

#include "tests/control/feed_fixture.h"

namespace {

// Relay 2 runs C on sensor 2, forcing lower.
class TimePropTest : public FeedTest {
protected:
    void SetUp() override {
        FeedTest::SetUp();
        TimePropOnRelay2();
        Set("TimeProportionals", "C2CtlDir", "L");
        SetSensor(1, 1050);
    }
};

TEST_F(TimePropTest, OnForTheProportionalShareOfEveryPeriod) {
    StartControls();
    Scan(1);
    ASSERT_TRUE(Coil(1));
    EXPECT_EQ(Rec(1).status, OS_Blank);
    Run(100);
    EXPECT_NEAR(Rec(1).secsShown, 200, 1);  // the on time left
    EXPECT_TRUE(SameEdges(Edges(1, 1650), {{200, false}, {500, true}, {800, false}, {1100, true}, {1400, false}}));
    EXPECT_NEAR(Rec(1).secsShown, 50, 1);  // the period left while off

    // Past the band: on for whole periods without a break.
    SetSensor(1, 1200);
    EXPECT_TRUE(SameEdges(Edges(1, 1750), {{50, true}}));
    // At or behind the setpoint: off for whole periods.
    SetSensor(1, 1000);
    EXPECT_TRUE(SameEdges(Edges(1, 1750), {{100, false}}));
    SetSensor(1, 1050);
    EXPECT_TRUE(SameEdges(Edges(1, 600), {{150, true}, {450, false}}));
    // No reading: off for the period.
    SetSensor(1, kValueInvalid);
    EXPECT_TRUE(SameEdges(Edges(1, 600), {}));
}

TEST_F(TimePropTest, ForceHigherMeasuresTheErrorBelowTheSetpoint) {
    Set("TimeProportionals", "C2CtlDir", "H");
    SetSensor(1, 975);
    StartControls();
    EXPECT_NEAR(OnSeconds(1, 1200), 300, 1);
}

TEST_F(TimePropTest, ALockInsideTheOnTimeResumesItAndThePeriodEndsLateByTheLock) {
    InterlockOnInput1("R2");
    StartControls();
    Scan(1);
    ASSERT_TRUE(Coil(1));
    Run(100);
    SetInput(0, false);
    Scan(1);
    EXPECT_FALSE(Coil(1));
    EXPECT_EQ(Rec(1).status, OS_DIALockout);
    Run(120);
    SetInput(0, true);
    // The rest of the on time (200 s), then off until the period ends 120 s late.
    EXPECT_TRUE(SameEdges(Edges(1, 1000), {{0, true}, {200, false}, {500, true}, {800, false}}));
}

TEST_F(TimePropTest, ALockLongerThanThePeriodStartsAFreshPeriodAtTheUnlock) {
    InterlockOnInput1("R2");
    StartControls();
    Scan(1);
    Run(100);
    SetInput(0, false);
    Run(700);
    EXPECT_EQ(Rec(1).status, OS_DIALockout);
    SetInput(0, true);
    // A whole on time from the unlock, not the 200 s the old period had left.
    EXPECT_TRUE(SameEdges(Edges(1, 850), {{0, true}, {300, false}, {600, true}}));
}

TEST_F(TimePropTest, UnusableSettingsFailAndKeepTheRelayOff) {
    struct Row {
        const char* period;
        const char* band;
    } rows[] = {{"0", "100"}, {"-5", "100"}, {"1441", "100"}, {"2000", "100"},
                {"99999999999999", "100"}, {"10", "0"}, {"10", "-10"}, {"10", ""}};
    for (const Row& r : rows) {
        Set("TimeProportionals", "C2SamplePeriod", r.period);
        Set("TimeProportionals", "C2PropBand", r.band);
        SetSensor(1, 1050);
        StartControls();
        Run(5);
        EXPECT_FALSE(Coil(1)) << r.period << " " << r.band;
        EXPECT_EQ(Rec(1).status, OS_Failure) << r.period << " " << r.band;
        EXPECT_STREQ(OutStText(Rec(1).status), "Failure");
        output_mgr.DeleteControls();
    }
    // Put right, the control runs at the next re-read.
    Set("TimeProportionals", "C2SamplePeriod", "1440");
    Set("TimeProportionals", "C2PropBand", "100");
    StartControls();
    Scan(1);
    EXPECT_TRUE(Coil(1));
    EXPECT_EQ(Rec(1).status, OS_Blank);
}

TEST(TimePropOnTimeTable, ShareOfThePeriod) {
    struct Row {
        int period;
        float error, band;
        int on;
    } rows[] = {{600, 50, 100, 300},  {600, 200, 100, 600}, {600, 100, 100, 600}, {600, 0, 100, 0},
                {600, -5, 100, 0},    {600, 1, 3, 200},     {600, 99.9f, 100, 599}, {86400, 1, 86400, 1},
                {600, 5, 0, 600},     {600, 0, 0, 0},       {600, -5, -10, 600}};
    for (const Row& r : rows) EXPECT_EQ(TimePropOnTime(r.period, r.error, r.band), r.on) << r.error << "/" << r.band;
}

}  // namespace
