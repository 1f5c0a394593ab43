// Pump-stroke verification: strokes against the relay that drives the pump,
// the failure alarm and its delay, the total in the liquid unit and FRAM.
#include "control/pump_stroke.h"
#include "core/hw/fram_layout.h"
#include "tests/control/control_fixture.h"

namespace {

class PumpStrokeTest : public ControlTest {
protected:
    void Meter(const char* source, const char* name, const char* vps, const char* delayMin) {
        Set("ZozoDozos", "PF1Src", source);
        Set("ZozoDozos", "PF1Name", name);
        Set("ZozoDozos", "PF1VPS", vps);
        Set("ZozoDozos", "PF1Alm", delayMin);
        Quiet([] { ZozoDozo[0].Init(0); });
    }
    // The setting counts inputs from one and BoardInput from zero, so source "3" is input 2 here.
    void Strokes(unsigned n) { sim().AddPulses(plat::sim::SimBoard::BoardInput(2), n); }
    static void Relay2(bool on) { SV.output[1].on = on ? 1 : 0; }
    // Update runs before the clock moves, so the time added by one Step is first seen by the next
    // one.
    void Step(int seconds = 1) {
        ZozoDozo[0].Update(false);
        plat::sim::clock_step_ms(static_cast<uint64_t>(seconds) * 1000);
    }
    static uint8_t Alarm() { return SV.alarms.byte[AlarmByteOf(kAlarmPumpFailure1, 1)]; }
    static int Status() { return DD.pumpStroke[0].status; }
};

TEST_F(PumpStrokeTest, StrokesWhileOnCountAndTheirAbsenceFails) {
    Set("Global Units", "LiquidUnits", "G");
    // A stroke of 3785.412109375 ml is one gallon, so the total in gallons equals the number of
    // strokes counted: 3 strokes read 3.0.
    Meter("3", "R2", "3785.412109375", "1");
    ZozoDozo[0].ResetTotal();
    Relay2(false);
    Strokes(5);  // made while the relay is off: dropped
    Step();
    EXPECT_EQ(Status(), 2);
    Relay2(true);
    Strokes(3);
    Step();
    EXPECT_EQ(Status(), 3);
    EXPECT_FLOAT_EQ(DD.pumpStroke[0].total, 3.0f);
    EXPECT_FLOAT_EQ(DD.pumpStroke[0].rate, kValueNotAvailable);
    // A delay of 1 minute is 60 s. The last stroke was counted before the clock moved, so these
    // Updates fall 1 to 60 s after it and must stay quiet; the two that follow, at 61 and 62 s,
    // must bring the alarm.
    for (int s = 0; s < 60; ++s) Step();
    EXPECT_EQ(Alarm(), 0);
    Step();
    Step();
    EXPECT_EQ(Alarm(), 1);
    EXPECT_EQ(Status(), 14);
    Strokes(1);
    Step();
    EXPECT_EQ(Alarm(), 0);
    EXPECT_EQ(Status(), 3);
    EXPECT_FLOAT_EQ(DD.pumpStroke[0].total, 4.0f);
    // The relay going off clears a failure too.
    for (int s = 0; s < 62; ++s) Step();
    ASSERT_EQ(Alarm(), 1);
    Relay2(false);
    Step();
    EXPECT_EQ(Alarm(), 0);
    EXPECT_EQ(Status(), 2);
    // The total is kept as a value and its complement.
    float kept = 0.0f;
    std::vector<uint8_t> v = FramAt(FramPosiTotal(0), 4);
    // The first four bytes are the float itself; copying them avoids reading a float through a
    // byte pointer.
    memcpy(&kept, v.data(), 4);
    EXPECT_FLOAT_EQ(kept, 4.0f);
}

TEST_F(PumpStrokeTest, LiquidUnitsDivideTheMillilitres) {
    struct Row {
        const char* unit;
        float perStroke;
    };
    // For 500 ml a stroke the divisors 1000000, 3785.41 and 1000 give 0.0005, about 0.132 and 0.5.
    // An empty unit counts as litres.
    for (const Row& r : {Row{"m", 500.0f / 1000000.0f}, Row{"Gallons", 500.0f / 3785.412109375f},
                         Row{"L", 500.0f / 1000.0f}, Row{"", 500.0f / 1000.0f}}) {
        SCOPED_TRACE(r.unit);
        Set("Global Units", "LiquidUnits", r.unit);
        Meter("3", "R2", "500", "5");
        EXPECT_FLOAT_EQ(ZozoDozo[0].volumePerStroke, r.perStroke);
    }
}

TEST_F(PumpStrokeTest, WithoutARelayTheMeterNeverAlarms) {
    // None of these names yields a usable relay, and the meter's relay becomes 9. Even a zero
    // delay with relay 2 on and no strokes must then raise nothing.
    for (const char* name : {"Relay", "R9", "R0", ""}) {
        SCOPED_TRACE(name);
        Meter("3", name, "1", "0");
        Relay2(true);
        for (int s = 0; s < 5; ++s) Step();
        EXPECT_EQ(ZozoDozo[0].relay, 9);
        EXPECT_EQ(Status(), 0);
        EXPECT_EQ(Alarm(), 0);
    }
    // No input: not configured at all.
    Meter("0", "R2", "1", "0");
    Step();
    EXPECT_EQ(ZozoDozo[0].input, -1);
    EXPECT_EQ(Status(), 0);
}

TEST_F(PumpStrokeTest, ShorterDelayBringsTheFailureForwardLongerDoesNotPostponeIt) {
    Meter("3", "R2", "1", "10");
    Relay2(true);
    Strokes(1);
    Step(60);
    EXPECT_EQ(Alarm(), 0);
    Change("ZozoDozos", "PF1Alm", "0.5");  // 30 s from now instead of 540
    // This Update still runs at 60 s, and only then does the clock move to 90 s. The next two run
    // at 90 and 91 s, and by the second the shortened delay has passed.
    Step(30);
    EXPECT_EQ(Alarm(), 0);
    Step();
    Step();
    EXPECT_EQ(Alarm(), 1);
    Strokes(1);
    Step();
    ASSERT_EQ(Alarm(), 0);
    // The stroke counted at 92 s armed a 30 s delay. The Updates after this change run at 93 and
    // 124 s, the second 32 s after the stroke, so an alarm there proves that the 60 minutes did
    // not replace it.
    Change("ZozoDozos", "PF1Alm", "60");
    Step(31);
    Step();
    EXPECT_EQ(Alarm(), 1);  // the armed deadline stands
}

TEST_F(PumpStrokeTest, RequestedResetDatesTheMeterAndTheConfiguration) {
    Meter("3", "R2", "1000", "5");
    Relay2(true);
    Strokes(4);
    Step();
    ASSERT_GT(DD.pumpStroke[0].total, 0.0f);
    // The request alone leaves the total as it is; the next Update clears it and writes the date
    // to both the settings and the display data.
    ZozoDozo[0].RequestReset();
    EXPECT_GT(DD.pumpStroke[0].total, 0.0f);
    Step();
    EXPECT_FLOAT_EQ(DD.pumpStroke[0].total, 0.0f);
    String date = store_.getFieldValue(String("ZozoDozos"), String("PF1RstDt"));
    EXPECT_EQ(date.length, 17);
    EXPECT_EQ(DD.pumpStroke[0].resetDate, date);
}

TEST_F(PumpStrokeTest, ScanAgainstTheBoardRaisesAndClearsTheFailure) {
    Set("ZozoDozos", "PF1Src", "3");
    Set("ZozoDozos", "PF1Name", "R2");
    Set("ZozoDozos", "PF1VPS", "1000");
    Set("ZozoDozos", "PF1Alm", "1");
    StartControls();
    // Outputs are indexed from zero, so 1 is R2. Hand keeps its coil on, which the meter needs
    // before it expects strokes.
    output_mgr.SetMode(1, HOA_Hand);
    const int board = plat::sim::SimBoard::BoardInput(2);
    sim().SetCounterRate(board, 100);  // the pump strokes once a second
    ScanFor(10);
    EXPECT_TRUE(Coil(1));
    EXPECT_EQ(Status(), 3);
    // At 1000 ml a stroke and one stroke a second, ten seconds give about 10 litres; the tolerance
    // covers strokes at either end of the scan.
    EXPECT_NEAR(DD.pumpStroke[0].total, 10.0f, 1.5f);
    sim().SetCounterRate(board, 0);
    // The two scans end about 55 and 65 s after the strokes stop, on either side of the 60 s
    // delay.
    ScanFor(55);
    EXPECT_EQ(Alarm(), 0);
    ScanFor(10);
    EXPECT_EQ(Alarm(), 1);
    EXPECT_EQ(Status(), 14);
    sim().SetCounterRate(board, 100);
    ScanFor(3);
    EXPECT_EQ(Alarm(), 0);
    EXPECT_EQ(Status(), 3);
}

}  // namespace
