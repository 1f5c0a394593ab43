// Where each alarm owner of the program writes: the condition that raises
// the byte, the one that clears it, and the byte it lands on.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/acf_vocab.h"
#include "core/system_alarms.h"
#include "tests/control/sensor_fixture.h"

namespace {

using sensortest::SensorTest;

// A sensor channel's inputs and settings; one field away from the calm
// state raises one alarm.
struct Water {
    bool sensorValid = true;
    bool tempValid = true;
    double celsius = 25.0;
    // Limits are the text written to the settings. The calm reading has to lie between 500 and
    // 1500, as the test moves the high limit to the one and the low limit to the other.
    const char* hi = "2000";
    const char* lo = "100";
    const char* tempHi = "40";
    const char* tempLo = "10";
    const char* reminder = "0";
};

class SensorAlarmBytesTest : public SensorTest {
protected:
    // Writes the settings, rereads the channel, feeds both readings and scans, so the alarm bytes
    // reflect w on return. Channels count from 0 here, the settings keys from 1.
    void Apply(int ch, const Water& w) {
        auto key = [&](const char* tmpl) { return AcfKey(String(tmpl), ch + 1); };
        for (auto kv : {std::make_pair("SXHiAlarm", w.hi), std::make_pair("SXLoAlarm", w.lo),
                        std::make_pair("SXTempHiAlarm", w.tempHi), std::make_pair("SXTempLoAlarm", w.tempLo),
                        std::make_pair("SXCalReminder", w.reminder)})
            Set("Sensors", key(kv.first).c_str(), kv.second);
        Reread(ch);
        long t = 0;
        ASSERT_TRUE(testsupport::CurveTempCount(k10kTherm, w.celsius, t));
        Feed(ch, w.sensorValid ? 0 : -1, w.tempValid ? plat::sim::CountWord(t) : 0x8123);
        // A failed sensor reading goes in as the same word that marks a failed temperature above;
        // the extra conversion takes it up before the scans.
        if (!w.sensorValid) {
            sim().SetSensorWord(ch, 0, 0x8123);
            ADC.ADCConversion(ch);
        }
        Scan();
        Scan();
    }
    // Leaves the channel calm and with its temperature input present, which the temperature rows
    // depend on.
    void Build(int ch) {
        std::string n = std::to_string(ch + 1);
        Set("CConds", ("C" + n + "CellConstant").c_str(), "1.0");
        Set("CConds", ("C" + n + "UserCondCorrection").c_str(), "1.0");
        Set("CConds", ("C" + n + "TempComp").c_str(), "0.02");
        Set("CConds", ("C" + n + "Units").c_str(), "m");
        Channel(ch, "C");
        Apply(ch, Water());
        ASSERT_NE(Sensor[ch], nullptr);
        ASSERT_TRUE(Sensor[ch]->TCPresent());
    }
};

// Each row changes one field of the calm state: a reading's validity, the reminder, or a limit
// moved past the steady reading. At 25 degrees a low limit of 30 or a high limit of 20 trips.
TEST_F(SensorAlarmBytesTest, EachSensorConditionRaisesAndClearsItsOwnByte) {
    const struct Row {
        const char* what;
        int first;
        std::function<void(Water&)> raise;
    } rows[] = {
        {"sensor error", kAlarmSensorError1, [](Water& w) { w.sensorValid = false; }},
        {"low alarm", kAlarmSensorLow1, [](Water& w) { w.lo = "1500"; }},
        {"high alarm", kAlarmSensorHigh1, [](Water& w) { w.hi = "500"; }},
        {"calibration due", kAlarmSensorCalDue1, [](Water& w) { w.reminder = "1"; }},
        {"temperature error", kAlarmTempError1, [](Water& w) { w.tempValid = false; }},
        {"temperature low", kAlarmTempLow1, [](Water& w) { w.tempLo = "30"; }},
        {"temperature high", kAlarmTempHigh1, [](Water& w) { w.tempHi = "20"; }},
    };
    // On sensor 1 a wrong stride would go unseen, so a later channel is tried too.
    for (int ch : {0, 3}) {
        Build(ch);
        int own = SensorAlarmByte(kAlarmSensorBoard1, ch + 1);
        for (const Row& r : rows) {
            int byte = SensorAlarmByte(r.first, ch + 1);
            SCOPED_TRACE(testing::Message() << "sensor " << ch + 1 << " " << r.what << " byte " << byte);
            Water w;
            r.raise(w);
            Apply(ch, w);
            EXPECT_EQ(SV.alarms.byte[byte], 1);
            for (int b = 0; b < SystemAlarms::kCount; ++b) {
                // Other bytes of the same sensor may change with the tested one; those outside its
                // block must stay clear.
                if (b < own || b >= own + kAlarmSensorStride) {
                    EXPECT_EQ(SV.alarms.byte[b], 0) << b;
                }
            }
            // Back to calm, so the next row starts without an alarm.
            Apply(ch, Water());
            EXPECT_EQ(SV.alarms.byte[byte], 0);
        }
    }
    // Blocks are 8 bytes from byte 12 on, so sensor 4 owns 36 to 43.
    EXPECT_EQ(SensorAlarmByte(kAlarmSensorError1, 4), 37);
    EXPECT_EQ(SensorAlarmByte(kAlarmTempHigh1, 4), 43);
}

}  // namespace
