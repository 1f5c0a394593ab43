// 4-20 mA inputs (calibrated current, generic values, levels, their alarms
// and calibration steps) and 4-20 mA outputs (each source kind, ranges,
// locks, loop calibration) against the simulated board.
#include <cmath>

#include "control/four20_in.h"
#include "control/four20_out.h"
#include "core/hw/adc.h"
#include "platform/sim/board/sim_plant.h"
#include "tests/control/control_fixture.h"

namespace {

// Tests drive an input in three steps: settings go in with Set and are loaded by ReadIn, Feed puts
// a converter count through the ADC conversion, and Scan420 turns it into the values, alarms and
// statuses that are checked. A step left out leaves the later ones working on old data.
class Four20Test : public ControlTest {
protected:
    // The base fixture is set up first, then the flags are saved before the board bits are OR-ed
    // in; saving them later would make TearDown restore the altered set. HW is global, so the
    // change would otherwise outlive the test.
    void SetUp() override {
        ControlTest::SetUp();
        sim().SetProfile(plat::sim::kProfileFull);
        savedFlags_ = HW.hwFlags;
        HW.hwFlags |= kHw420In | kHw420Out1 | kHw420Out2 | kHw420Out3 | kHw420Out4;
    }
    void TearDown() override {
        HW.hwFlags = savedFlags_;
        ControlTest::TearDown();
    }
    // A converter count on input i (0-7) and its raw current by the input's formula.
    static float Feed(int i, int count) {
        // Only the conversion runs here; DD and SV change at the next Scan420. The returned
        // current is worked out independently with the same scaling, 58.28 mA over 16384 counts or
        // about 0.0036 mA a count, so callers compare against the quantised current and not the
        // one they asked for.
        sim().SetAnalogInput(i, static_cast<uint16_t>(count));
        ADC.ADCConversion420In(i);
        return static_cast<float>(count) * (1.0f / 16384.0f) * 1457.0f / 1000.0f * 40.0f;
    }
    // Inverse of the formula in Feed, rounded to the nearest count. 12 mA gives 3373.5, so count
    // 3374, which reads back as about 12.0018 mA.
    static int CountFor(float mA) { return static_cast<int>(std::lround(mA * 16384.0 / (1.457 * 40.0))); }
    void ReadIn() {
        Quiet([] { Four20In.ReadACF(); });
    }
    void Scan420() {
        Quiet([] { Four20In.UpdateFour20In(); });
    }
    uint32_t savedFlags_ = 0;
};

TEST_F(Four20Test, CalibratedCurrentFollowsTheTwoPoints) {
    struct Row {
        const char* p4;
        const char* p20;
    };
    // The second pair really bends the line: a raw 12.0018 becomes (12.0018 - 4.2) * 16 / 15.3 +
    // 4, about 12.159 mA. The last two pairs have equal points, which would divide by zero, so the
    // raw current is expected to pass through unchanged.
    for (const Row& r : {Row{"4.0", "20.0"}, Row{"4.2", "19.5"}, Row{"0", "0"}, Row{"7", "7"}}) {
        SCOPED_TRACE(r.p4);
        Set("4-20mA inputs", "AI14mACal", r.p4);
        Set("4-20mA inputs", "AI120mACal", r.p20);
        ReadIn();
        float raw = Feed(0, CountFor(12.0f));
        Scan420();
        float p4 = static_cast<float>(atof(r.p4)), p20 = static_cast<float>(atof(r.p20));
        float want = p4 == p20 ? raw : (raw - p4) * (20.0f - 4.0f) / (p20 - p4) + 4.0f;
        EXPECT_FLOAT_EQ(DD.in420Raw[0], raw);
        EXPECT_FLOAT_EQ(DD.in420mA[0], want);
    }
    // An invalid converter word: no current at all.
    sim().SetAnalogInput(0, 0x4000);
    // 0x4000 is 16384, which the formula in Feed would turn into 58.28 mA; the conversion has to
    // mark it invalid instead, and the mark has to survive calibration rather than be scaled as a
    // number.
    ADC.ADCConversion420In(0);
    Scan420();
    EXPECT_FLOAT_EQ(DD.in420Raw[0], kValueInvalid);
    EXPECT_FLOAT_EQ(DD.in420mA[0], kValueInvalid);
}

TEST_F(Four20Test, GenericInputsScaleAndAlarm) {
    // Calibration points of exactly 4 and 20 make the calibrated current equal to the raw one, so
    // the expected values below can be computed from raw.
    Set("4-20mA inputs", "AI14mACal", "4");
    Set("4-20mA inputs", "AI120mACal", "20");
    Set("Generics", "G1Src", "1");
    Set("Generics", "G14ma", "0");
    // G1 runs from 0 at 4 mA to 200 at 20 mA, or 12.5 units per mA, which puts its limits of 50
    // and 150 at 8 and 16 mA.
    Set("Generics", "G120ma", "200");
    Set("Generics", "G1LoAlmLmt", "50");
    Set("Generics", "G1HiAlmLmt", "150");
    Set("Generics", "G2Src", "1");  // the same input with its own scaling, limits unset
    Set("Generics", "G24ma", "100");
    Set("Generics", "G220ma", "-100");
    ReadIn();
    const int low1 = InputAlarmByte(kAlarmGenericLow1, 1), high1 = InputAlarmByte(kAlarmGenericHigh1, 1),
              err1 = InputAlarmByte(kAlarmGenericSensorError1, 1), high2 = InputAlarmByte(kAlarmGenericHigh1, 2);
    struct Row {
        float mA;
        int low, high, error, status;
    };
    // The 8 mA row sits on the edge: it rounds to count 2249, or 7.99998 mA, so G1 reads just
    // under its limit of 50 and the low alarm is due. A change in count rounding or scaling can
    // flip this row. The last two rows lie outside 3 to 21 mA, where the sensor error replaces
    // both limit alarms.
    for (const Row& r : {Row{8.0f, 1, 0, 0, 11}, Row{12.0f, 0, 0, 0, 1}, Row{19.0f, 0, 1, 0, 10},
                         Row{2.5f, 0, 0, 1, 9}, Row{21.5f, 0, 0, 1, 9}}) {
        SCOPED_TRACE(r.mA);
        float raw = Feed(0, CountFor(r.mA));
        Scan420();
        bool inRange = raw >= 3.0f && raw <= 21.0f;
        float want1 = inRange ? (raw - 4.0f) * 200.0f / 16.0f + 0.0f : kValueInvalid;
        // The falling scale gives about 50 at 8 mA, so the high alarm is due, but about -0.02 at
        // 12 mA, since the count reads slightly above 12, so there it is not.
        float want2 = inRange ? (raw - 4.0f) * -200.0f / 16.0f + 100.0f : kValueInvalid;
        EXPECT_FLOAT_EQ(DD.genericCurrent[0], raw);
        EXPECT_FLOAT_EQ(DD.genericCurrent[1], raw);
        EXPECT_FLOAT_EQ(DD.genericValue[0], want1);
        EXPECT_FLOAT_EQ(DD.genericValue[1], want2);
        EXPECT_EQ(SV.alarms.byte[low1], r.low);
        EXPECT_EQ(SV.alarms.byte[high1], r.high);
        EXPECT_EQ(SV.alarms.byte[err1], r.error);
        EXPECT_EQ(SV.genericStatus[0], r.status);
        // Unset limits (0.0) raise the high alarm for any positive value.
        EXPECT_EQ(SV.alarms.byte[high2], inRange && want2 > 0.0f ? 1 : 0);
    }
    EXPECT_EQ(SV.genericStatus[2], 1);  // no source
}

TEST_F(Four20Test, LevelsFromTheEmptyAndFullCurrents) {
    Set("4-20mA inputs", "AI24mACal", "4");
    Set("4-20mA inputs", "AI220mACal", "20");
    // Source numbers count from 1, so source 2 is the input at index 1, the one fed below.
    Set("Levels", "AL1Src", "2");
    Set("Levels", "AL1TnkEm", "5");
    Set("Levels", "AL1TnkFl", "19");
    Set("Levels", "AL1FlTnkVol", "700");
    Set("Levels", "AL1LoAlmLmt", "100");
    Set("Levels", "AL2Src", "2");  // equal points: no level at all
    Set("Levels", "AL2TnkEm", "9");
    Set("Levels", "AL2TnkFl", "9");
    ReadIn();
    const int low = InputAlarmByte(kAlarmLevelLow1, 1), err = InputAlarmByte(kAlarmLevelSensorError1, 1);
    struct Row {
        float mA;
        int low, error, status;
    };
    // With 5 mA empty, 19 mA full and a volume of 700, each mA is worth 50 units: 12 mA reads
    // about 350, and 6 mA about 50, below the low limit of 100. 4.5 mA is within 3 to 21 mA but
    // would give -25, so it counts as a sensor error just like 2 mA, without a low alarm.
    for (const Row& r : {Row{12.0f, 0, 0, 1}, Row{6.0f, 1, 0, 11}, Row{4.5f, 0, 1, 9}, Row{2.0f, 0, 1, 9}}) {
        SCOPED_TRACE(r.mA);
        float raw = Feed(1, CountFor(r.mA));
        Scan420();
        float level = 700.0f * (raw - 5.0f) / (19.0f - 5.0f);
        float want = raw < 3.0f || raw > 21.0f || level < 0.0f ? kValueInvalid : level;
        EXPECT_FLOAT_EQ(DD.levelValue[0], want);
        EXPECT_EQ(SV.alarms.byte[low], r.low);
        EXPECT_EQ(SV.alarms.byte[err], r.error);
        EXPECT_EQ(SV.levelStatus[0], r.status);
        EXPECT_FLOAT_EQ(DD.levelValue[1], kValueInvalid);
    }
    // Exactly at the empty current the tank reads 0.
    Four20In.mA[1] = 5.0f;
    EXPECT_FLOAT_EQ(Four20In.CalculateLevel(0), 0.0f);
}

TEST_F(Four20Test, CalibrationStepsTakeTheRawCurrentInTheirWindow) {
    struct Row {
        float mA;
        bool twenty;
        int result;
    };
    // Both windows include their ends: 2 to 6 mA for the 4 mA point and 18 to 22 mA for the 20 mA
    // point. Result 0 means stored, 1 outside the window and 2 no valid reading.
    for (const Row& r : {Row{2.0f, false, 0}, Row{6.0f, false, 0}, Row{6.05f, false, 1}, Row{1.9f, false, 1},
                         Row{18.0f, true, 0}, Row{22.0f, true, 0}, Row{17.9f, true, 1}, Row{kValueInvalid, true, 2}}) {
        SCOPED_TRACE(r.mA);
        // The raw current is stored directly, skipping the converter, so the window ends are hit
        // exactly and not to the nearest count. Index 2 belongs to input 3, as the calibration
        // calls count from 1.
        Four20In.rawmA[2].store(r.mA);
        const char* key = r.twenty ? "AI320mACal" : "AI34mACal";
        // The marker "x" shows whether the step wrote the setting: a refused step must leave the
        // old calibration point as it was.
        Set("4-20mA inputs", key, "x");
        int result = r.twenty ? Four20In.Calibrate20mA(3) : Four20In.Calibrate4mA(3);
        EXPECT_EQ(result, r.result);
        String stored = store_.getFieldValue(String("4-20mA inputs"), String(key));
        if (r.result == 0)
            EXPECT_FLOAT_EQ(static_cast<float>(atof(stored.c_str())), r.mA);
        else
            EXPECT_EQ(stored, "x");
    }
    // No such input: refused, never reported as taken.
    EXPECT_EQ(Four20In.Calibrate4mA(0), CFour20In::kCalNoReading);
    EXPECT_EQ(Four20In.Calibrate4mA(9), CFour20In::kCalNoReading);
}

TEST_F(Four20Test, TowerDrivesAnInputWithItsMakeupFlow) {
    plat::sim::SimPlant::Params p = plat::sim::SimPlant::TowerDefaults();
    p.makeupFlowInput = 0;
    sim().AttachPlant(std::make_shared<plat::sim::SimPlant>(p));
    ADC.ADCConversion420In(0);
    Scan420();
    // The makeup flow is expected to equal the evaporation, mapped from zero to full flow onto 4
    // to 20 mA. The tolerance of 0.01 mA covers the converter step of about 0.0036 mA.
    EXPECT_NEAR(DD.in420Raw[0], 4.0 + 16.0 * p.evaporationLph / p.makeupFlowFullLph, 0.01);
    Feed(0, CountFor(20.0f));  // a word set from outside stands over the plant
    Scan420();
    EXPECT_NEAR(DD.in420Raw[0], 20.0, 0.01);
    sim().AttachPlant(nullptr);
}

TEST_F(Four20Test, WithoutTheInputBoardNothingIsWritten) {
    HW.hwFlags &= ~kHw420In;
    Set("Generics", "G1Src", "1");
    // The alarm is raised beforehand so that finding it at 0 later proves it was cleared, not
    // merely never set.
    SV.alarms.byte[InputAlarmByte(kAlarmGenericSensorError1, 1)] = 1;
    Quiet([] { Four20In.Four20InInit(); });
    // Written after the init, so an unchanged 12 mA shows that the scan leaves the currents alone
    // when the board flag is off.
    DD.in420mA[0] = 12.0f;
    Scan420();
    EXPECT_FLOAT_EQ(DD.in420mA[0], 12.0f);
    EXPECT_EQ(SV.alarms.byte[InputAlarmByte(kAlarmGenericSensorError1, 1)], 0);
    EXPECT_EQ(SV.genericStatus[0], 1);
}

class Four20OutTest : public Four20Test {
protected:
    // Outputs are numbered from 1 in the settings and in Init, but from 0 in Four20Out, DD, SV and
    // the simulated board. Init comes last so that it works with the settings just written, which
    // lets a test reuse one output for row after row.
    void Output(int n, const char* type, const char* at4, const char* at20) {
        std::string x = std::to_string(n);
        Set("Hardware", ("4-20_OUT" + x + "_present").c_str(), "yes");
        Set("Output 4-20mA", ("4-20_Out" + x + "_Type").c_str(), type);
        Set("Output 4-20mA", ("4-20_Out" + x + "_4mA").c_str(), at4);
        Set("Output 4-20mA", ("4-20_Out" + x + "_20mA").c_str(), at20);
        Four20Out[n - 1].Init(n);
    }
    // Expected DAC count: 4 mA is 0 and each mA is 4096 counts, so 12 mA gives 32768. 20 mA would
    // give 65536 and is held at 65535, while 0 mA would be negative and is held at 0. The fraction
    // is cut off, not rounded.
    static uint16_t Count(float mA) {
        double c = (static_cast<double>(mA) - 4.0) * 4096.0;
        return static_cast<uint16_t>(c < 0 ? 0 : c > 65535 ? 65535 : static_cast<long>(c));
    }
};

TEST_F(Four20OutTest, EverySourceKindIsFollowed) {
    struct Row {
        const char* code;
        float* value;
    };
    // A code is a kind letter and a number counted from 1, so S2 must reach sensor[1]. With a
    // range of 0 to 100, a value of 50 is expected as 12 mA from every kind.
    const Row rows[] = {{"S2", &DD.sensor[1].value},     {"T4", &DD.sensor[3].temperature},
                        {"F8", &DD.analogFlow[7].rate},  {"P9", &DD.digitalFlow[8].rate},
                        {"G1", &DD.genericValue[0]},     {"L3", &DD.levelValue[2]},
                        {"I1", &DD.lsi},                 {"I2", &DD.rsi}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        Output(1, r.code, "0", "100");
        *r.value = 50.0f;
        Four20Out[0].Update();
        EXPECT_FLOAT_EQ(DD.out420[0].current, 12.0f);
        EXPECT_FLOAT_EQ(DD.out420[0].source, 50.0f);
        EXPECT_EQ(SV.out420Status[0], OS_Normal);
        EXPECT_EQ(sim().AnalogOutputs()[0], 32768);
    }
    // These cover numbers below and above the allowed range, an unknown letter, an empty code and
    // a letter with no number. Without a source the output rests at 4 mA with a blank status.
    for (const char* bad : {"S5", "T0", "F9", "P0", "G9", "L9", "I3", "X1", "", "S"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(CFour20Out::LookupSourceValue(bad), nullptr);
        Output(2, bad, "0", "100");
        Four20Out[1].Update();
        EXPECT_FLOAT_EQ(DD.out420[1].current, 4.0f);
        EXPECT_EQ(SV.out420Status[1], OS_Blank);
    }
}

TEST_F(Four20OutTest, RangesDirectionAndInvalidSources) {
    struct Row {
        const char* at4;
        const char* at20;
        float value;
        float mA;
        OutSt_e status;
    };
    // Under- and overrange refer to the ends of the current, not to the size of the value: with
    // the range reversed, 101 is under the 4 mA end and -1 is over the 20 mA end. A span as small
    // as 0.0002 gives 0 mA and asks for calibration, and a value marked invalid or NaN gives 4 mA.
    const Row rows[] = {
        {"0", "100", 50.0f, 12.0f, OS_Normal},
        {"0", "100", 0.0f, 4.0f, OS_Normal},
        {"0", "100", 100.0f, 20.0f, OS_Normal},
        {"0", "100", -1.0f, 4.0f, OS_Underrange},
        {"0", "100", 101.0f, 20.0f, OS_Overrange},
        {"100", "0", 25.0f, (25.0f - 100.0f) * (16.0f / -100.0f) + 4.0f, OS_Normal},
        {"100", "0", 101.0f, 4.0f, OS_Underrange},
        {"100", "0", -1.0f, 20.0f, OS_Overrange},
        {"5", "5.0002", 5.0f, 0.0f, OS_Calibrate},
        {"0", "100", kValueNotAvailable, 4.0f, OS_Invalid},
        {"0", "100", kValueOverRange, 4.0f, OS_Invalid},
        {"0", "100", NAN, 4.0f, OS_Invalid},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.at4) + " " + r.at20 + " " + std::to_string(r.value));
        Output(3, "G2", r.at4, r.at20);
        DD.genericValue[1] = r.value;
        Four20Out[2].Update();
        EXPECT_FLOAT_EQ(DD.out420[2].current, r.mA);
        EXPECT_EQ(SV.out420Status[2], r.status);
        EXPECT_EQ(sim().AnalogOutputs()[2], Count(r.mA));
    }
    // An absent board: no source, count 0 and a blank status.
    Set("Hardware", "4-20_OUT3_present", "no");
    // The last row already left the count at 0, so it is the status moving from OS_Invalid to
    // OS_Blank that shows the setting was picked up.
    Four20Out[2].ReadACF();
    Four20Out[2].Update();
    EXPECT_EQ(SV.out420Status[2], OS_Blank);
    EXPECT_EQ(sim().AnalogOutputs()[2], 0);
}

TEST_F(Four20OutTest, LocksFreezeTheCurrentAndKeepTheFirstStatus) {
    Output(4, "S1", "0", "100");
    DD.sensor[0].value = 25.0f;
    Four20Out[3].Update();
    ASSERT_FLOAT_EQ(DD.out420[3].current, 8.0f);
    // Lock and Unlock take the index from 0, so 3 is the output set up as number 4. They set the
    // status themselves; it is checked here before any Update.
    CFour20Out::Lock(3, IL_Sensor1Cal);
    int32_t first = SV.out420Status[3];
    EXPECT_EQ(first, Interlock::LockStatus(IL_Sensor1Cal));
    CFour20Out::Lock(3, static_cast<Interlock_e>(IL_Sensor1Cal + 1));
    EXPECT_EQ(SV.out420Status[3], first);
    // Unlocked, 75 would give 16 mA; the output must stay at the 8 mA it had when locked.
    DD.sensor[0].value = 75.0f;
    Four20Out[3].Update();
    EXPECT_FLOAT_EQ(DD.out420[3].current, 8.0f);
    EXPECT_EQ(sim().AnalogOutputs()[3], Count(8.0f));
    // Loop calibration on a locked output sends the frozen current.
    Four20Out[3].LoopCal(F20_Hold4);
    // A 4 mA hold would send count 0, so 16384 shows that the lock wins over loop calibration.
    Four20Out[3].Update();
    EXPECT_EQ(sim().AnalogOutputs()[3], Count(8.0f));
    Four20Out[3].LoopCal(F20_Normal);
    CFour20Out::Unlock(3, IL_Sensor1Cal);
    // Releasing the first lock hands the status to the one still held; the output follows its
    // source again only once both are gone.
    EXPECT_EQ(SV.out420Status[3], Interlock::LockStatus(static_cast<Interlock_e>(IL_Sensor1Cal + 1)));
    CFour20Out::Unlock(3, static_cast<Interlock_e>(IL_Sensor1Cal + 1));
    Four20Out[3].Update();
    EXPECT_FLOAT_EQ(DD.out420[3].current, 16.0f);
    EXPECT_EQ(SV.out420Status[3], OS_Normal);
    // Out of range: nothing happens.
    CFour20Out::Lock(4, IL_Hold);
    CFour20Out::Lock(0, IL_Unused);
    EXPECT_EQ(Four20Out[0].lockMask, 0u);
}

TEST_F(Four20OutTest, LoopCalibrationHoldsUntilReleasedAndStillSeesChanges) {
    Output(1, "S1", "0", "100");
    DD.sensor[0].value = 50.0f;
    Four20Out[0].LoopCal(F20_Hold20);
    Four20Out[0].Update();
    // The hold overrides the source, which would give 12 mA here, and 20 mA is the clamped full
    // count.
    EXPECT_EQ(sim().AnalogOutputs()[0], 65535);
    EXPECT_EQ(SV.out420Status[0], OS_LoopCal);
    // A range changed during the hold is in force when it ends.
    Change("Output 4-20mA", "4-20_Out1_20mA", "200");
    for (CFour20Out& o : Four20Out) o.Update();
    EXPECT_EQ(sim().AnalogOutputs()[0], 65535);
    Four20Out[0].LoopCal(F20_Normal);
    Four20Out[0].Update();
    // 50 on the new range of 0 to 200 gives 8 mA; the old range would have given 12 mA.
    EXPECT_FLOAT_EQ(DD.out420[0].current, 8.0f);
    EXPECT_EQ(SV.out420Status[0], OS_Normal);
}

}  // namespace
