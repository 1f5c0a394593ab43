// The direction each control type takes from its direction text: an on/off
// setpoint and a time proportional force higher unless the text is exactly
// "L", cycles of concentration only when it is exactly "H".
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/system_alarms.h"
#include "tests/control/feed_fixture.h"

namespace {

using DirectionTest = FeedTest;

TEST_F(DirectionTest, EachControlTypeReadsItsDirectionText) {
    struct Type {
        const char* section;  // of the direction key
        const char* key;
        bool higher[6];  // drives higher, for each of texts below
        std::function<void()> setUp;  // relay 2 on sensor 2
        float below, above;  // sensor 2's readings either side, past any band
        std::function<void(float)> check;
    };
    const Type types[] = {
        {"OnOffSetpoints", "A2CtlDir", {true, false, true, true, true, true},
         [&] {
             Relay(2, "A", "S2");
             Set("OnOffSetpoints", "A2SetPoint", "1000");
             Set("OnOffSetpoints", "A2DeadBand", "10");
         },
         800, 1200, [](float) {}},
        {"TimeProportionals", "C2CtlDir", {true, false, true, true, true, true}, [&] { TimePropOnRelay2(); }, 800, 1200, [](float) {}},
        // 3.9 and 5.1 cycles of the makeup.
        {"CoCs", "D2CtlDir", {true, false, false, false, false, false}, [&] { CyclesOnRelay2(); }, 3.9f * 400, 5.1f * 400,
         [](float reading) { EXPECT_NEAR(DD.cycles[1], reading / 400, 1e-4); }},
    };
    const char* texts[] = {"H", "L", "", "h", "l", nullptr};  // nullptr: no key
    for (const Type& type : types) {
        for (size_t t = 0; t < 6; ++t) {
            const char* text = texts[t];
            std::string dir = text ? text : "";
            bool higher = type.higher[t];
            for (float reading : {type.below, type.above}) {
                SCOPED_TRACE(std::string(type.key) + "=" + (text ? "\"" + dir + "\"" : "missing") + " at " +
                             std::to_string(reading));
                type.setUp();
                if (text)
                    Set(type.section, type.key, text);
                else
                    store_.removeField(String(type.section), String(type.key));
                SetSensor(1, reading);
                StartControls();
                Scan(1);
                EXPECT_EQ(Coil(1), reading == type.below ? higher : !higher);
                EXPECT_EQ(Rec(1).status, OS_Blank);
                type.check(reading);
                EXPECT_EQ(SV.alarms.byte[AlarmByteOf(kAlarmCyclesHigh1, 2)], 0);
                EXPECT_EQ(SV.alarms.byte[AlarmByteOf(kAlarmCyclesLow1, 2)], 0);
                output_mgr.DeleteControls();
            }
        }
    }
}

}  // namespace
