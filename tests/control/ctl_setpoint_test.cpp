/*
 * Runs the on/off setpoint control through the scan with readings set by the test. Relay 1 covers
 * the dead band, both control directions, the on delay and unusable readings; relay 2 covers the
 * variant whose setpoint changes with a low level alarm. Expect applies one reading per scan and
 * checks the coil after each. Its steps build on each other, because inside the dead band the
 * result depends on whether the output was already on.
 */
#include "control/ctl_setpoint.h"

#include <gtest/gtest.h>

#include "core/system_alarms.h"
#include "tests/control/control_fixture.h"

namespace {

class SetpointTest : public ControlTest {
protected:
    // Relay 1 runs A on sensor 1, as shipped.
    void SetUp() override {
        ControlTest::SetUp();
        Set("OnOffSetpoints", "A1DeadBand", "100");
    }
    void Expect(const std::vector<std::pair<float, bool>>& steps, int relay = 0) {
        for (const auto& s : steps) {
            // Relay index 0 reads sensor index 0, and any other relay given here is taken to read
            // sensor index 1.
            SetSensor(relay == 0 ? 0 : 1, s.first);
            Scan(1);
            EXPECT_EQ(Coil(relay), s.second) << s.first;
        }
    }
};

TEST_F(SetpointTest, ForceLowerSwitchesOnAboveAndOffBelowTheDeadBand) {
    StartControls();
    // On needs a reading above 1500 and off one below 1400. 1400 is therefore off as the first
    // step but on after 1501, and 1500 no longer switches on at the end.
    Expect({{1400, false}, {1500, false}, {1501, true}, {1450, true}, {1400, true}, {1399, false}, {1500, false}});
    EXPECT_EQ(Rec(0).status, OS_Blank);
}

TEST_F(SetpointTest, ForceHigherSwitchesOnBelow) {
    Set("OnOffSetpoints", "A1CtlDir", "H");
    Set("OnOffSetpoints", "A1SetPoint", "7.0");
    Set("OnOffSetpoints", "A1DeadBand", "0.2");
    StartControls();
    // The dead band lies above the setpoint in this direction: on below 7.0, still on at 7.15, off
    // above 7.2.
    Expect({{7.1f, false}, {6.9f, true}, {7.15f, true}, {7.25f, false}});
}

// A negative output time limit is no limit: the bleed stays on, with no
// "Time Out" and no time-out alarm.
TEST_F(SetpointTest, ANegativeOutputLimitIsNoLimit) {
    for (const char* limit : {"-1", "-5", "-99999999999"}) {
        SCOPED_TRACE(limit);
        Set("Relays", "R1OutputTimeLimit", limit);
        StartControls();
        SetSensor(0, 1600);
        // Longer than one minute, so a -1 taken as a limit of 1 would time out here.
        ScanFor(70);
        EXPECT_TRUE(Coil(0));
        EXPECT_NE(Rec(0).status, OS_TimeOut);
        EXPECT_EQ(SV.alarms.byte[AlarmByteOf(kAlarmOutputTime1, 1)], 0);
        Quiet([] { output_mgr.DeleteControls(); });
        ctl_hold.store(1);
    }
}

TEST_F(SetpointTest, OnDelayShowsTheSecondsLeftAndEndsQuietlyWithoutDemand) {
    Set("OnOffSetpoints", "A1OnDelay", "30");
    StartControls();
    SetSensor(0, 1600);
    Scan(1);
    EXPECT_FALSE(Coil(0));
    EXPECT_EQ(Rec(0).status, OS_OnDelay);
    ScanFor(10);
    EXPECT_NEAR(Rec(0).secsShown, 20, 1);
    ScanFor(19);
    EXPECT_FALSE(Coil(0));
    ScanFor(2);
    EXPECT_TRUE(Coil(0));
    EXPECT_EQ(Rec(0).status, OS_Blank);

    SetSensor(0, 1300);
    Scan(1);
    ASSERT_FALSE(Coil(0));
    SetSensor(0, 1600);
    ScanFor(10);
    // 1450 is inside the dead band, which is no demand for an output that is still off.
    SetSensor(0, 1450);  // demand gone after 10 s: the timer runs out quietly
    ScanFor(19);
    EXPECT_EQ(Rec(0).status, OS_OnDelay);
    ScanFor(2);
    EXPECT_FALSE(Coil(0));
    EXPECT_EQ(Rec(0).status, OS_Blank);
    EXPECT_EQ(Rec(0).secsShown, 0);
}

TEST_F(SetpointTest, ADemandBackBeforeTheDelayEndsSwitchesOnAtItsEnd) {
    Set("OnOffSetpoints", "A1OnDelay", "30");
    StartControls();
    SetSensor(0, 1600);
    ScanFor(10);
    SetSensor(0, 1450);
    ScanFor(10);
    SetSensor(0, 1600);
    ScanFor(9);
    // 29 s have passed since the first demand: the gap in the middle did not restart the delay.
    EXPECT_FALSE(Coil(0));
    ScanFor(2);
    EXPECT_TRUE(Coil(0));
}

TEST_F(SetpointTest, InvalidReadingsSwitchOffWithTheirStatusUntilValidAgain) {
    StartControls();
    Expect({{1600, true}, {kValueInvalid, false}});
    EXPECT_EQ(Rec(0).status, OS_SensorError);
    Expect({{kValueOverRange, false}});
    EXPECT_EQ(Rec(0).status, OS_NoSensor);
    // 1400 would not switch the output on, yet a valid reading is enough to clear the error
    // status.
    Expect({{1400, false}});
    EXPECT_EQ(Rec(0).status, OS_Blank);
    Expect({{1600, true}});
}

TEST_F(SetpointTest, NoInputIsASensorError) {
    // No sensor has this number, so the 1600 on sensor 1 must not reach the control.
    Set("Relays", "R1AssnInput", "S7");
    StartControls();
    SetSensor(0, 1600);
    Scan(1);
    EXPECT_FALSE(Coil(0));
    EXPECT_EQ(Rec(0).status, OS_SensorError);
}

TEST_F(SetpointTest, SecondSetpointWhileTheChosenLowLevelAlarmIsActive) {
    Set("Relays", "R2Type", "B");
    Set("Relays", "R2AssnInput", "S2");
    Set("OnOff2ndSetpoints", "B2SetPoint", "100");
    Set("OnOff2ndSetpoints", "B2DeadBand", "5");
    Set("OnOff2ndSetpoints", "B2CtlDir", "L");
    Set("OnOff2ndSetpoints", "B2LoLvlSetPoint", "200");
    Set("OnOff2ndSetpoints", "B2LoLvlInput", "AX2");
    StartControls();
    // Without the alarm the first setpoint of 100 applies, so 150 switches on.
    Expect({{150, true}}, 1);
    {
        // The inner scope ends the lock before Expect starts to scan.
        ControlsLock hold;
        SV.alarms.byte[InputAlarmByte(kAlarmLevelLow1, 2)] = 1;
    }
    // The alarm moves the setpoint to 200 with the same dead band of 5: 150 now switches off, 196
    // stays on and 194 is below 195.
    Expect({{150, false}, {201, true}, {196, true}, {194, false}}, 1);
    // The first letter picks digital or analog and the last character is the input number from 1,
    // so D with 9 is offset 8. Analog has no input 9, and 0 or another letter gives null.
    EXPECT_EQ(Ctl2ndSetPoint::GetLevelInput('D', 'x', '9'), &SV.alarms.byte[kAlarmLevelSwitchLow1 + 8]);
    EXPECT_EQ(Ctl2ndSetPoint::GetLevelInput('A', 'x', '9'), nullptr);
    EXPECT_EQ(Ctl2ndSetPoint::GetLevelInput('D', 'x', '0'), nullptr);
    EXPECT_EQ(Ctl2ndSetPoint::GetLevelInput('S', 'x', '1'), nullptr);
}

}  // namespace
