// Intermittent blowdown through the scan on the stopped clock: the sample,
// hold and blowdown steps of a time- and a volume-triggered relay, the
// calibration hand-shake and the settings that disable it.
#include <gtest/gtest.h>

#include "control/ctl_intermittent.h"
#include "control/flow_meter.h"
#include "control/input_manager.h"
#include "control/output_mgr.h"
#include "control/sensor.h"
#include "platform/sim/board/sim_board.h"
#include "tests/control/feed_fixture.h"

namespace {

class IntermittentTest : public FeedTest {
protected:
    void Blowdown(const char* key, const char* value) { Set("IntermittentBlowdowns", key, value); }
    // Relay 1 on generic input 1, whose reading the test sets.
    void Relay1(const char* type) {
        Relay(1, type, "G1");
        Blowdown("E1SetPoint", "2000");
        Blowdown("E1IntTime", "5");  // minutes
        Blowdown("E1SampDur", "60");
        Blowdown("E1HoldTime", "30");
        Blowdown("E1MaxTime", "10");
        Blowdown("G1SensorBand", "500");
        DD.genericValue[0] = 1990.0f;
    }
    // A contact meter of one volume unit per contact on digital input 1,
    // named "DA " as relay 1's water meter.
    void Meter() {
        Set("Digital Inputs", "DI1Type", "CO");
        Set("Contacts", "C1Src", "1");
        Set("Contacts", "CO1VolPerContact", "1");
        Blowdown("E1WtrMtrInput", "DA ");
        Blowdown("E1Vol2TrigSamp", "100");
        Blowdown("E1MxTmBfrSamp", "60");  // minutes
    }
    void Pulses(unsigned n) { sim().AddPulses(plat::sim::SimBoard::BoardInput(0), n); }
    static int Status() { return SV.output[0].status; }
    static const char* StatusText() { return OutStText(SV.output[0].status); }
};

TEST(BlowdownTime, FullOrProportionalToTheDistanceAboveTheSetpoint) {
    struct Row {
        float reading, setpoint, band;
        int max, want;
    } rows[] = {
        {2250, 2000, 500, 600, 300}, {2600, 2000, 500, 600, 600}, {2500, 2000, 500, 600, 600},
        {1990, 2000, 500, 600, 0},   {2000, 2000, 500, 600, 0},   {2001, 2000, 500, 600, 1},
        {1990, 2000, 0, 600, 600},   {2250, 2000, -500, 600, 600},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.reading);
        EXPECT_EQ(BlowdownTime(r.reading, r.setpoint, r.band, r.max), r.want);
    }
}

TEST_F(IntermittentTest, ATimedCycleSamplesHoldsBlowsDownAndWaits) {
    Relay1("G");
    DD.genericValue[0] = 2250.0f;  // 300 s of blowdown
    StartControls();
    // Sample 0-60, hold 60-90, blowdown 90-390, hold 390-420, and with the
    // reading now below the setpoint wait the interval to the next sample.
    std::vector<Edge> first = Edges(0, 100);
    EXPECT_TRUE(SameEdges(first, {{0, true}, {60, false}, {90, true}}));
    EXPECT_STREQ(StatusText(), "Blowdown");
    DD.genericValue[0] = 1990.0f;
    std::vector<Edge> rest = Edges(0, 700);
    EXPECT_TRUE(SameEdges(rest, {{290, false}, {620, true}, {680, false}}));
    EXPECT_EQ(Status(), OS_Holding);
    Run(30);
    EXPECT_EQ(Status(), OS_Waiting);
    EXPECT_STREQ(StatusText(), "Waiting");
}

TEST_F(IntermittentTest, AFixedBlowdownRunsTheMaximumTime) {
    Relay1("E");
    Blowdown("E1MaxTime", "2");
    DD.genericValue[0] = 2001.0f;
    StartControls();
    std::vector<Edge> edges = Edges(0, 220);
    EXPECT_TRUE(SameEdges(edges, {{0, true}, {60, false}, {90, true}, {210, false}}));
}

TEST_F(IntermittentTest, AVolumeTriggeredCycleWaitsForItsVolumeAcrossAMeterReset) {
    Relay1("F");
    Meter();
    StartControls();
    Run(100);  // sample and hold; the reading is below the setpoint
    EXPECT_EQ(Status(), OS_Waiting2);
    EXPECT_STREQ(StatusText(), "Waiting");
    Pulses(60);
    Run(5);
    EXPECT_FLOAT_EQ(DD.relayVolume[0], 60.0f);
    EXPECT_FALSE(Coil(0));
    // The meter is reset between two steps: the 60 counted stay counted.
    FlowDig[0].RequestReset();
    Run(5);
    Pulses(30);
    Run(5);
    EXPECT_FLOAT_EQ(DD.relayVolume[0], 90.0f);
    EXPECT_EQ(Status(), OS_Waiting2);
    Pulses(15);
    std::vector<Edge> edges = Edges(0, 100);
    ASSERT_FALSE(edges.empty());
    EXPECT_TRUE(edges[0].on);
    EXPECT_LE(edges[0].at, 3);
    // The count starts again with the sample.
    EXPECT_FLOAT_EQ(DD.relayVolume[0], 0.0f);
}

TEST_F(IntermittentTest, TheMaximumTimeBeforeASampleStartsOneAndKeepsTheCount) {
    Relay1("H");
    Meter();
    StartControls();
    Run(100);
    Pulses(40);
    Run(5);
    ASSERT_EQ(Status(), OS_Waiting2);
    std::vector<Edge> edges = Edges(0, 3700);
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_TRUE(edges[0].on);
    EXPECT_GE(edges[0].at, 3580);
    EXPECT_FLOAT_EQ(DD.relayVolume[0], 40.0f);
}

TEST_F(IntermittentTest, ACalibrationDuringABlowdownTurnsItIntoASampleThenWaits) {
    Relay(1, "E", "S1");
    Set("Sensors", "S1Type", "C");
    Blowdown("E1SetPoint", "-1");  // any reading blows down
    Blowdown("E1IntTime", "5");
    Blowdown("E1SampDur", "60");
    Blowdown("E1HoldTime", "30");
    Blowdown("E1MaxTime", "10");
    StartControls();
    Run(120);  // sample, hold, 30 s into the blowdown
    ASSERT_EQ(Status(), OS_Blowdown);
    int wait = 0;
    CSensor* sensor = Sensor[0];
    ASSERT_NE(sensor, nullptr);
    Quiet([&] { ASSERT_TRUE(sensor->PreCal(kCalOwnerWeb)); });
    // The control waits for the calibration itself: the calibration's lock
    // leaves it out.
    ASSERT_NE(output_mgr.Control(0), nullptr);
    EXPECT_EQ(output_mgr.Control(0)->LockMask() & (1 << IL_Sensor1Cal), 0);
    wait = 0;
    Quiet([&] { wait = output_mgr.Calibrate(0, false); });
    // The 30 s run count toward a sample of 60, then the hold.
    EXPECT_EQ(wait, 60 + 30 - 30);
    EXPECT_EQ(Status(), OS_Sampling);
    std::vector<Edge> edges = Edges(0, 120);
    EXPECT_TRUE(SameEdges(edges, {{30, false}}));
    EXPECT_EQ(Status(), OS_Calibrate);
    EXPECT_STREQ(StatusText(), "Calibrate");
    Quiet([&] { ASSERT_TRUE(sensor->PostCal(kCalOwnerWeb)); });
    Run(2);
    EXPECT_EQ(Status(), OS_Sampling);
    EXPECT_TRUE(Coil(0));
}

TEST_F(IntermittentTest, UnusableSettingsKeepTheValveClosed) {
    struct Row {
        const char* what;
        const char* type;
        const char* input;
        const char* meterCode;
        const char* trigger;
        const char* diType;
    } rows[] = {
        {"trigger volume 0", "F", "G1", "DA ", "0", "CO"},
        {"trigger volume negative", "H", "G1", "DA ", "-5", "CO"},
        {"no meter code", "F", "G1", "", "100", "CO"},
        {"unknown meter kind", "F", "G1", "Z1 ", "100", "CO"},
        {"digital digit past the inputs", "F", "G1", "D7 ", "100", "CO"},
        {"analog digit past the inputs", "F", "G1", "A9 ", "100", "CO"},
        {"analog input not a flow meter", "F", "G1", "A1 ", "100", "CO"},
        {"digital input not a meter", "F", "G1", "DA ", "100", "LS"},
        {"sensor not set up", "E", "S2", "", "0", "CO"},
        {"no input", "E", "", "", "0", "CO"},
        {"a relay as input", "E", "R2", "", "0", "CO"},
        {"sensor digit past the sensors", "E", "S9", "", "0", "CO"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Relay1(r.type);
        Set("Relays", "R1AssnInput", r.input);
        Set("Sensors", "S2Type", "N");
        Meter();
        Blowdown("E1WtrMtrInput", r.meterCode);
        Blowdown("E1Vol2TrigSamp", r.trigger);
        Set("Digital Inputs", "DI1Type", r.diType);
        StartControls();
        Pulses(500);
        EXPECT_EQ(OnSeconds(0, 200), 0);
        EXPECT_EQ(Status(), OS_Blank);
        Quiet([] { output_mgr.DeleteControls(); });
        ResetGlobals();
        ResetInputObjects();
    }
}

}  // namespace
