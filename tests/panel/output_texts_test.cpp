// The relay status text and the unit text of a relay's input.
#include <gtest/gtest.h>

#include <string>

#include "core/globals.h"
#include "core/live_data.h"
#include "core/section.h"
#include "panel/output_texts.h"
#include "tests/support/config_store.h"

namespace {

TEST(OutputTextsTest, StatusText) {
    // The switch state and the status word are independent: a relay that is on can read "Off".
    // Time is shown only when on, and days appear from 86400 s: 90000 = 86400 + 3600 gives " 1
    // days,01:00:00".
    struct Case {
        int on, secs, status;
        const char* text;
    } cases[] = {
        {1, 3725, 2, "01:02:05 On"}, {1, 90000, 2, " 1 days,01:00:00 On"}, {0, 99, 1, "OFF Off"},
        {0, 0, 0, "OFF "},           {0, 0, 5, "OFF Hand"},               {1, 5, 54, "00:00:05 DispAd"},
        {1, 559, 5, "00:09:19 Hand"}, {1, 0, 2, "00:00:00 On"},           {1, 86399, 1, "23:59:59 Off"},
        {0, 0, 55, ""},             {1, 5, -1, ""},
    };
    for (const Case& c : cases) {
        OutStatus s;
        s.on = static_cast<uint8_t>(c.on);
        s.secsShown = c.secs;
        s.status = c.status;
        // Starts filled, so the empty result for the unknown statuses 55 and -1 proves that the
        // old text is cleared.
        String out("old");
        GenerateOutputStatusString(&s, out);
        EXPECT_STREQ(out.c_str(), c.text) << c.status;
    }
}

TEST(OutputTextsTest, UnitOfTheAssignedInput) {
    IniSection store;
    // The store is a local object, so the previous one has to be put back before the test returns.
    IniSection* saved = gData.acf;
    testsupport::use_store(&store);
    auto set = [&](const char* s, const char* k, const char* v) { store.editField(String(s), String(k), String(v)); };
    set("Global Units", "LiquidUnits", "G");
    set("Global Units", "TempUnits", "F");
    set("FlowMeters", "AFM2Units", "Liters");
    set("Counters", "CU3Units", "gallons");
    set("Generics", "G4Units", "psi");
    set("Sensors", "S2Type", "P");
    set("Sensors", "S3Type", "O");
    set("Sensors", "S4Type", "C");  // no sensor object in this process
    // The degree text is split in two literals because F is a hex digit and would otherwise be
    // read as part of the \xF8 escape.
    struct Case {
        const char* input;
        const char* units;
    } cases[] = {
        {"C1", "g/m"}, {"P2", "g/m"}, {"F2", "L/m"},   {"J3", "g/m"}, {"G4", "psi"}, {"L1", "gal"}, {"X1", "g"},
        {"T3", "\xF8" "F"}, {"S2", "pH"}, {"S3", "mV"}, {"S4", "kept"}, {"S1", ""}, {"Q1", ""}, {"", ""},
    };
    for (const Case& c : cases) {
        set("Relays", "R6AssnInput", c.input);
        // Tells an untouched string from a cleared one: S4 leaves "kept", while S1, Q1 and an
        // empty input give "".
        String out("kept");
        // The relay index counts from zero, so 5 reads the key R6AssnInput.
        GetUnits(out, 5);
        EXPECT_STREQ(out.c_str(), c.units) << c.input;
    }
    set("Global Units", "LiquidUnits", "l");  // compared exactly: cubic metres
    set("Relays", "R6AssnInput", "L1");
    String out;
    GetUnits(out, 5);
    EXPECT_STREQ(out.c_str(), "m3");
    testsupport::use_store(saved);
}

}  // namespace
