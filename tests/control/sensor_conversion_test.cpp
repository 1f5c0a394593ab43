// Converter counts to the values the sensors publish: the temperature
// tables, the conductivity curve with and without compensation, pH and ORP,
// and the invalid and not-available markers.
#include "control/cond.h"
#include "control/ph.h"
#include "control/sensor_curves.h"
#include "core/system_alarms.h"
#include "tests/control/sensor_fixture.h"

using namespace sensortest;

namespace {
float MvReading(double mv) { return static_cast<float>(mv * 16384.0 / 1457.0); }
}  // namespace

TEST_F(SensorTest, TemperatureTablesInterpolateAndRejectOutsideEachElement) {
    CTemp plain(1, kSensorNone);
    CTemp highTemp(2, kSensorHCond);
    struct Case {
        const CTemp* t;
        int element;
        double mv;
        float expect;  // kInvalid for an invalid reading
    } cases[] = {
        {&plain, k100RTD, -255, 25.0f},     {&plain, k100RTD, -260, 26.5625f},   {&plain, k100RTD, -154, kInvalid},
        {&plain, k100RTD, -188, 0.0f},      {&plain, k100RTD, -490, 107.1294f},  {&plain, k100RTD, -505, kInvalid},
        {&plain, k100RTD, 1400, kInvalid},  {&plain, k1000RTD, -567, 0.0f},      {&plain, k1000RTD, -566, kInvalid},
        {&plain, k1000RTD, -861, 100.0f},   {&plain, k1000RTD, -900, kInvalid},  // above 110 outside type H
        {&highTemp, k1000RTD, -1075, 200.0f}, {&highTemp, k1000RTD, -1084, 204.7368f},  // last segment extended
        {&highTemp, k1000RTD, -1086, kInvalid}, {&plain, k10kTherm, 600, 23.895f}, {&plain, k10kTherm, 1027, 66.162f},
        {&plain, k10kTherm, 1059, kInvalid},  // 72.2 C is past the thermistor's 70
        {&plain, k10kTherm, 286.08, kInvalid}, {&plain, k10kTherm, 200, kInvalid}, {&plain, k100kTherm, 362, 60.0f},
        {&plain, k100kTherm, 36, 0.0f},     {&plain, k100kTherm, 747, 100.0f},   {&plain, k100kTherm, 35, kInvalid},
        {&plain, k100kTherm, 900, kInvalid},
    };
    for (const Case& c : cases) {
        float r = MvReading(c.mv);
        float got = c.element == k100RTD    ? c.t->Calculate100RTDTempC(r)
                    : c.element == k1000RTD ? c.t->Calculate1000RTDTempC(r)
                    : c.element == k10kTherm ? c.t->Calculate10kThermTempC(r)
                                             : c.t->Calculate100kThermTempC(r);
        if (c.expect == kInvalid)
            EXPECT_EQ(got, kInvalid) << c.element << " " << c.mv;
        else
            EXPECT_NEAR(got, c.expect, 2e-3) << c.element << " " << c.mv;
    }
}

// Readings between the table points, a quarter of the way along every
// segment of the two elements the shipped sensors use, 0-110 C of the
// 100-ohm RTD and 0-70 C of the 10-kilohm thermistor (the tower's). The
// expected values were worked out from the element tables (mV -> C) by
// hand: for neighbouring points (k0, t0) and (k1, t1), v = k0 + (k1 - k0) / 4
// reads t0 + (t1 - t0) / 4. A point of a table one degree off moves the
// readings on both of its segments by a quarter degree or more.
TEST_F(SensorTest, TemperatureTablesReadRightBetweenTheirPoints) {
    CTemp plain(1, kSensorNone);
    struct Case {
        int element;
        double mv;
        float expect;
    } cases[] = {
        {k100RTD, -190.25, 1.25f},   {k100RTD, -199.0, 6.25f},    {k100RTD, -209.5, 11.25f},
        {k100RTD, -227.0, 16.25f},   {k100RTD, -243.0, 21.25f},   {k100RTD, -259.0, 26.25f},
        {k100RTD, -275.0, 31.25f},   {k100RTD, -291.0, 36.25f},   {k100RTD, -306.75, 41.25f},
        {k100RTD, -322.0, 46.25f},   {k100RTD, -337.25, 51.25f},  {k100RTD, -351.0, 56.25f},
        {k100RTD, -366.5, 61.25f},   {k100RTD, -378.5, 66.25f},   {k100RTD, -386.75, 71.25f},
        {k100RTD, -401.5, 76.25f},   {k100RTD, -415.25, 81.25f},  {k100RTD, -428.75, 86.25f},
        {k100RTD, -443.25, 91.25f},  {k100RTD, -456.25, 96.25f},  {k100RTD, -474.5, 102.525f},
        {k10kTherm, 305.0, 1.38001f},  {k10kTherm, 381.5, 7.6373f},   {k10kTherm, 461.0, 13.6565f},
        {k10kTherm, 543.0, 19.69575f}, {k10kTherm, 621.0, 25.4635f},  {k10kTherm, 702.5, 31.64375f},
        {k10kTherm, 777.25, 37.7685f}, {k10kTherm, 850.25, 44.3885f}, {k10kTherm, 909.0, 50.42625f},
        {k10kTherm, 957.5, 56.12075f}, {k10kTherm, 996.25, 61.4385f}, {k10kTherm, 1035.0, 67.67625f},
    };
    for (const Case& c : cases) {
        float r = MvReading(c.mv);
        float got = c.element == k100RTD ? plain.Calculate100RTDTempC(r) : plain.Calculate10kThermTempC(r);
        EXPECT_NEAR(got, c.expect, 2e-3) << (c.element == k100RTD ? "100-ohm RTD " : "10k thermistor ") << c.mv << " mV";
    }
}

TEST_F(SensorTest, ContactingConductivityFollowsTheCurveSegmentsAndCompensation) {
    // The shipped alarm limits would show in the status; this is about the readings.
    Set("Sensors", "S1HiAlarm", "0");
    Set("Sensors", "S1LoAlarm", "0");
    struct Case {
        long mean;
        const char* cell;
        const char* manualTemp;
        const char* units;
        float expect;
    } cases[] = {
        {0, "1.0", "25", "m", 902.2488f},     {-3100, "1.0", "25", "m", 599.9910f},  // -3100 is the second segment
        {-3101, "1.0", "25", "m", 599.9874f}, {8271, "1.0", "25", "m", 3007.660f},
        {8272, "1.0", "25", "m", 2991.207f},  {15000, "0.1", "25", "m", 6293.980f},  // still on the curve
        {15000, "1.0", "25", "m", kInvalid},  // 62940 uS/cm is past the 30000 over-range limit
        {0, "1.0", "50", "m", 601.4992f},     // k 0.02 at 50 C divides by 1.5
        {0, "1.0", "-5", "m", 2255.622f},     {0, "1.0", "-5.1", "m", kInvalid},
        {0, "1.0", "25", "p", 604.5067f},     {0, "1.0", "25", "c", 9.02249f},
        {16383, "1.0", "25", "m", kInvalid},  // the converter's rails: past the curve,
        {-16384, "1.0", "25", "m", 0.0f},     // and a negative conductivity, shown as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mean << " cell " << c.cell << " T " << c.manualTemp << " " << c.units);
        Set("CConds", "C1CellConstant", c.cell);
        Set("CConds", "C1Units", c.units);
        Set("Sensors", "S1ManualTemp", c.manualTemp);
        DropObjects();
        InputManager.Init();
        Feed(0, c.mean, kOpen);  // no element: the manual temperature
        Scan();
        ASSERT_NE(Sensor[0], nullptr);
        EXPECT_FALSE(Sensor[0]->TCPresent());
        if (c.expect == kInvalid) {
            EXPECT_EQ(Rec(0).value, kInvalid);
            EXPECT_EQ(Alarm(kAlarmSensorError1, 0), 1);
            EXPECT_EQ(SV.sensorStatus[0], kStSensorError);
        } else {
            EXPECT_NEAR(Rec(0).value, c.expect, std::fabs(c.expect) * 2e-6f + 1e-4f);
            EXPECT_EQ(Alarm(kAlarmSensorError1, 0), 0);
            EXPECT_EQ(SV.sensorStatus[0], kStNormal);
        }
        EXPECT_FLOAT_EQ(Rec(0).rawMean, static_cast<float>(c.mean) * 1457.0f * 6.103515625e-05f);
        EXPECT_EQ(Rec(0).type, kSensorCCond);
        EXPECT_EQ(Rec(0).condUnit, c.units[0] == 'p' ? 2 : c.units[0] == 'c' ? 3 : 1);
        EXPECT_EQ(Rec(0).temperature, static_cast<float>(atof(c.manualTemp)));
    }
}

TEST_F(SensorTest, ConductivityFollowsItsThermistorAndANonFiniteSettingReadsAsZero) {
    FeedTemp(0, 0, k10kTherm, 40.0);
    Scan();
    ASSERT_TRUE(Sensor[0]->TCPresent());
    EXPECT_NEAR(Rec(0).temperature, 40.0f, 0.05f);
    EXPECT_NEAR(Rec(0).value, 902.2488f / 1.3f, 0.1f);
    // A meaningless temperature coefficient is no coefficient, never a NaN value.
    Set("CConds", "C1TempComp", "nan");
    Reread(0);
    Scan();
    EXPECT_NEAR(Rec(0).value, 902.2488f, 0.01f);
    // A coefficient that divides by zero at this temperature: invalid, not infinite.
    Set("CConds", "C1TempComp", "-0.0666666667");
    Reread(0);
    FeedTemp(0, 0, k10kTherm, 40.0);
    Scan();
    EXPECT_TRUE(Rec(0).value == kInvalid || std::isfinite(Rec(0).value));
}

TEST_F(SensorTest, PhAndOrpFromTheElectrodeMillivolts) {
    Channel(0, "P");
    Set("Phs", "P1Slope", "59.2");
    Set("Phs", "P1Offset", "0");
    Set("Sensors", "S1ManualTemp", "25");
    Feed(0, 647, kOpen);  // 59.23 mV, no RTD: the manual temperature
    Scan();
    ASSERT_NE(Sensor[0], nullptr);
    EXPECT_EQ(Temp[0]->Element(), k1000RTD);  // the 100-ohm try fell back to 1000 ohm, then to manual
    EXPECT_FALSE(Temp[0]->ElementPresent());
    EXPECT_NEAR(Rec(0).value, 6.00f, 1e-3f);
    EXPECT_NEAR(Rec(0).uncorrected, 59.233f, 1e-3f);  // the electrode millivolts
    EXPECT_NEAR(Rec(0).slopeDeviation, 0.0f, 1e-4f);
    Set("Sensors", "S1ManualTemp", "35");
    Reread(0);
    Scan();
    EXPECT_NEAR(Rec(0).value, 6.03189f, 1e-4f);

    // With its RTD the channel compensates at the measured temperature.
    DropObjects();
    InputManager.Init();
    FeedTemp(0, 647, k100RTD, 35.0);
    Scan();
    ASSERT_TRUE(Temp[0]->ElementPresent());
    EXPECT_EQ(Temp[0]->Element(), k100RTD);
    EXPECT_NEAR(Rec(0).value, 6.03189f, 2e-3f);

    // Beyond -2..16 pH, or at the converter's rails: invalid.
    for (long count : {16000L, -16000L, 16383L}) {
        FeedTemp(0, count, k100RTD, 35.0);
        Scan();
        EXPECT_EQ(Rec(0).value, kInvalid) << count;
        EXPECT_EQ(SV.sensorStatus[0], kStSensorError);
        EXPECT_EQ(Rec(0).slopeDeviation, kInvalid);
    }

    Channel(0, "O");
    Set("Orps", "O1Slope", "1.0");
    Set("Orps", "O1Offset", "0");
    Feed(0, 3277, kOpen);
    Scan();
    EXPECT_EQ(Rec(0).type, kSensorOrp);
    EXPECT_NEAR(Rec(0).value, 300.0093f, 1e-3f);
}

TEST_F(SensorTest, InvalidAndMissingBoardsShowTheirMarkers) {
    Scan();
    sim().SetSensorWord(0, 0, 0x8123);  // bits 15 and 14 differ: invalid
    ADC.ADCConversion(0);
    Scan();
    EXPECT_EQ(Rec(0).value, kInvalid);
    EXPECT_EQ(Rec(0).uncorrected, kInvalid);
    EXPECT_EQ(SV.sensorStatus[0], kStSensorError);
    EXPECT_EQ(Alarm(kAlarmSensorError1, 0), 1);

    // Boards 2 and 4 missing: their channels are disabled at creation and
    // keep showing not-available values with no alarm, scan after scan,
    // while their floating inputs read invalid.
    HW.hwFlags = kHwSensor3;
    sim().SetProfile(0x0400);
    for (int ch : {1, 3}) Channel(ch, "C");
    Scan();
    for (int ch : {1, 3}) {
        ADC.ADCConversion(ch);
        ADC.ADCConversion(ch);
    }
    for (int i = 0; i < 3; ++i) Scan();
    for (int ch : {1, 3}) {
        EXPECT_EQ(Rec(ch).type, 0) << ch;
        for (float w : {Rec(ch).value, Rec(ch).uncorrected, Rec(ch).rawMean, Rec(ch).temperature,
                        Rec(ch).temperatureUncorrected, Rec(ch).temperatureRawMean, Rec(ch).slopeDeviation})
            EXPECT_EQ(w, kNA) << ch;
        EXPECT_EQ(SV.sensorStatus[ch], kStNormal) << ch;
        EXPECT_EQ(SV.temperatureStatus[ch], kStNormal) << ch;
        for (int alarm : {kAlarmSensorError1, kAlarmSensorLow1, kAlarmSensorHigh1, kAlarmTempError1})
            EXPECT_EQ(Alarm(alarm, ch), 0) << ch << " alarm " << alarm;
    }
    // A board that disappears while running: its inputs float, the sensor
    // reports an error; nothing becomes NaN.
    Channel(2, "C");
    Set("CConds", "C3CellConstant", "1.0");
    Set("CConds", "C3UserCondCorrection", "1.0");
    Set("Sensors", "S3ManualTemp", "25");
    Feed(2, 0, kOpen);
    Scan();
    EXPECT_EQ(Rec(2).type, kSensorCCond);
    EXPECT_NEAR(Rec(2).value, 902.25f, 0.01f);
    sim().SetProfile(0x0000);
    ADC.ADCConversion(2);
    Scan();
    EXPECT_EQ(Rec(2).value, kInvalid);
    EXPECT_EQ(SV.sensorStatus[2], kStSensorError);
    EXPECT_EQ(Alarm(kAlarmSensorError1, 2), 1);
}

TEST_F(SensorTest, AlarmsSwitchOffOnlyPastTheirHysteresis) {
    // Conductivity: 1 % of the limit. The cell constant scales the reading.
    Set("Sensors", "S1HiAlarm", "1000");
    Set("Sensors", "S1LoAlarm", "100");
    Feed(0, 0, kOpen);
    auto at = [&](double v) {
        char cell[32];
        snprintf(cell, sizeof cell, "%.9f", v / 902.2488);
        Set("CConds", "C1CellConstant", cell);
        Reread(0);
        Scan();
        return std::make_pair(Alarm(kAlarmSensorHigh1, 0), Alarm(kAlarmSensorLow1, 0));
    };
    EXPECT_EQ(at(1000.5).first, 1);
    EXPECT_EQ(SV.sensorStatus[0], kStHighAlarm);
    EXPECT_EQ(at(991).first, 1);
    EXPECT_EQ(at(989.9).first, 0);
    EXPECT_EQ(at(99.5).second, 1);
    EXPECT_EQ(SV.sensorStatus[0], kStLowAlarm);
    EXPECT_EQ(at(100.9).second, 1);
    EXPECT_EQ(at(101.1).second, 0);
    EXPECT_EQ(SV.sensorStatus[0], kStNormal);

    // Temperature: 1 degree, integer limits.
    Set("Sensors", "S1TempHiAlarm", "40");
    Set("Sensors", "S1TempLoAlarm", "10");
    Reread(0);
    struct Step {
        double t;
        uint8_t hi, lo;
        int status;
    } steps[] = {{40.5, 1, 0, kStHighAlarm}, {39.5, 1, 0, kStHighAlarm}, {38.9, 0, 0, kStNormal},
                 {9.5, 0, 1, kStLowAlarm},   {10.8, 0, 1, kStLowAlarm},  {11.2, 0, 0, kStNormal}};
    DropObjects();
    InputManager.Init();
    FeedTemp(0, 0, k10kTherm, 25.0);
    Scan();
    ASSERT_TRUE(Temp[0]->ElementPresent());
    for (const Step& s : steps) {
        FeedTemp(0, 0, k10kTherm, s.t);
        Scan();
        EXPECT_EQ(Alarm(kAlarmTempHigh1, 0), s.hi) << s.t;
        EXPECT_EQ(Alarm(kAlarmTempLow1, 0), s.lo) << s.t;
        EXPECT_EQ(SV.temperatureStatus[0], s.status) << s.t;
    }
}

TEST_F(SensorTest, FahrenheitUnitsAndTheUserOffset) {
    Set("Global Units", "TempUnits", "F");
    FeedTemp(0, 0, k10kTherm, 25.0);
    Scan();
    ASSERT_TRUE(Temp[0]->ElementPresent());
    EXPECT_NEAR(Rec(0).temperature, 77.0f, 0.02f);
    EXPECT_EQ(Rec(0).temperatureUnit, 0);
    EXPECT_NEAR(Temp[0]->GetTemp(), 25.0f, 0.01f);
    EXPECT_NEAR(Rec(0).value, 902.25f, 0.5f);  // compensation works in C
    Set("Sensors", "S1UserTempCal", "1.5");
    Reread(0);
    Scan();
    EXPECT_NEAR(Rec(0).temperature, 79.7f, 0.02f);
    EXPECT_NEAR(Rec(0).temperatureUncorrected, 77.0f, 0.02f);
    // A corrected temperature below 0 C is invalid, in F too.
    Set("Sensors", "S1UserTempCal", "-30");
    Reread(0);
    Scan();
    EXPECT_EQ(Rec(0).temperature, kInvalid);
    EXPECT_EQ(SV.temperatureStatus[0], kStSensorError);
    EXPECT_EQ(Rec(0).value, kInvalid);
}

TEST(InputStatusTexts, RowsOfTheCalibrationResults) {
    EXPECT_STREQ(InputStatusText(kStCalTime), "Calibration Time");
    EXPECT_STREQ(InputStatusText(kStCondCalBase + kCondCalDenied), "Conductivity calibration access denied.");
    EXPECT_STREQ(InputStatusText(kStTempCalBase + kTempCalCanceled), "Temperature cal. canceled");
    EXPECT_STREQ(InputStatusText(kStPhCalBase + kPhCalTooLate), "More than 5 minutes passed between 1Pt and 2Pt Cal.");
    EXPECT_STREQ(InputStatusText(kStOrpCalBase + kPhCalBuffer), "Value is outside the range(-1500,+1500).");
    EXPECT_STREQ(InputStatusText(kStOrpCalBase + kPhCalCanceled), "User Cal. canceled.");
    EXPECT_STREQ(InputStatusText(49), "<invalid status>");
    EXPECT_STREQ(InputStatusText(-1), "<invalid status>");
}

TEST_F(SensorTest, DetectionTakesAnElementOnlyWhenItsOwnConversionIsPlausible) {
    struct Case {
        const char* letter;
        int element;  // the element the signal comes from
        double celsius;
        int expectElement;
        bool present;
    } cases[] = {
        {"P", k100RTD, 30.0, k100RTD, true},
        {"P", k1000RTD, 90.0, k1000RTD, true},     // the 100-ohm try fails, 1000 ohm fits
        {"P", k1000RTD, 150.0, k1000RTD, false},   // past the 110 C a pH channel's 1000-ohm RTD reads
        {"H", k1000RTD, 150.0, k1000RTD, true},    // high-temperature cells read to 205 C
        {"C", k10kTherm, 40.0, k10kTherm, true},
        {"E", k100kTherm, 95.0, k100kTherm, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.letter << " " << c.celsius);
        Set("Sensors", "S1Type", c.letter);
        DropObjects();
        InputManager.Init();
        FeedTemp(0, 0, c.element, c.celsius);
        Scan();
        ASSERT_NE(Temp[0], nullptr);
        EXPECT_EQ(Temp[0]->Element(), c.expectElement);
        EXPECT_EQ(Temp[0]->ElementPresent(), c.present);
    }
}
