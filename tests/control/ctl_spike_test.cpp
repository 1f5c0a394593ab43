// Spike control: on/off about the normal setpoint, the spike point at a
// weekly event, reached and then held for the event's duration, a lock
// during the hold lengthening it, a spike never reached and skipped, and
// the phases kept over a short power loss.
#include <gtest/gtest.h>

#include "control/ctl_spike.h"
#include "core/system_alarms.h"
#include "tests/control/schedule_fixture.h"

namespace {

class SpikeTest : public ScheduleTest {
protected:
    void SetUp() override {
        ScheduleTest::SetUp();
        SetClock(Local(2026, 6, 9, 7, 59));  // a Tuesday
        Relay(5, "O", "S1");
        Spike("SetPoint", "300");
        Spike("SpikePoint", "500");
        Spike("DeadBand", "10");
        Spike("CtlDir", "H");
        Set("SpikeWeeklySetpoints", "R5W1D3A", "y,8,0,A,600");  // Tuesdays
        SetSensor(0, 305);
    }
    void Spike(const char* key, const char* value) {
        Set("SpikeWeeklySetpoints", (std::string("O5") + key).c_str(), value);
    }
    CtlSpike* Control() { return dynamic_cast<CtlSpike*>(output_mgr.Control(4)); }
    static uint8_t Skipped() { return SV.alarms.byte[AlarmByteOf(kAlarmSpikeSkipped1, 5)]; }
};

TEST_F(SpikeTest, HoldsTheSpikePointForItsTimeThenReturnsAndALockLengthensTheHold) {
    InterlockOnInput1("R5");
    StartControls();
    RunSteps(59, 1);
    EXPECT_FALSE(Coil(4));
    EXPECT_EQ(DD.spikeMode[4], 1);
    RunSteps(3, 1);
    // 08:00: driving to the spike point.
    EXPECT_EQ(Control()->Phase(), 1);
    EXPECT_TRUE(Coil(4));
    EXPECT_EQ(Rec(4).cycleActive, 1);
    EXPECT_EQ(DD.spikeMode[4], 2);
    RunSteps(300, 1);
    EXPECT_EQ(Control()->Phase(), 1);
    SetSensor(0, 505);  // reached: the hold starts, the relay stays on to 510
    RunSteps(100, 1);
    EXPECT_EQ(Control()->Phase(), 2);
    EXPECT_TRUE(Coil(4));
    EXPECT_NEAR(DD.spikeSecsLeft[4], 500, 1);
    SetSensor(0, 512);
    RunSteps(2, 1);
    EXPECT_FALSE(Coil(4));
    // Locked for 120 s: the hold's time stands still.
    SetInput(0, false);
    RunSteps(120, 1);
    EXPECT_NEAR(DD.spikeSecsLeft[4], 498, 2);
    SetInput(0, true);
    RunSteps(490, 1);
    EXPECT_EQ(Control()->Phase(), 2);
    SetSensor(0, 495);
    RunSteps(2, 1);
    EXPECT_TRUE(Coil(4));  // below the spike point: on again
    RunSteps(20, 1);
    EXPECT_EQ(Control()->Phase(), 0);
    EXPECT_EQ(DD.spikeMode[4], 1);
    EXPECT_EQ(DD.spikeSecsLeft[4], 0);
    EXPECT_EQ(Rec(4).cycleActive, 0);
    EXPECT_FLOAT_EQ(Control()->CurrentSetpoint(), 300);
    // Back on the normal setpoint: 495 is far above it.
    EXPECT_FALSE(Coil(4));
    EXPECT_EQ(Skipped(), 0);
}

TEST_F(SpikeTest, ASpikeNeverReachedIsSkippedByTheNextEvent) {
    Set("SpikeWeeklySetpoints", "R5W1D4A", "y,8,0,A,600");  // Wednesdays
    StartControls();
    RunSteps(120, 1);
    EXPECT_EQ(Control()->Phase(), 1);
    // Only the setpoints change: the spike goes on.
    Change("SpikeWeeklySetpoints", "O5SetPoint", "310");
    RunSteps(10, 1);
    EXPECT_EQ(Control()->Phase(), 1);
    RunSteps(86400, 20);
    EXPECT_EQ(Control()->Phase(), 1);
    EXPECT_EQ(Skipped(), 1);
    // A schedule change aborts it.
    Change("SpikeWeeklySetpoints", "R5W1D4A", "y,9,0,A,600");
    RunSteps(10, 1);
    EXPECT_EQ(Control()->Phase(), 0);
    EXPECT_FALSE(Control()->EventPending());
}

TEST_F(SpikeTest, NoInputOrABadOneSwitchesOffWithItsStatus) {
    StartControls();
    SetSensor(0, 200);
    RunSteps(2, 1);
    EXPECT_TRUE(Coil(4));
    SetSensor(0, kValueNotAvailable);
    RunSteps(2, 1);
    EXPECT_FALSE(Coil(4));
    EXPECT_EQ(Rec(4).status, OS_NoSensor);
    SetSensor(0, kValueInvalid);
    RunSteps(2, 1);
    EXPECT_EQ(Rec(4).status, OS_SensorError);
    SetSensor(0, 200);
    RunSteps(2, 1);
    EXPECT_TRUE(Coil(4));
    EXPECT_EQ(Rec(4).status, OS_Blank);
}

TEST_F(SpikeTest, AShortPowerLossResumesTheHoldWithItsTimeLeft) {
    StartControls();
    RunSteps(61, 1);
    SetSensor(0, 505);
    RunSteps(200, 1);
    ASSERT_EQ(Control()->Phase(), 2);
    int left = DD.spikeSecsLeft[4];
    PowerLoss(100);
    EXPECT_EQ(Control()->Phase(), 2);
    EXPECT_EQ(DD.spikeMode[4], 2);
    RunSteps(left - 10, 1);
    EXPECT_EQ(Control()->Phase(), 2);
    RunSteps(20, 1);
    EXPECT_EQ(Control()->Phase(), 0);
    // Past the restore window the spike is gone.
    Change("SpikeWeeklySetpoints", "R5W1D3A", "y,8,20,A,600");
    RunSteps(600, 1);
    ASSERT_EQ(Control()->Phase(), 2);
    PowerLoss(700);
    EXPECT_EQ(Control()->Phase(), 0);
    EXPECT_EQ(DD.spikeMode[4], 1);
}

TEST_F(SpikeTest, AnEventFoundWhileLockedIsSavedAndKeptOverAPowerLoss) {
    InterlockOnInput1("R5");
    StartControls();
    SetInput(0, false);
    RunSteps(120, 1);
    EXPECT_TRUE(Control()->EventPending());
    EXPECT_EQ(Control()->Phase(), 0);
    // Letter, mode, phase 0, held back, entry 2 (Tuesday of week 1).
    std::vector<uint8_t> rec = FramAt(FRAM_Addr[4], 5);
    EXPECT_EQ(rec, (std::vector<uint8_t>{'O', HOA_Auto, 0, 255, 2}));
    PowerLoss(60);
    EXPECT_NE(Console().find("Spike was delayed to interlock."), std::string::npos);
    SetInput(0, true);
    RunSteps(5, 1);
    EXPECT_EQ(Control()->Phase(), 1);
}

}  // namespace
