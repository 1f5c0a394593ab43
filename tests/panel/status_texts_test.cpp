// The relay status texts and the unit texts of a relay's assigned input.
#include <gtest/gtest.h>

#include <string>

#include "panel/output_texts.h"
#include "tests/panel/status_fixture.h"

namespace {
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

TEST(OutputStatusTextTest, EveryStatusWordOnAndOff) {
    const char* words[55] = {
        "",           "Off",        "On",         "Time Out",   "A/Dstartup", "Hand",       "Manual Off",
        "Failure",    "Invalid",    "Calibrate",  "Cal S1",     "Cal S2",     "Cal S3",     "Cal S4",
        "Normal",     "Overrange",  "Underrange", "Loop Cal",   "Sensor Err", "IntrnlLock", "Unknown",
        "DA Lockout", "DB Lockout", "DC Lockout", "D1 Lockout", "D2 Lockout", "D3 Lockout", "D4 Lockout",
        "D5 Lockout", "D6 Lockout", "R1 Lockout", "R2 Lockout", "R3 Lockout", "R4 Lockout", "R5 Lockout",
        "R6 Lockout", "R7 Lockout", "R8 Lockout", "Unused",     "Waiting",    "Smplng",     "Holding",
        "Blowdwn",    "NoPsiFlCfg", "UnitMsmtch", "DispLckout", "BioLockout", "PrbldLckot", "Prebld",
        "TrgVolWait", "On Delay",   "Pending",    "BldLckoutT", "BioAdd",     "DispAd",
    };
    for (int code = 0; code < 55; ++code) {
        EXPECT_EQ(Status(code, false, 99), std::string("OFF ") + words[code]) << code;
        EXPECT_EQ(Status(code, true, 725), std::string("00:12:05 ") + words[code]) << code;
    }
}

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
    GenerateOutputStatusString(nullptr, out);
    EXPECT_STREQ(out.c_str(), "");
}

class UnitTextTest : public StatusScreenTest {
protected:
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
    Set("Global Units", "LiquidUnits", "L");
    EXPECT_EQ(Units("L1"), "l");
    EXPECT_EQ(Units("C1"), "l/m");
    Set("Global Units", "LiquidUnits", "x");
    EXPECT_EQ(Units("L1"), "m3");
    EXPECT_EQ(Units("P1"), "m/m");
    Set("Global Units", "TempUnits", "C");
    EXPECT_EQ(Units("T1"), "\xF8" "C");
    Set("Global Units", "TempUnits", "c");
    EXPECT_EQ(Units("T1"), "\xF8" "F");
}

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
        const char section[] = {c.kind, 'C', 'o', 'n', 'd', 's', 0};
        const char unitsKey[] = {c.kind, '2', 'U', 'n', 'i', 't', 's', 0};
        Set(section, unitsKey, c.units);
        Set("EConds", "E2Range", c.range);
        SetSensor(2, c.kind);
        EXPECT_EQ(Units("S2"), c.text) << c.kind << " " << c.units << " " << c.range;
    }
    // Configured but without its object yet: the text stays as it was.
    DropSensor(2);
    EXPECT_EQ(Units("S2", "kept"), "kept");
}
