// The relay status texts and the unit texts of a relay's assigned input.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "control/ctl_types.h"
#include "panel/output_texts.h"
#include "tests/panel/status_fixture.h"

namespace {
// Runs one state through GenerateOutputStatusString. The string starts as "old", so a call that
// leaves it untouched can't pass as one that writes an empty text.
std::string Status(int code, bool on, int secs) {
    OutStatus s;
    s.status = code;
    s.on = on ? 1 : 0;
    s.secsShown = secs;
    String out("old");
    GenerateOutputStatusString(&s, out);
    return out.c_str();
}
}  // namespace

// Each state a control reports shows its own word: named by the state, and
// the lockout families by the input or relay they name.
TEST(OutputStatusTextTest, EveryStateShowsItsWordOnAndOff) {
    std::vector<std::pair<int, std::string>> words = {
        {OS_Blank, ""}, {OS_Off, "Off"}, {OS_On, "On"}, {OS_TimeOut, "Time Out"}, {OS_ADStartup, "A/Dstartup"},
        {OS_Hand, "Hand"}, {OS_ManualOff, "Manual Off"}, {OS_Failure, "Failure"}, {OS_Invalid, "Invalid"},
        {OS_Calibrate, "Calibrate"}, {OS_Normal, "Normal"}, {OS_Overrange, "Overrange"},
        {OS_Underrange, "Underrange"}, {OS_LoopCal, "Loop Cal"}, {OS_SensorError, "Sensor Err"},
        {OS_InternalLock, "IntrnlLock"}, {OS_Unknown, "Unknown"}, {OS_NoSensor, "Unused"}, {OS_Waiting, "Waiting"},
        {OS_Sampling, "Smplng"}, {OS_Holding, "Holding"}, {OS_Blowdown, "Blowdwn"}, {OS_NoPosiFlow, "NoPsiFlCfg"},
        {OS_UnitsMismatch, "UnitMsmtch"}, {OS_DispLockout, "DispLckout"}, {OS_BioLockout, "BioLockout"},
        {OS_PreBleedLockout, "PrbldLckot"}, {OS_PreBleed, "Prebld"}, {OS_Waiting2, "TrgVolWait"},
        {OS_OnDelay, "On Delay"}, {OS_Pending, "Pending"}, {OS_BleedLockoutTime, "BldLckoutT"},
        {OS_BioAdd, "BioAdd"}, {OS_DispersantAdd, "DispAd"},
    };
    // The calibration codes run on from OS_CalSensor1, so sensor 3 is OS_CalSensor1 + 2 and reads
    // "Cal S3".
    for (int sensor = 1; sensor <= 4; ++sensor) words.push_back({OS_CalSensor1 + sensor - 1, "Cal S" + std::to_string(sensor)});
    const char inputs[] = "ABC123456";
    // The offset follows the order of the letters in inputs: i = 3 picks '1', so OS_DIALockout + 3
    // must read "D1 Lockout".
    for (int i = 0; i < 9; ++i) words.push_back({OS_DIALockout + i, std::string("D") + inputs[i] + " Lockout"});
    for (int relay = 1; relay <= 8; ++relay) words.push_back({OS_Relay1Lockout + relay - 1, "R" + std::to_string(relay) + " Lockout"});
    // A state added to the enum without an entry here makes the counts differ and stops the test
    // before the loop.
    ASSERT_EQ(words.size(), static_cast<size_t>(OS_Count)) << "a state without its word here";
    for (const auto& w : words) {
        // The limit of ten characters is for the word alone, without the "OFF " or time put before
        // it.
        EXPECT_LE(w.second.size(), 10u) << "wider than the panel's status field: " << w.second;
        // The 99 seconds must leave no trace: an off relay shows "OFF" in place of a time.
        EXPECT_EQ(Status(w.first, false, 99), "OFF " + w.second) << w.first;
        // 725 seconds are 12 minutes and 5 seconds, hence 00:12:05.
        EXPECT_EQ(Status(w.first, true, 725), "00:12:05 " + w.second) << w.first;
    }
}

// Codes are plain numbers here so that they can lie outside the enum. The table holds 55 states,
// so 55 is the first code past its end and gives an empty text, as negative codes do. The day part
// appears from 86400 seconds on: 90000 is one day and 3600 seconds, shown as " 1 days,01:00:00".
TEST(OutputStatusTextTest, DurationsAndCodesOutsideTheTable) {
    struct Case {
        int code;
        bool on;
        int secs;
        const char* text;
    } cases[] = {
        {2, true, 0, "00:00:00 On"},
        {2, true, 3725, "01:02:05 On"},
        {2, true, 86399, "23:59:59 On"},
        {2, true, 86400, " 1 days,00:00:00 On"},
        {2, true, 90000, " 1 days,01:00:00 On"},
        {5, true, 10 * 86400 + 61, "10 days,00:01:01 Hand"},
        // Seconds are unsigned: the largest count still fits the text.
        {2, true, -1, "49710 days,06:28:15 On"},
        {1, false, 0, "OFF Off"},
        {5, false, 3725, "OFF Hand"},
        {0, false, 0, "OFF "},
        {0, true, 5, "00:00:05 "},
        {55, true, 3725, ""},
        {55, false, 0, ""},
        {-1, true, 3725, ""},
        {-1, false, 0, ""},
        {1000000, false, 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Status(c.code, c.on, c.secs), c.text) << c.code << " " << c.secs;
    String out("kept");
    // Without a status the old text must be cleared, not kept.
    GenerateOutputStatusString(nullptr, out);
    EXPECT_STREQ(out.c_str(), "");
}

class UnitTextTest : public StatusScreenTest {
protected:
    // Assigns the source to relay 3 and asks for its units; GetUnits counts relays from 0, so
    // index 2 goes with the key R3AssnInput.
    std::string Units(const char* source, const char* before = "old") {
        Set("Relays", "R3AssnInput", source);
        String out(before);
        GetUnits(out, 2);
        return out.c_str();
    }
};

TEST_F(UnitTextTest, ByKindOfSource) {
    Set("Global Units", "LiquidUnits", "G");
    Set("Global Units", "TempUnits", "F");
    Set("FlowMeters", "AFM2Units", "Gallons");
    Set("Counters", "CU4Units", "litres");
    Set("Generics", "G5Units", "ft/s");
    SetSensor(1, 'P');
    SetSensor(2, 'O');
    SetSensor(3, 'C');
    Set("CConds", "C3Units", "p");
    // Channel 3 gets a new object because the first one was made before C3Units was set.
    SetSensor(3, 'C');
    SetSensor(4, 'N');
    struct Case {
        const char* source;
        const char* text;
    } cases[] = {
        {"C1", "g/m"}, {"P2", "g/m"}, {"F2", "G/m"}, {"J4", "l/m"}, {"G5", "ft/s"}, {"L1", "gal"},
        {"X1", "g"}, {"T3", "\xF8" "F"}, {"S1", "pH"}, {"S2", "mV"}, {"S3", "ppm"}, {"S4", ""},
        {"N", ""}, {"", ""}, {"Q7", ""},
        // Channel numbers outside the four sensors have no units.
        {"S9", ""}, {"S0", ""}, {"S", ""}, {"Sx", ""},
        // Flow meter or generic numbers that name no member give no text.
        {"F", "/m"}, {"G", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Units(c.source), c.text) << c.source;
    // Liquid units are followed on the next call, with no object to rebuild.
    Set("Global Units", "LiquidUnits", "L");
    EXPECT_EQ(Units("L1"), "l");
    EXPECT_EQ(Units("C1"), "l/m");
    // A letter that is neither G nor L falls through to cubic metres, and the rate is shortened to
    // "m/m".
    Set("Global Units", "LiquidUnits", "x");
    EXPECT_EQ(Units("L1"), "m3");
    EXPECT_EQ(Units("P1"), "m/m");
    Set("Global Units", "TempUnits", "C");
    // The literal is split because C is a hex digit and would otherwise be read as part of the
    // \xF8 escape.
    EXPECT_EQ(Units("T1"), "\xF8" "C");
    // The match is case-sensitive: a lower-case "c" gives Fahrenheit.
    Set("Global Units", "TempUnits", "c");
    EXPECT_EQ(Units("T1"), "\xF8" "F");
}

// The range matters only for kind E with unit u: 100 and 1000 give mS, while 10000 or an empty
// range gives the smaller unit. Kind C with range 100 keeps the smaller unit, and an empty unit
// reads like u.
TEST_F(UnitTextTest, ConductivityByUnitAndRangeAndWithoutItsObject) {
    struct Case {
        char kind;
        const char* units;
        const char* range;
        const char* text;
    } cases[] = {
        {'E', "u", "100", "mS"},  {'E', "u", "1000", "mS"}, {'E', "u", "10000", "\xE6S"},
        {'E', "u", "", "\xE6S"},  {'E', "p", "100", "ppm"}, {'E', "c", "100", "%"},
        {'C', "u", "100", "\xE6S"}, {'H', "c", "", "%"},     {'C', "", "", "\xE6S"},
    };
    for (const Case& c : cases) {
        // The kind letter forms both names, for example "EConds" and "E2Units"; the closing 0 ends
        // each string.
        const char section[] = {c.kind, 'C', 'o', 'n', 'd', 's', 0};
        const char unitsKey[] = {c.kind, '2', 'U', 'n', 'i', 't', 's', 0};
        Set(section, unitsKey, c.units);
        Set("EConds", "E2Range", c.range);
        // Comes after the settings so that the object is made with them in place; it also deletes
        // the object of the previous case.
        SetSensor(2, c.kind);
        EXPECT_EQ(Units("S2"), c.text) << c.kind << " " << c.units << " " << c.range;
    }
    // Configured but without its object yet: the text stays as it was.
    DropSensor(2);
    // The stored type is still C from the last case, unlike a channel set to N, whose text is
    // emptied.
    EXPECT_EQ(Units("S2", "kept"), "kept");
}
