// Calibration through the sensors' own steps: PreCal, the steps, PostCal,
// the time-out, refusals that change nothing and one caller at a time.
#include <atomic>
#include <thread>

#include "control/cond.h"
#include "control/ph.h"
#include "control/sensor_links.h"
#include "core/sysutil.h"
#include "tests/control/sensor_fixture.h"

using namespace sensortest;

namespace {
std::string Today() {
    char t[9];
    return strdate(t);
}
bool AllChanged() {
    for (auto& c : gFlags.change)
        if (c.load() != 0xFF) return false;
    return true;
}
void ClearChanged() {
    for (auto& c : gFlags.change) c.store(0);
}
}  // namespace

TEST_F(SensorTest, ConductivityCalibratesToAProcessValueWithItsOutputsLocked) {
    Feed(0, 0, kOpen);
    Scan();
    ASSERT_NEAR(Rec(0).value, 902.2488f, 1e-3f);
    CSensor* s = Sensor[0];
    EXPECT_FALSE(SensorCalInterlocked(0));
    ASSERT_TRUE(s->PreCal(kCalOwnerWeb));
    EXPECT_TRUE(SensorCalInterlocked(0));
    EXPECT_TRUE(s->GetHold());
    // A second caller is refused while the first one calibrates.
    EXPECT_FALSE(s->PreCal(kCalOwnerPanel));
    EXPECT_FALSE(s->PreCal());
    EXPECT_FALSE(s->PostCal(kCalOwnerPanel));
    EXPECT_TRUE(SensorCalInterlocked(0));

    // Refused targets change nothing in the configuration.
    ClearChanged();
    std::string before = FileForm();
    struct Refusal {
        float target;
        int code;
    } refusals[] = {{std::nanf(""), kCondCalLimits}, {INFINITY, kCondCalLimits}, {1700.0f, kCondCalLimits},
                    {170.0f, kCondCalLimits}};  // corrections 1.88 and 0.19
    for (const Refusal& r : refusals) EXPECT_EQ(s->Calibrate(r.target), r.code) << r.target;
    EXPECT_EQ(FileForm(), before);
    EXPECT_FALSE(AllChanged());

    // The scan goes on measuring while the calibration is open, without
    // alarms or status.
    SV.sensorStatus[0] = 0;
    Scan();
    EXPECT_EQ(SV.sensorStatus[0], 0);
    EXPECT_EQ(s->Calibrate(1000.0f), kCondCalOK);
    EXPECT_EQ(Get("CConds", "C1UserCondCorrection"), "1.10834");
    EXPECT_EQ(Get("Sensors", "S1CalDate"), Today());
    EXPECT_TRUE(AllChanged());
    Scan();
    EXPECT_NEAR(Rec(0).value, 1000.0f, 0.01f);
    EXPECT_TRUE(SensorCalInterlocked(0));
    EXPECT_TRUE(s->PostCal(kCalOwnerWeb));
    EXPECT_FALSE(SensorCalInterlocked(0));
    EXPECT_FALSE(s->GetHold());
    Scan();
    EXPECT_EQ(SV.sensorStatus[0], kStNormal);

    // Below the range's minimum reading, and without a reading at all.
    Set("CConds", "C1CellConstant", "0.004");
    Reread(0);
    Scan();
    EXPECT_EQ(s->Calibrate(4.0f), kCondCalLow);
    sim().SetSensorWord(0, 0, kOpen);
    ADC.ADCConversion(0);
    Scan();
    EXPECT_EQ(s->Calibrate(4.0f), kCondCalMeasure);
}

TEST_F(SensorTest, ATimedOutCalibrationReleasesItsOutputs) {
    for (const char* kind : {"C", "P"}) {
        SCOPED_TRACE(kind);
        Channel(0, kind);
        Set("Phs", "P1Slope", "59.2");
        Feed(0, 0, kOpen);
        Scan();
        CSensor* s = Sensor[0];
        plat::sim::clock_set_rate(0.0);  // only the steps below may age the calibration
        ASSERT_TRUE(s->PreCal(kCalOwnerWeb));
        plat::sim::clock_jump(-86400);  // the calendar set back: the 30 minutes still run
        plat::sim::clock_step_ms(1799 * 1000);
        Scan();
        EXPECT_TRUE(SensorCalInterlocked(0));
        EXPECT_TRUE(s->CalibrationOpen());
        plat::sim::clock_step_ms(2000);  // 1801 s after PreCal: the caller went away
        Scan();
        EXPECT_FALSE(SensorCalInterlocked(0));
        EXPECT_FALSE(s->GetHold());
        EXPECT_FALSE(s->CalibrationOpen());
        EXPECT_TRUE(s->PreCal(kCalOwnerPanel));  // someone else may start again
        EXPECT_TRUE(s->PostCal());
        plat::sim::clock_set_rate(1000.0);
        Channel(0, "N");
        Scan();
    }
}

TEST_F(SensorTest, OneCalibrationAtATimeWhenTwoCallersStartTogether) {
    Feed(0, 0, kOpen);
    Scan();
    CSensor* s = Sensor[0];
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> go{0}, won{0};
        auto caller = [&](int owner) {
            go.fetch_add(1);
            while (go.load() < 2) {
            }
            if (s->PreCal(owner)) won.fetch_add(1);
        };
        std::thread a(caller, kCalOwnerWeb), b(caller, kCalOwnerPanel);
        std::thread scan([&] { Scan(); });
        a.join();
        b.join();
        scan.join();
        ASSERT_EQ(won.load(), 1) << round;
        EXPECT_TRUE(SensorCalInterlocked(0));
        EXPECT_TRUE(s->PostCal());
        EXPECT_FALSE(SensorCalInterlocked(0));
    }
    // PostCal without a PreCal releases everything all the same.
    SensorCalInterlock(0, true);
    s->SetHold(true);
    EXPECT_TRUE(s->PostCal());
    EXPECT_FALSE(SensorCalInterlocked(0));
    EXPECT_FALSE(s->GetHold());
}

TEST_F(SensorTest, PhTwoPointAndOnePointCalibration) {
    Channel(0, "P");
    Set("Phs", "P1Slope", "59.2");
    Set("Phs", "P1Offset", "0");
    Feed(0, 0, kOpen);
    Scan();
    CSensor* s = Sensor[0];
    plat::sim::clock_set_rate(0.0);
    ASSERT_TRUE(s->PreCal(kCalOwnerPanel));
    EXPECT_EQ(s->Calibrate(4.0f, true, 25.0f), kPhCalNoFirst);  // no first point
    EXPECT_EQ(s->Calibrate1of2(7.0f, 25.0f), kPhCalOK);
    Feed(0, 1940, kOpen);  // 177.6 mV
    Scan();
    EXPECT_EQ(s->Calibrate(4.0f, true, 25.0f), kPhCalNoFirst);  // the same second: still 0 s
    EXPECT_EQ(s->Calibrate1of2(7.0f, 25.0f), kPhCalOK);       // 177.6 mV as the first point
    Feed(0, 0, kOpen);
    Scan();
    EXPECT_EQ(s->Calibrate1of2(7.0f, 25.0f), kPhCalOK);
    Feed(0, 1940, kOpen);
    Scan();
    plat::sim::clock_step_ms(5000);
    ClearChanged();
    EXPECT_EQ(s->Calibrate(4.0f, true, 25.0f), kPhCalOK);
    EXPECT_EQ(Get("Phs", "P1Slope"), "59.2023");
    EXPECT_EQ(Get("Phs", "P1Offset"), "    0");
    EXPECT_EQ(Get("Sensors", "S1CalDate"), Today());
    EXPECT_TRUE(AllChanged());
    EXPECT_NEAR(Rec(0).slopeDeviation, 0.0039f, 1e-3f);

    // Refusals: the configuration stays as it is.
    std::string before = FileForm();
    Feed(0, 0, kOpen);
    Scan();
    EXPECT_EQ(s->Calibrate1of2(7.0f, 25.0f), kPhCalOK);
    Feed(0, 218, kOpen);  // 20 mV: a slope of 6.67, shortfall 99
    Scan();
    plat::sim::clock_step_ms(2000);
    EXPECT_EQ(s->Calibrate(4.0f, true, 25.0f), kPhCalCoefs);
    EXPECT_EQ(s->Calibrate1of2(7.0f, 25.0f), kPhCalOK);
    plat::sim::clock_step_ms(1801 * 1000);
    EXPECT_EQ(s->Calibrate(4.0f, true, 25.0f), kPhCalTooLate);
    EXPECT_EQ(s->Calibrate1of2(7.0f, 25.0f), kPhCalOK);
    plat::sim::clock_step_ms(1800 * 1000);
    EXPECT_EQ(s->Calibrate(7.0f, true, 25.0f), kPhCalCoefs);  // taken, but equal buffers are refused
    struct Refusal {
        float buffer, temperature;
        int code;
    } refusals[] = {{17.0f, 25.0f, kPhCalBuffer}, {std::nanf(""), 25.0f, kPhCalBuffer}, {4.0f, 71.0f, kPhCalTemp},
                    {4.0f, std::nanf(""), kPhCalTemp}, {4.0f, -1000000.0f, kPhCalTempMeasure}};
    for (const Refusal& r : refusals) {
        EXPECT_EQ(s->Calibrate(r.buffer, false, r.temperature), r.code) << r.buffer << " " << r.temperature;
        EXPECT_EQ(s->Calibrate1of2(r.buffer, r.temperature), r.code) << r.buffer << " " << r.temperature;
    }
    EXPECT_EQ(FileForm(), before);

    // One point near pH 7 moves only the offset, within 60 mV.
    Set("Phs", "P1Slope", "59.2");
    Reread(0);
    Feed(0, 765, kOpen);  // 70 mV
    Scan();
    EXPECT_EQ(s->Calibrate(7.0f, false, -1.0f), kPhCalCoefs);  // -1: the live temperature (manual 25)
    Feed(0, 546, kOpen);  // 50 mV
    Scan();
    EXPECT_EQ(s->Calibrate(7.0f, false, -1.0f), kPhCalOK);
    EXPECT_NEAR(atof(Get("Phs", "P1Offset").c_str()), 49.9863, 1e-3);
    EXPECT_EQ(Get("Phs", "P1Slope"), " 59.2");  // gcvt keeps five characters at least
    // Without a valid reading.
    sim().SetSensorWord(0, 0, kOpen);
    ADC.ADCConversion(0);
    Scan();
    EXPECT_EQ(s->Calibrate(7.0f, false, 25.0f), kPhCalAdc);
    EXPECT_TRUE(s->PostCal(kCalOwnerPanel));
    plat::sim::clock_set_rate(1000.0);

    // Fahrenheit point temperatures: 160 F is above 70 C.
    Set("Global Units", "TempUnits", "F");
    Reread(0);
    Feed(0, 546, kOpen);
    Scan();
    EXPECT_EQ(s->Calibrate1of2(7.0f, 160.0f), kPhCalTemp);
    EXPECT_EQ(s->Calibrate1of2(7.0f, 77.0f), kPhCalOK);
}

TEST_F(SensorTest, OrpOnePointCalibration) {
    Channel(0, "O");
    Set("Orps", "O1Slope", "1.0");
    Set("Orps", "O1Offset", "0");
    Feed(0, 2731, kOpen);  // 250 mV
    Scan();
    CSensor* s = Sensor[0];
    ASSERT_TRUE(s->PreCal());
    EXPECT_EQ(s->Calibrate(470.0f, false, 25.0f), kPhCalCoefs);  // offset 220 is too far
    EXPECT_EQ(s->Calibrate(1600.0f, false, 25.0f), kPhCalBuffer);
    Feed(0, 3277, kOpen);  // 300 mV
    Scan();
    EXPECT_EQ(s->Calibrate(470.0f, false, 25.0f), kPhCalOK);
    EXPECT_NEAR(atof(Get("Orps", "O1Offset").c_str()), 169.99, 0.01);
    EXPECT_EQ(Get("Orps", "O1Slope"), "    1");
    EXPECT_TRUE(s->PostCal());
    Scan();
    EXPECT_NEAR(Rec(0).value, 470.0f, 0.01f);
}

// A channel switched to pH or ORP measures on the shipped defaults alone:
// without a slope it would read "Err" and never calibrate.
TEST_F(SensorTest, ShippedDefaultsMeasureANewPhOrOrpChannel) {
    for (int ch = 0; ch < 4; ++ch) {
        Channel(ch, "P");
        Feed(ch, 0, kOpen);  // 0 mV: neutral on a 59.2 mV/pH electrode
        Scan();
        EXPECT_NEAR(Rec(ch).value, 7.0f, 0.01f) << "channel " << ch + 1;
        Channel(ch, "O");
        Feed(ch, 2731, kOpen);  // 250 mV
        Scan();
        EXPECT_NEAR(Rec(ch).value, 250.0f, 0.1f) << "channel " << ch + 1;
        Channel(ch, "N");
        Scan();
    }
}

TEST_F(SensorTest, TemperatureCalibrationOffsetsTheElement) {
    FeedTemp(0, 0, k10kTherm, 25.0);
    Scan();
    CTemp* t = Temp[0];
    ASSERT_TRUE(t->ElementPresent());
    float measured = t->MeasuredC();
    std::string before = FileForm();
    for (float target : {75.0f, 0.0f, -3.0f, measured + 40.0f, std::nanf(""), INFINITY})
        EXPECT_EQ(t->Calibrate(target), kTempCalLimits) << target;
    EXPECT_EQ(FileForm(), before);
    EXPECT_EQ(t->Calibrate(measured + 39.9f), kTempCalOK);  // whole part 39 is accepted
    EXPECT_NEAR(atof(Get("Sensors", "S1UserTempCal").c_str()), 39.9, 1e-3);
    EXPECT_EQ(t->Calibrate(26.0f), kTempCalOK);
    Scan();
    EXPECT_NEAR(Rec(0).temperature, 26.0f, 1e-3f);
    EXPECT_FALSE(t->GetTempHold());
    // Without a measured temperature.
    Feed(0, 0, kOpen);
    Scan();
    EXPECT_EQ(t->Calibrate(26.0f), kTempCalMeasure);
}

TEST_F(SensorTest, SelftestMeasuresTheFrontEndAndReleasesEverything) {
    Feed(0, 0, kOpen);
    Scan();
    CSensor* s = Sensor[0];
    sim().SetSensorWord(0, 0, plat::sim::CountWord(14000));  // 1245 mV reference
    sim().SetSensorWord(0, 1, plat::sim::CountWord(0));
    ADC.ADCConversion(0);
    String r = s->Selftest();
    EXPECT_STREQ(r.c_str(), "k1=1244.995117;k2=0.000000;k3=PASS;");
    EXPECT_EQ(sim().SensorLatch2(0)[0], 14);  // its own element selected again
    EXPECT_EQ(sim().SensorLatch2(0)[1], 1);
    Scan();
    EXPECT_EQ(sim().SensorLatch2(0)[0], 0);  // and normal measurement
    EXPECT_EQ(sim().SensorLatch2(0)[1], 16);
    EXPECT_FALSE(SensorCalInterlocked(0));
    EXPECT_FALSE(s->GetHold());
    EXPECT_FALSE(s->SelftestRunning());
    sim().SetSensorWord(0, 0, plat::sim::CountWord(14513));  // 1290.6 mV: out of the window
    ADC.ADCConversion(0);
    EXPECT_NE(std::string(s->Selftest().c_str()).find("k3=FAIL;"), std::string::npos);
    // Not while a calibration is open.
    ASSERT_TRUE(s->PreCal(kCalOwnerWeb));
    EXPECT_STREQ(s->Selftest().c_str(), "");
    EXPECT_TRUE(SensorCalInterlocked(0));
    EXPECT_TRUE(s->PostCal(kCalOwnerWeb));
}

TEST_F(SensorTest, CalibrationTimeFollowsTheReminderAcrossDaysAndClockChanges) {
    // 10 March 2026, 23:59:30 local time, on a stopped clock.
    plat::sim::clock_start_at(DateToTime(3, 10, 2026, 23, 59, 30), 0.0);
    Feed(0, 0, kOpen);
    Scan();
    auto due = [&](const char* date, const char* reminder) {
        Set("Sensors", "S1CalDate", date);
        Set("Sensors", "S1CalReminder", reminder);
        Reread(0);
        Scan();
        return Alarm(kAlarmSensorCalDue1, 0);
    };
    EXPECT_EQ(due("02/08/26", "30"), 1);  // 30 days back
    EXPECT_EQ(SV.sensorStatus[0], kStCalTime);
    EXPECT_EQ(due("02/09/26", "30"), 0);  // 29 days back
    EXPECT_EQ(SV.sensorStatus[0], kStNormal);
    EXPECT_EQ(due("01/01/20", "0"), 0);   // no reminder
    for (const char* none : {"-1", "-30", "-99999999999"}) EXPECT_EQ(due("01/01/20", none), 0) << none;
    EXPECT_EQ(due("", "1"), 1);           // an empty date is 01/01/00
    // A calibration today clears it; the next midnight raises it again.
    EXPECT_EQ(due("03/10/26", "1"), 0);
    plat::sim::clock_step_ms(20 * 1000);
    Scan();
    EXPECT_EQ(Alarm(kAlarmSensorCalDue1, 0), 0);  // 23:59:50
    plat::sim::clock_step_ms(15 * 1000);
    Scan();
    EXPECT_EQ(Alarm(kAlarmSensorCalDue1, 0), 1);  // 00:00:05 on the 11th
    EXPECT_EQ(SV.sensorStatus[0], kStCalTime);
    // The operator sets the clock back a day.
    plat::sim::clock_jump(-86400);
    Scan();
    EXPECT_EQ(Alarm(kAlarmSensorCalDue1, 0), 0);
}
