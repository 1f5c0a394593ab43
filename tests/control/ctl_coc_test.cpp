/*
 * Tests a relay that switches on cycles of concentration, the tower reading on sensor 2 divided by
 * the makeup reading on sensor 3. Each step sets the readings, runs a scan and compares the
 * computed cycles, the coil and the two cycles alarms. The last test calls the division by itself,
 * without relays or scans.
 */
#include "control/ctl_coc.h"

#include <gtest/gtest.h>

#include "alarms/alarm_manager.h"
#include "core/system_alarms.h"
#include "tests/control/feed_fixture.h"

namespace {

class CoCTest : public FeedTest {
protected:
    void SetUp() override {
        FeedTest::SetUp();
        CyclesOnRelay2();
    }
    // The alarm bytes are found by relay number from 1, so 2 here is the relay that Coil(1) and
    // Rec(1) read.
    uint8_t High() { return SV.alarms.byte[AlarmByteOf(kAlarmCyclesHigh1, 2)]; }
    uint8_t Low() { return SV.alarms.byte[AlarmByteOf(kAlarmCyclesLow1, 2)]; }
    struct Step {
        float cycles;
        bool coil;
        int high, low;
    };
    // Steps build on each other, since inside a band the coil and alarms keep their earlier state.
    // The factor 400 holds only while the makeup reads 400: 5.0 cycles is a tower reading of 2000.
    void Expect(const std::vector<Step>& steps) {
        for (const Step& s : steps) {
            SetSensor(1, s.cycles * 400.0f);
            Scan(1);
            EXPECT_NEAR(DD.cycles[1], s.cycles, 1e-4) << s.cycles;
            EXPECT_EQ(Coil(1), s.coil) << s.cycles;
            EXPECT_EQ(High(), s.high) << s.cycles;
            EXPECT_EQ(Low(), s.low) << s.cycles;
        }
    }
};

TEST_F(CoCTest, SwitchesOnTheCyclesWithItsDeadBandAndAlarmHysteresis) {
    StartControls();
    // At 4.2 the coil stays on but at 4.5 it stays off, as it drops by 3.99 and returns only at
    // 4.51. The high alarm set at 6.01 holds at 5.95 and clears at 5.93; the low one set at 1.99
    // holds at 2.015 and clears at 2.03.
    Expect({{5.0f, true, 0, 0},    {4.2f, true, 0, 0},    {3.99f, false, 0, 0}, {4.5f, false, 0, 0},
            {4.51f, true, 0, 0},   {6.01f, true, 1, 0},   {5.95f, true, 1, 0},  {5.93f, true, 0, 0},
            {1.99f, false, 0, 1},  {2.015f, false, 0, 1}, {2.03f, false, 0, 0}});
    // The alarm manager sees the relay's cycles alarm.
    Expect({{6.5f, true, 1, 0}});
    Scan(1);
    EXPECT_NE(std::string(AlarmManager.PanelAlarmText().c_str()).find("(R2) CyclesHiAlarm"), std::string::npos)
        << AlarmManager.PanelAlarmText().c_str();

    // Cycles and alarms are kept in Hand and Off too.
    output_mgr.SetMode(1, HOA_Off);
    Expect({{4.0f, false, 0, 0}, {1.5f, false, 0, 1}});
    // Retyped, the relay takes its alarms with it.
    Change("Relays", "R2Type", "N");
    Scan(1);
    EXPECT_EQ(Low(), 0);
}

TEST_F(CoCTest, NoMakeupValueIsASensorErrorWithTheAlarmsCleared) {
    StartControls();
    Expect({{1.5f, false, 0, 1}, {5.0f, true, 0, 0}});
    // The first three rows spoil the makeup reading, the last three keep it at 400 and spoil the
    // input's name. The tower stays at 2000, so a usable makeup would give 5 cycles and close the
    // coil.
    struct Row {
        float makeup;
        const char* second;
    } rows[] = {{0.0f, "S3"}, {kValueInvalid, "S3"}, {kValueNotAvailable, "S3"}, {400, ""}, {400, "S5"}, {400, "G3"}};
    for (const Row& r : rows) {
        Change("Relays", "R2AssnInput2", r.second);
        SetSensor(2, r.makeup);
        SetSensor(1, 2000);
        Scan(1);
        EXPECT_EQ(DD.cycles[1], kValueInvalid) << r.makeup << " " << r.second;
        EXPECT_FALSE(Coil(1)) << r.makeup << " " << r.second;
        EXPECT_EQ(Rec(1).status, OS_SensorError) << r.makeup << " " << r.second;
        EXPECT_EQ(High() + Low(), 0);
    }
    Change("Relays", "R2AssnInput2", "S3");
    SetSensor(2, 400);
    Scan(1);
    EXPECT_TRUE(Coil(1));
    EXPECT_EQ(Rec(1).status, OS_Blank);
}

TEST_F(CoCTest, AnAlarmLimitLeftAtZeroRaisesNothing) {
    Set("CoCs", "D2HighAlarm", "0");
    Set("CoCs", "D2LowAlarm", "");
    StartControls();
    // Taken as a real limit, a high of 0 would already trip at 5.0 cycles.
    Expect({{5.0f, true, 0, 0}, {0.5f, false, 0, 0}, {-2.0f, false, 0, 0}});
}

TEST(CyclesOfTable, RatioOrInvalid) {
    struct Row {
        float tower, makeup;
        bool have;
        float cycles;
    } rows[] = {{2000, 400, true, 5.0f},          {1500, 300, true, 5.0f},
                {2000, 0, true, kValueInvalid},   {2000, 400, false, kValueInvalid},
                {kValueInvalid, 400, true, kValueInvalid}, {2000, kValueOverRange, true, kValueInvalid},
                {3e38f, 1e-30f, true, kValueInvalid},     {-3e30f, 1e-10f, true, kValueInvalid},
                {0, 400, true, 0.0f}};
    // A quotient too large for a float, such as 3e38 / 1e-30, must come back invalid rather than
    // infinite, while a tower reading of 0 is a valid 0 cycles.
    for (const Row& r : rows) EXPECT_EQ(CyclesOf(r.tower, r.makeup, r.have), r.cycles) << r.tower << "/" << r.makeup;
}

}  // namespace
