// The input summary: value, caption and unit texts per kind of input, the
// markers, missing keys and lookups that find nothing, the rows of absent
// boards and the TAB order through the list.
#include <cmath>
#include <limits>

#include "panel/input_summary.h"
#include "tests/panel/status_fixture.h"

namespace {

using IS = P2_Input_Summary;
// A reading that is not a number; the tables expect it to show as "Err", the same text as the
// -1000000 marker.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Tests write configuration and live values, open the summary and read the texts back by control
// id. Row(), Focus() and TabWalk() look at the screen as it stands, so Show() has to come first.
class InputSummaryTest : public StatusScreenTest {
protected:
    // Starts from all boards fitted and every input set to "N", so that a test configures just the
    // row it looks at. A test that wants fewer boards must write HW.hwFlags after this has run, or
    // its flags are overwritten here.
    void SetUp() override {
        StatusScreenTest::SetUp();
        HW.hwFlags = kHwSensor2 | kHwSensor3 | kHwSensor4 | kHw420In | kHwDigitalIn;
        for (int n = 1; n <= 8; ++n) Set("4-20mA inputs", KeyAt("AIXType", 2, n).c_str(), "N");
        for (int n = 1; n <= 9; ++n) Set("Digital Inputs", KeyAt("DIXType", 2, n).c_str(), "N");
        for (int n = 1; n <= 4; ++n) SetSensor(n, 'N');
    }
    // DD is a global, so readings written by one test would otherwise still be there for the next.
    void TearDown() override {
        DD = DynamicData();
        StatusScreenTest::TearDown();
    }
    // Puts the digit n over the character at pos: KeyAt("DIXType", 2, 5) gives "DI5Type". It
    // writes one character, so n must be 0 to 9, and pos must lie inside the template.
    static std::string KeyAt(const char* tmpl, int pos, int n) {
        std::string k = tmpl;
        k[static_cast<size_t>(pos)] = static_cast<char>('0' + n);
        return k;
    }
    // Ids go in steps of ten per row: S(2, part) is kSensorIds + 20 + part. A part therefore has
    // to stay below 10, or it would name a control of the next row.
    static WORD S(int n, WORD part) { return static_cast<WORD>(IS::kSensorIds + 10 * n + part); }
    static WORD A(int n, WORD part) { return static_cast<WORD>(IS::k420Ids + 10 * n + part); }
    static WORD D(int n, WORD part) { return static_cast<WORD>(IS::kDigitalIds + 10 * n + part); }
    void Show() { Open(W_INPUT_SUMMARY); }
    // name, caption 1, value 1, units 1, caption 2, value 2, units 2 of a row.
    std::vector<std::string> Row(WORD base) {
        std::vector<std::string> out;
        // The order of the parts is the order of the expected rows in the tables below; change one
        // and the other must follow. The base is the id with part 0, such as A(1, 0).
        for (WORD part : {IS::kName, IS::kCaption1, IS::kValue1, IS::kUnits1, IS::kCaption2, IS::kValue2, IS::kUnits2})
            out.push_back(Text(static_cast<WORD>(base + part)));
        return out;
    }
    PegThing* Focus() const { return pPresentation->GetInputThing(); }
    // Collects the ids from the present focus onwards, with -1 where nothing has the focus. The
    // limit of 60 ends a walk that never gets back to its start. After a full round the focus is
    // again where it began.
    std::vector<int> TabWalk() {
        std::vector<int> seen;
        PegThing* first = Focus();
        for (int i = 0; i < 60; ++i) {
            seen.push_back(Focus() ? Focus()->Id() : -1);
            Key(PK_TAB);
            // Compared after the key and before the next id is stored, so the starting stop is in
            // the list once, at its front.
            if (Focus() == first) break;
        }
        return seen;
    }
};

// Channel 2 is set up anew for each case and all five texts of its row are compared. The table
// fixes the rounding: 1234.56 shows as "1234.6" or, cut and not rounded, as "1234", depending on
// unit and range; -45.7 is cut to "-45", while the temperature 25.06 is rounded to "25.1".
TEST_F(InputSummaryTest, SensorValuesUnitsAndTemperatures) {
    struct Case {
        char kind;
        // The temperature unit is Celsius for a capital "C" alone: the cases with "c", "F" and an
        // empty text all expect F.
        const char *units, *range, *tempUnits;
        float value, temp;
        // In the expected units the byte \xF8 and its letter are two literals, because C and F are
        // hex digits and would be read as part of the escape. The S after \xE6 is no hex digit and
        // needs no split.
        const char *text, *unit, *tempText, *tempUnit;
    } cases[] = {
        {'C', "u", "", "C", 1234.56f, 25.06f, "1234", "\xE6S", "25.1", "\xF8" "C"},
        {'E', "u", "100", "C", 1234.56f, 25.0f, "1234.6", "mS", "25.0", "\xF8" "C"},
        {'E', "u", "1000", "F", 1234.56f, 77.0f, "1234", "mS", "77.0", "\xF8" "F"},
        {'C', "c", "", "c", 1234.56f, 20.0f, "1234.6", "%", "20.0", "\xF8" "F"},
        {'C', "p", "", "", 1500.9f, 20.0f, "1500", "ppm", "20.0", "\xF8" "F"},
        {'O', "", "", "C", -45.7f, 20.0f, "-45", "mV", "20.0", "\xF8" "C"},
        {'P', "", "", "C", 7.004f, 20.0f, "7.00", "pH", "20.0", "\xF8" "C"},
        // Markers: not available, invalid, over range, not a number.
        {'P', "", "", "C", -1000001.0f, -1000001.0f, "NtUsd", "pH", "NtUsd", "\xF8" "C"},
        {'P', "", "", "C", -1000000.0f, -1000000.0f, "Err", "pH", "Err", "\xF8" "C"},
        {'O', "", "", "C", -1000002.0f, -1000002.0f, "Err", "mV", "Err", "\xF8" "C"},
        {'P', "", "", "C", kNaN, kNaN, "Err", "pH", "Err", "\xF8" "C"},
        {'O', "", "", "C", 3.0e9f, 20.0f, "3000000000", "mV", "20.0", "\xF8" "C"},
        // No sensor: no value, no units; the temperature is shown all the same.
        {'N', "", "", "C", 12.0f, 21.0f, "", "", "21.0", ""},
    };
    for (const Case& c : cases) {
        // One unit code goes to both conductivity sections, and the kind of sensor picks the
        // section that counts: "u" gives \xE6S for kind C and mS for kind E.
        Set("CConds", "C2Units", c.units);
        Set("EConds", "E2Units", c.units);
        Set("EConds", "E2Range", c.range);
        Set("Global Units", "TempUnits", c.tempUnits);
        Set("Sensors", "S2Name", "Tower");
        SetSensor(2, c.kind);
        Reading(2, c.value, c.temp);
        // Going home and back makes every case a fresh opening of the screen, so no case depends
        // on a refresh picking up the new settings.
        Open(W_HOME);
        Show();
        std::string what = std::string(1, c.kind) + c.units + c.range + " " + std::to_string(c.value);
        EXPECT_EQ(Text(S(2, IS::kSName)), "Tower") << what;
        EXPECT_EQ(Text(S(2, IS::kSValue)), c.text) << what;
        EXPECT_EQ(Text(S(2, IS::kSUnits)), c.unit) << what;
        EXPECT_EQ(Text(S(2, IS::kSTemp)), c.tempText) << what;
        EXPECT_EQ(Text(S(2, IS::kSTempUnits)), c.tempUnit) << what;
    }
}

// Shows a known unit first, so that there is a last text to keep, then swaps in a sensor that
// answers with a code outside the known ones.
TEST_F(InputSummaryTest, ConductivityWithAnUnknownUnitCodeKeepsItsUnits) {
    Set("CConds", "C1Units", "u");
    SetSensor(1, 'C');
    Show();
    EXPECT_EQ(Text(S(1, IS::kSUnits)), "\xE6S");
    // A unit code the screen does not know leaves the last text.
    DropSensor(1);
    // Stands in for channel 1, index 0, and overrides the two getters, since the odd code is to
    // come from the sensor itself and not from a stored setting.
    struct OddCond : CSensor {
        OddCond() : CSensor(0, kSensorCCond) {}
        int GetCondUnits() override { return 7; }
        int GetRange() override { return 3; }
    };
    {
        // The lock covers the change of the pointer and ends with the inner block, before
        // ConfigChanged() and Refresh() run.
        CritLock hold(InputManager.objects);
        Sensor[0] = new OddCond;
    }
    // Needed to make the check mean something: without a change reported, the old unit could stay
    // simply because nobody asked for it again.
    ConfigChanged();
    Refresh();
    EXPECT_EQ(Text(S(1, IS::kSUnits)), "\xE6S");
}

// Input 1 is given each kind in turn. The row takes its name, value and units from whichever
// level, generic or meter has this input as its source. Unlike the sensor rows, the marker
// -1000001 leaves the value blank here, while -1000000, -1000002 and NaN read "Err". A total of
// exactly 100000 keeps two decimals; 123456.7 is shown whole, as "123457".
TEST_F(InputSummaryTest, FourTwentyRowsByKind) {
    Set("Global Units", "LiquidUnits", "G");
    struct Case {
        const char* type;
        std::vector<std::pair<std::string, std::string>> keys;  // "Section/Key" = value
        float value, rate, total;
        std::vector<std::string> row;
    } cases[] = {
        {"L", {{"Levels/AL3Src", "1"}, {"Levels/AL3Name", "Tank"}}, 12.5f, 0, 0,
         {"Tank", "Volume", "12.50", "gal", "", "", ""}},
        // No level reads the input: nothing but the captions of its kind.
        {"L", {{"Levels/AL3Src", "2"}}, 12.5f, 0, 0, {"", "Volume", "", "gal", "", "", ""}},
        {"G", {{"Generics/G2Src", "1"}, {"Generics/G2Name", "Gen"}, {"Generics/G2Units", "psi"}}, -1000000.0f, 0, 0,
         {"Gen", "Value", "Err", "psi", "", "", ""}},
        {"G", {{"Generics/G2Src", "1"}}, -1000001.0f, 0, 0, {"", "Value", "", "", "", "", ""}},
        {"F", {{"FlowMeters/AFM1Src", "1"}, {"FlowMeters/AFM1Name", "Makeup"}, {"FlowMeters/AFM1Units", "gal"}}, 0,
         3.5f, 123456.7f, {"Makeup", "Rate", "3.50", "g/m", "Total", "123457", "gal"}},
        {"F", {{"FlowMeters/AFM1Src", "1"}, {"FlowMeters/AFM1Units", ""}}, 0, -1000001.0f, 100000.0f,
         {"", "Rate", "", "", "Total", "100000.00", ""}},
        {"F", {{"FlowMeters/AFM1Src", "1"}}, 0, kNaN, -1000002.0f, {"", "Rate", "Err", "", "Total", "Err", ""}},
        {"Q", {}, 0, 0, 0, {"Not Used", "", "", "", "", "", ""}},
        {"", {}, 0, 0, 0, {"Not Used", "", "", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        // Keys left by the case before would still name input 1 as a source, so the sections are
        // emptied first.
        for (const char* s : {"Levels", "Generics", "FlowMeters"}) store_.removeSection(String(s));
        Set("4-20mA inputs", "AI1Type", c.type);
        for (auto& kv : c.keys) {
            // Cuts "Levels/AL3Src" into the section "Levels" and the key "AL3Src".
            size_t slash = kv.first.find('/');
            Set(kv.first.substr(0, slash).c_str(), kv.first.substr(slash + 1).c_str(), kv.second.c_str());
        }
        // Indexes count from 0: levelValue[2] belongs to level 3 and genericValue[1] to generic 2.
        // Both numbers differ from the input's, so a value looked up by input number would not be
        // found.
        DD.levelValue[2] = DD.genericValue[1] = c.value;
        DD.analogFlow[0].rate = c.rate;
        DD.analogFlow[0].total = c.total;
        Open(W_HOME);
        Show();
        EXPECT_EQ(Row(A(1, 0)), c.row) << c.type << " " << (c.keys.empty() ? "" : c.keys[0].first);
    }
}

// Input 5 takes each kind in turn. A pump's name goes through a relay: PF4Name is "R3", and R3Name
// gives "Inhibitor". A counter's rate unit joins the first letter of its unit to the rate unit,
// "gal" and "min" making "g/min", and stays blank without a unit. An interlock input that no
// interlock reads shows no state, not "Open".
TEST_F(InputSummaryTest, DigitalRowsByKind) {
    Set("Global Units", "LiquidUnits", "L");
    Set("ZozoDozos", "PF4Name", "R3");
    Set("Relays", "R3Name", "Inhibitor");
    struct Case {
        const char* type;
        std::vector<std::pair<std::string, std::string>> keys;
        // Raw states behind the status texts: closed is the contact, switchLow the alarm of level
        // switch 6. The pump codes used are 3 for "ON ", 2 for "OFF" and 14 for "Pump Fail"; 0
        // gives a blank.
        uint8_t closed, switchLow;
        int32_t pumpStatus;
        float rate, total;
        std::vector<std::string> row;
    } cases[] = {
        {"PW", {{"Paddlewheels/PW2Src", "5"}, {"Paddlewheels/PW2Name", "Bleed"}}, 0, 0, 0, 12.25f, 99.5f,
         {"Bleed", "Rate", "12.25", "l/m", "Total", "99.50", "l"}},
        {"CO", {{"Contacts/C1Src", "5"}, {"Contacts/CO1Name", "Makeup"}}, 0, 0, 0, 0, 123456.7f,
         {"Makeup", "Total", "123457", "l", "", "", ""}},
        {"CU", {{"Counters/C3Src", "5"}, {"Counters/CU3Name", "Drums"}, {"Counters/CU3Units", "gal"},
                {"Counters/CU3RateUnits", "min"}}, 0, 0, 0, 4.0f, 8.0f,
         {"Drums", "Rate", "4.00", "g/min", "Total", "8.00", "gal"}},
        {"CU", {{"Counters/C3Src", "5"}, {"Counters/CU3RateUnits", "min"}}, 0, 0, 0, 4.0f, 8.0f,
         {"", "Rate", "4.00", "", "Total", "8.00", ""}},
        {"LS", {{"LevelSwitchs/LS6Src", "5"}, {"LevelSwitchs/LS6Name", "Acid"}}, 0, 1, 0, 0, 0,
         {"Acid", "Status", "Low Alarm", "", "", "", ""}},
        {"LS", {{"LevelSwitchs/LS6Src", "5"}}, 1, 0, 0, 0, 0, {"", "Status", "Normal", "", "", "", ""}},
        {"GI", {{"GenericInputs/GI2Src", "5"}, {"GenericInputs/GI2Name", "Door"},
                {"GenericInputs/GI2OpenMsg", "Shut"}, {"GenericInputs/GI2CloseMsg", "Ajar"}}, 1, 0, 0, 0, 0,
         {"Door", "Status", "Ajar", "", "", "", ""}},
        {"GI", {{"GenericInputs/GI2Src", "5"}, {"GenericInputs/GI2CloseMsg", "Ajar"}}, 0, 0, 0, 0, 0,
         {"", "Status", "", "", "", "", ""}},
        {"I", {{"Interlocks/I1Src", "5"}, {"Interlocks/I1Name", "Flow"}}, 1, 0, 0, 0, 0,
         {"Flow", "State", "Closed", "", "", "", ""}},
        {"I", {{"Interlocks/I1Src", "5"}}, 0, 0, 0, 0, 0, {"", "State", "Open", "", "", "", ""}},
        {"I", {}, 0, 0, 0, 0, 0, {"", "State", "", "", "", "", ""}},
        {"PF", {{"ZozoDozos/PF4Src", "5"}}, 0, 0, 3, 0, 250.0f, {"Inhibitor", "Status", "ON ", "", "Total", "250.00", "ml"}},
        {"PF", {{"ZozoDozos/PF4Src", "5"}}, 0, 0, 2, 0, 0, {"Inhibitor", "Status", "OFF", "", "Total", "0.00", "ml"}},
        {"PF", {{"ZozoDozos/PF4Src", "5"}}, 0, 0, 14, 0, 0,
         {"Inhibitor", "Status", "Pump Fail", "", "Total", "0.00", "ml"}},
        {"PF", {{"ZozoDozos/PF4Src", "5"}}, 0, 0, 0, 0, kNaN, {"Inhibitor", "Status", "", "", "Total", "Err", "ml"}},
        {"PF", {}, 0, 0, 3, 0, 0, {"", "Status", "", "", "Total", "", "ml"}},
        {"XX", {}, 0, 0, 0, 0, 0, {"Not Used", "", "", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        for (const char* s : {"Paddlewheels", "Contacts", "Counters", "LevelSwitchs", "GenericInputs", "Interlocks"})
            store_.removeSection(String(s));
        // Just the source key goes, because PF4Name was set once before the loop and the later
        // pump cases still need it.
        store_.removeField(String("ZozoDozos"), String("PF4Src"));
        Set("Digital Inputs", "DI5Type", c.type);
        for (auto& kv : c.keys) {
            size_t slash = kv.first.find('/');
            Set(kv.first.substr(0, slash).c_str(), kv.first.substr(slash + 1).c_str(), kv.second.c_str());
        }
        // Input 5 is index 4 here and in digitalFlow, which goes by input and not by meter or
        // counter number. The alarm byte is that of level switch 6, and pumpStroke[3] is pump 4.
        SV.digitalInput[4] = c.closed;
        SV.alarms.byte[kAlarmLevelSwitchLow1 + 5] = c.switchLow;
        DD.pumpStroke[3].status = c.pumpStatus;
        DD.pumpStroke[3].total = c.total;
        DD.digitalFlow[4].rate = c.rate;
        DD.digitalFlow[4].total = c.total;
        Open(W_HOME);
        Show();
        EXPECT_EQ(Row(D(5, 0)), c.row) << c.type << " " << (c.keys.empty() ? "" : c.keys[0].first);
    }
}

// Value and name change together, then one refresh without ConfigChanged() must bring the value
// alone; the name follows after the change is reported.
TEST_F(InputSummaryTest, TextsFollowTheConfigurationOnlyAfterAChange) {
    Set("Sensors", "S1Name", "Tower");
    SetSensor(1, 'P');
    Reading(1, 7.0f, 20.0f);
    Show();
    EXPECT_EQ(Text(S(1, IS::kSName)), "Tower");
    Set("Sensors", "S1Name", "Basin");
    Reading(1, 7.5f, 20.0f);
    Refresh();
    EXPECT_EQ(Text(S(1, IS::kSValue)), "7.50") << "values every refresh";
    EXPECT_EQ(Text(S(1, IS::kSName)), "Tower") << "names only after a change";
    ConfigChanged();
    Refresh();
    EXPECT_EQ(Text(S(1, IS::kSName)), "Basin");
    // Hidden, the screen does not refresh.
    Open(W_HOME);
    Reading(1, 8.0f, 20.0f);
    Refresh();
    // Looked up in the summary's own window, since another screen is in front; the text must still
    // be the 7.50 of the last refresh.
    EXPECT_EQ(FindIn(Win[W_INPUT_SUMMARY], S(1, IS::kSValue))->ShownText(), "7.50");
}

TEST_F(InputSummaryTest, TabOrderAndTheRowsOfAbsentBoards) {
    // The sensor block has two stops, its first tag and its last temperature unit. Each input has
    // one stop at its tag, and the last input of a block a second one at caption 2. That makes 23
    // stops, well under the limit of TabWalk().
    std::vector<int> all = {S(1, IS::kSTag), S(4, IS::kSTempUnits), IS::kAnalogMarker};
    for (int n = 1; n <= 8; ++n) all.push_back(A(n, IS::kTag));
    all.push_back(A(8, IS::kCaption2));
    all.push_back(IS::kDigitalMarker);
    for (int n = 1; n <= 9; ++n) {
        all.push_back(D(n, IS::kTag));
        if (n == 9) all.push_back(D(n, IS::kCaption2));
    }
    Show();
    EXPECT_EQ(TabWalk(), all);

    // From the sensor rows onto the 4-20 mA marker: it stands on rows 12-18.
    Open(W_HOME);
    Show();
    // Two TABs lead from the first sensor tag over the last temperature unit to the marker, which
    // scrolls the list.
    Key(PK_TAB);
    Key(PK_TAB);
    ASSERT_EQ(Focus()->Id(), IS::kAnalogMarker);
    EXPECT_EQ(Focus()->mReal.wTop, 12);
    EXPECT_EQ(FindIn(Win[W_INPUT_SUMMARY], A(1, IS::kName))->mReal.wTop, 22);
    Key(PK_CR);
    EXPECT_EQ(Front(), W_INPUT_SUMMARY) << "ENTER on a marker does nothing";
    EXPECT_EQ(Focus()->Id(), IS::kAnalogMarker);
}

// Each board set is tried on a new screen, since rows once removed do not come back. Without the
// 4-20 mA board the tags and captions go, yet name, value and unit controls stay.
TEST_F(InputSummaryTest, AbsentBoardsTakeTheirRowsAndStops) {
    struct Case {
        uint32_t flags;
        std::vector<int> firstStops;  // the TAB walk's beginning
        std::vector<int> gone, kept;
    } cases[] = {
        // No 4-20 mA input board: from the sensors straight to the digital marker.
        {kHwSensor2 | kHwSensor3 | kHwSensor4 | kHwDigitalIn,
         {S(1, IS::kSTag), S(4, IS::kSTempUnits), IS::kDigitalMarker},
         {IS::kAnalogMarker, A(1, IS::kTag), A(1, IS::kCaption1), A(8, IS::kCaption2)},
         {A(1, IS::kName), A(1, IS::kValue1), A(1, IS::kUnits1)}},
        // No board of channel 4: its row goes, its temperature unit stop too.
        {kHwSensor2 | kHwSensor3 | kHw420In | kHwDigitalIn, {S(1, IS::kSTag), IS::kAnalogMarker},
         {S(4, IS::kSName), S(4, IS::kSTag), S(4, IS::kSValue), S(4, IS::kSTempUnits)}, {S(3, IS::kSName)}},
        // No board of channel 2: its band stays empty, S3 stays where it is.
        {kHwSensor3 | kHwSensor4 | kHw420In | kHwDigitalIn, {S(1, IS::kSTag), S(4, IS::kSTempUnits)},
         {S(2, IS::kSName), S(2, IS::kSValue), S(2, IS::kSTemp)}, {S(3, IS::kSName), S(4, IS::kSName)}},
    };
    for (const Case& c : cases) {
        // Run by hand between the cases to get new windows; the pair leaves the fixture set up, as
        // the framework's own final TearDown() expects. The flags come after SetUp(), which fits
        // all boards.
        TearDown();
        SetUp();
        HW.hwFlags = c.flags;
        Show();
        // Read before the TAB walk, because a walk scrolls the list and moves the rows.
        EXPECT_EQ(FindIn(Win[W_INPUT_SUMMARY], S(3, IS::kSName))->mReal.wTop, 52) << "rows never move up";
        std::vector<int> walk = TabWalk();
        // Only the beginning is compared. The smaller length is taken because resize() would pad a
        // short walk with zeros.
        walk.resize(std::min(walk.size(), c.firstStops.size()));
        EXPECT_EQ(walk, c.firstStops) << std::hex << c.flags;
        for (int id : c.gone) EXPECT_EQ(Text(static_cast<WORD>(id)), "(none)") << id;
        for (int id : c.kept) EXPECT_NE(Text(static_cast<WORD>(id)), "(none)") << id;
        // Shown again: nothing is removed twice, nothing comes back.
        Open(W_HOME);
        Show();
        for (int id : c.gone) EXPECT_EQ(Text(static_cast<WORD>(id)), "(none)") << id;
    }
}

// With the board the walk goes on from the third digital input to the fourth; without it the third
// is the last row with stops and ends the walk with its caption 2.
TEST_F(InputSummaryTest, DigitalBoardDecidesWhereTheFocusGoesAfterDC) {
    for (bool board : {true, false}) {
        TearDown();
        SetUp();
        HW.hwFlags = kHwSensor2 | kHwSensor3 | kHwSensor4 | kHw420In | (board ? static_cast<uint32_t>(kHwDigitalIn) : 0u);
        Show();
        std::vector<int> walk = TabWalk();
        auto dc = std::find(walk.begin(), walk.end(), D(3, IS::kTag));
        // Both checks must stop the test, as the lines after them read the element behind dc.
        ASSERT_NE(dc, walk.end());
        ASSERT_NE(dc + 1, walk.end());
        if (board) {
            EXPECT_EQ(*(dc + 1), D(4, IS::kTag));
        } else {
            EXPECT_EQ(*(dc + 1), D(3, IS::kCaption2));
            EXPECT_EQ(dc + 2, walk.end()) << "then back to (S1)";
            EXPECT_EQ(Text(D(4, IS::kTag)), "(none)");
            EXPECT_NE(Text(D(4, IS::kName)), "(none)");
        }
    }
}

}  // namespace
