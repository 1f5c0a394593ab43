/*
 * Runs a type W relay through whole scans: settings go in before StartControls, a request raises
 * or clears alarm 13, and coil, LED and relay record are read after the scans. Relay numbers in
 * settings count from 1 but the calls count from 0, so R3 is Coil(2). The last test turns to relay
 * 1, type N, in Auto and Hand.
 */
#include "control/ctl_alarm.h"

#include <gtest/gtest.h>

#include "tests/control/control_fixture.h"

namespace {

class AlarmRelayTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        Set("Relays", "R1Type", "N");
        Set("Relays", "R3Type", "W");
        Set("Critical Alarm", "CriticalAlarmActionAlarmRelay", "yes");
        Set("Critical Alarm", "S1SnEr", "yes");
    }
    void Alarm(int value) { ControlRequest("alarm 13 " + std::to_string(value)); }
};

TEST_F(AlarmRelayTest, ClosedContactEnergisesOnAWatchedAlarm) {
    StartControls();
    Scan(2);
    EXPECT_FALSE(Coil(2));
    Alarm(1);
    Scan(2);  // the alarm scan runs after the outputs
    EXPECT_TRUE(Coil(2));
    EXPECT_TRUE(Led(2));
    Alarm(0);
    Scan(2);
    EXPECT_FALSE(Coil(2));
}

TEST_F(AlarmRelayTest, OpenContactIsInvertedAndStaysEnergisedThroughAllOff) {
    Set("Alarm", "AlarmActiveState", "Open");
    StartControls();
    Scan(1);
    EXPECT_TRUE(Coil(2));
    EXPECT_FALSE(Led(2));
    Alarm(1);
    Scan(2);
    EXPECT_FALSE(Coil(2));
    EXPECT_TRUE(Led(2));
    Alarm(0);
    Scan(2);
    EXPECT_TRUE(Coil(2));
    // All off leaves an inverted relay at its idle level, which is energised: mask 0x04 is bit 2
    // alone, relay 3.
    output_mgr.AllOff();
    EXPECT_EQ(sim().Relays(), 0x04);
}

TEST_F(AlarmRelayTest, ChangingTheSenseKeepsTheCoilAcrossTheChange) {
    StartControls();
    Alarm(1);
    Scan(2);
    ASSERT_TRUE(Coil(2));
    Change("Alarm", "AlarmActiveState", "Open");
    Scan(2);
    EXPECT_FALSE(Coil(2));  // inverted now: the alarm drops the coil
    EXPECT_TRUE(output_mgr.Control(2)->Inverted());
}

TEST_F(AlarmRelayTest, WithoutTheAlarmRelaySwitchItStaysOff) {
    Set("Critical Alarm", "CriticalAlarmActionAlarmRelay", "no");
    StartControls();
    Alarm(1);
    Scan(3);
    EXPECT_FALSE(Coil(2));
}

// Relay 3's own limit is 0, yet the coil comes on and has timed out 61 s later, which follows the
// 1 set for relay 8.
TEST_F(AlarmRelayTest, UsesRelayEightsTimeLimits) {
    Set("Relays", "R8OutputTimeLimit", "1");
    Set("Relays", "R3OutputTimeLimit", "0");
    StartControls();
    Alarm(1);
    Scan(2);
    ASSERT_TRUE(Coil(2));
    ScanFor(61);
    EXPECT_FALSE(Coil(2));
    EXPECT_EQ(Rec(2).status, OS_TimeOut);
}

TEST_F(AlarmRelayTest, NoControlStaysOffInAutoAndHasNoHandLimit) {
    Set("Relays", "R1HandTimeLimit", "1");  // not read for N
    StartControls();
    Scan(2);
    EXPECT_FALSE(Coil(0));
    EXPECT_EQ(Rec(0).status, OS_Blank);
    // Hand outlasts the limit of 1 set above: the coil is still on after 120 s, and the shown time
    // has counted all of it.
    output_mgr.SetMode(0, HOA_Hand);
    ScanFor(120);
    EXPECT_TRUE(Coil(0));
    EXPECT_NEAR(Rec(0).secsShown, 120, 1);
}

}  // namespace
