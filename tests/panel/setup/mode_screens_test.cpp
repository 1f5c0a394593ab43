// The flow feed, time-proportional and intermittent blowdown screens on the
// live store: for every relay kind they serve, the rows shown, the focus
// order and the key each field writes.
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "core/String.h"
#include "tests/panel/setup/setup_fixture.h"

namespace {

using Texts = std::vector<std::string>;

// Helpers that open a screen for a relay of a given kind and read it back in three ways: the texts
// drawn, the focus stops and the stored keys. The tests here share one live store through the
// fixture, so a value set for one case stays until it is set again or removed.
class ModeScreensTest : public SetupPanelTest {
protected:
    // Pads on the left and doesn't cut: " 3" at width 4 gives "   3", while "100" at width 2 stays
    // "100".
    static std::string Padded(const std::string& text, int width) {
        return text.size() < size_t(width) ? std::string(width - text.size(), ' ') + text : text;
    }
    // Relay `relay` runs `letter`; its screen is opened as the list opens it.
    void OpenRelay(int relay, const char* letter, Windows_e window) {
        // The kind has to be stored before the window opens, because opening is what fills the
        // rows for it.
        Set("Relays", KeyOf("RXType", relay), letter);
        // PegRelay counts from 0, so relay 3 is 2 here.
        PegRelay = relay - 1;
        Open(window);
        // A failed ASSERT in a helper returns from the helper only; the calling test goes on, and
        // its later checks may then fail as well.
        ASSERT_EQ(Front(), window);
    }
    // The texts drawn on the window, in reading order (also below the
    // visible rows).
    Texts Rows(int window) {
        // Tuples sort by top, then left, then text. Controls meant to read as one row therefore
        // need exactly the same top, or a unit could sort ahead of its value.
        std::vector<std::tuple<int, int, std::string>> seen;
        // A control counts as hidden when its text colour equals its background colour, as hidden
        // rows stay in the window. An empty text is kept and a null one is skipped.
        for (PegThing* c = Win[window]->First(); c; c = c->Next())
            if (c->DataGet() && c->GetColor(PCI_NTEXT) != c->GetColor(PCI_NORMAL))
                seen.emplace_back(c->mReal.wTop, c->mReal.wLeft, c->DataGet());
        std::sort(seen.begin(), seen.end());
        Texts out;
        for (auto& s : seen) out.push_back(std::get<2>(s));
        return out;
    }
    // The focus stops once round: a field by its id, anything else by text.
    Texts Walk() {
        Texts seen;
        // Without a focus to start from, the first TAB lands on the first stop, so the walk begins
        // at the same place whatever was focused before.
        pPresentation->SetFocus(nullptr);
        Key(PK_TAB);
        PegThing* first = Focus();
        // The limit of 40 ends the loop if TAB runs in a circle that misses the first stop; a lost
        // focus ends it too.
        for (int i = 0; i < 40 && Focus(); ++i) {
            PegThing* f = Focus();
            seen.push_back(dynamic_cast<PegString*>(f) ? "#" + std::to_string(f->Id()) : FocusText());
            Key(PK_TAB);
            // Compared after the TAB, so the first stop is recorded once and the focus is back on
            // it when the walk ends.
            if (Focus() == first) break;
        }
        return seen;
    }
    void Type(int window, WORD id, const std::string& text) {
        FocusOn(window, id);
        Enter(text);
    }
};

// What ENTER in a field stores: the field's text, or for a pair of
// minutes and seconds fields the text of the pair ("" leaves the other
// field as the refresh filled it).
struct Write {
    WORD id;
    std::string typed;
    std::string section, key, stored;
    // 0 means the field stands alone. Otherwise both texts make one time in seconds: minutes "1"
    // with seconds "75" stores 135.
    WORD otherId = 0;
    std::string other = "";
};

// The first list is taken by value, so a shared head such as flowHead is unchanged for the next
// case.
template <class T>
std::vector<T> plus(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One relay kind with what its screen must show. `rows` is in the order Rows() gives and `stops`
// in that of Walk(); `writes` run in sequence on the same open screen, so a later one sees the
// fields as the earlier ones left them.
struct KindCase {
    const char* letter;
    int relay;
    Windows_e window;
    Texts rows;
    Texts stops;
    std::vector<Write> writes;
};

// For each kind the test seeds the store, opens the screen, compares rows and stops, types into
// the fields, then checks the store at once and the file after a flush. F, G and H keep most of
// their values under E's keys, and L under K's, so the key's letter is not necessarily the relay's
// kind.
TEST_F(ModeScreensTest, EveryKindShowsItsRowsAndFocusOrderAndEachFieldWritesItsKey) {
    const Texts flowHead = {"Pump", "R3 Set", "Output Time Limit", "   30", "minutes", "Hand Time Limit", "   10",
                            "minutes"};
    // The literal is split after \xF8 because C is a hex digit and would otherwise be read as part
    // of the escape. The times come from the seeds below: 125 s shows as 2 min 5 s, and 45 s as 0
    // min 45 s.
    const Texts bdHead = {"Pump", "R3 Set", "Set Point", "    1200", "\xF8" "C", "Duration", " 2", "min", " 5",
                          "sec", "Hold Time", " 0", "min", "45", "sec", "Blowdown Time", "  20", "min",
                          "Hand Time Limit", "   10", "minutes"};
    // On this screen captions are focus stops too, unlike the flow feed screen, where only the
    // title and the fields are.
    const Texts bdStops = {"R3 Set", "Set Point", "#3227", "Duration", "#3224", "#3222", "Hold Time", "#3219",
                           "#3217", "Blowdown Time", "#3214", "Hand Time Limit", "#3210"};
    const char* ib = "IntermittentBlowdowns";
    // The hold time case leaves its minutes as the refresh filled them: 45 s gave 0 minutes, so
    // typing 30 seconds stores 30.
    const std::vector<Write> bdCommon = {
        {3227, " 1250 ", ib, "E3SetPoint", "1250"},
        {3224, "1", ib, "E3SampDur", "135", 3222, "75"},
        {3217, "30", ib, "E3HoldTime", "30", 3219, ""},
        {3214, "25", ib, "E3MaxTime", "25"},
        {3210, "15", "Relays", "R3HandTimeLimit", "15"},
        {3202, "9", ib, "G3SensorBand", "9"},  // the band field keeps the band whatever the kind
    };
    // The band sits in field 3205 for G, but H needs that field for the maximum time and shows the
    // band in 3202, four wide instead of five and without a stop on its caption.
    const KindCase cases[] = {
        {"C", 2, W_MODE_TIMEPROP,
         {"", "R2 Set", "Set Point", "    7.50", "\xF8" "C", "Sample Period", "    5", "min", "Proportional Band",
          "       2", "\xF8" "C", "Output Time Limit", "   30", "minutes", "Hand Time Limit", "   10", "minutes"},
         {"R2 Set", "Set Point", "#2514", "Sample Period", "#2511", "Proportional Band", "#2509", "Output Time Limit",
          "#2504", "Hand Time Limit", "#2501"},
         {{2514, "7.75", "TimeProportionals", "C2Setpoint", "7.75"},
          {2511, "6", "TimeProportionals", "C2SamplePeriod", "6"},
          {2509, " 12.5 ", "TimeProportionals", "C2PropBand", "12.5"},
          {2504, "45", "Relays", "R2OutputTimeLimit", "45"},
          {2501, "5", "Relays", "R2HandTimeLimit", "5"}}},
        {"I", 3, W_MODE_FLOW,
         plus(flowHead, {"Ontime per UnitVolume", "   1", "min", " 5", "sec", "Unit Vol. to Trigger", "  100", "gal"}),
         {"R3 Set", "#2404", "#2401", "#2411", "#2415", "#2407"},
         {{2411, "2", "FlowBasedFeeds", "I3OutputOnTime", "125", 2415, "5"},
          {2407, "150", "FlowBasedFeeds", "I3UnitVolume2Tigger", "150"},
          {2404, "60", "Relays", "R3OutputTimeLimit", "60"},
          {2401, "0", "Relays", "R3HandTimeLimit", "0"}}},
        {"J", 3, W_MODE_FLOW, flowHead, {"R3 Set", "#2404", "#2401"},
         {{2404, "61", "Relays", "R3OutputTimeLimit", "61"}, {2401, "11", "Relays", "R3HandTimeLimit", "11"}}},
        {"K", 3, W_MODE_FLOW, plus(flowHead, {"% of Relay Time", "  40"}), {"R3 Set", "#2404", "#2401", "#2411"},
         {{2411, " 55", "FeedAfterRelays", "K3PctTime", "55"}}},
        {"L", 3, W_MODE_FLOW, plus(flowHead, {"Fixed Time", "   0", "min", " 0", "sec"}),
         {"R3 Set", "#2404", "#2401", "#2411", "#2415"},
         {{2415, "5", "FeedAfterRelays", "K3FxTmToFeed", "125", 2411, "2"}}},
        {"E", 3, W_MODE_INTERMITTENT, plus(bdHead, {"Interval Time", "  60", "min"}), plus(bdStops, {"Interval Time", "#3208"}),
         plus(bdCommon, {{3208, "90", ib, "E3IntTime", "90"}})},
        {"F", 3, W_MODE_INTERMITTENT,
         plus(bdHead, {"Vol to Trigger Sample", "  500", "gal", "MaxTime before Sample", "  30", "min"}),
         plus(bdStops, {"Vol to Trigger Sample", "#3208", "MaxTime before Sample", "#3205"}),
         plus(bdCommon, {{3208, "600", ib, "E3Vol2TrigSamp", "600"}, {3205, "35", ib, "E3MxTmBfrSamp", "35"}})},
        {"G", 3, W_MODE_INTERMITTENT,
         plus(bdHead, {"Interval Time", "  60", "min", "Prop Band", "  150", "\xF8" "C"}),
         plus(bdStops, {"Interval Time", "#3208", "Prop Band", "#3205"}),
         plus(bdCommon, {{3208, "70", ib, "E3IntTime", "70"}, {3205, "175", ib, "G3SensorBand", "175"}})},
        {"H", 3, W_MODE_INTERMITTENT,
         plus(bdHead, {"Vol to Trigger Sample", "  500", "gal", "MaxTime before Sample", "  30", "min", "Prop Band",
                       " 150", "\xF8" "C"}),
         plus(bdStops, {"Vol to Trigger Sample", "#3208", "MaxTime before Sample", "#3205", "#3202"}),
         plus(bdCommon, {{3208, "800", ib, "E3Vol2TrigSamp", "800"}, {3205, "40", ib, "E3MxTmBfrSamp", "40"}})},
    };
    Set("Global Units", "LiquidUnits", "G");
    // Most cases reuse relay 3, and the writes of one change keys the next one reads. The seeds
    // are therefore set again each time: E leaves E3SampDur at 135, while F expects 125.
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.letter);
        int n = c.relay;
        // Only relay 3 gets a name, which is why the C case on relay 2 expects an empty first row.
        Set("Relays", KeyOf("RXName", 3), "Pump");
        Set("Relays", KeyOf("RXAssnInput", n), "T1");
        Set("Relays", KeyOf("RXOutputTimeLimit", n), "30");
        Set("Relays", KeyOf("RXHandTimeLimit", n), "10");
        Set("TimeProportionals", "C2Setpoint", "7.50");
        Set("TimeProportionals", "C2SamplePeriod", "5");
        Set("TimeProportionals", "C2PropBand", "2");
        Set("FlowBasedFeeds", "I3OutputOnTime", "65");
        Set("FlowBasedFeeds", "I3UnitVolume2Tigger", "100");
        Set("FeedAfterRelays", "K3PctTime", "40");
        Set("FeedAfterRelays", "K3FxTmToFeed", "x");  // no number: 0 and 0
        // The first pair fixes the element type of the list, which lets the others be bare braces.
        for (auto kv : {std::make_pair("E3SetPoint", "1200"), {"E3SampDur", "125"}, {"E3HoldTime", "45"},
                        {"E3MaxTime", "20"}, {"E3IntTime", "60"}, {"E3Vol2TrigSamp", "500"},
                        {"E3MxTmBfrSamp", "30"}, {"G3SensorBand", "150"}})
            Set(ib, kv.first, kv.second);
        OpenRelay(n, c.letter, c.window);
        EXPECT_EQ(Rows(c.window), c.rows) << Dump();
        EXPECT_EQ(Walk(), c.stops);
        for (const Write& w : c.writes) {
            // The partner field is filled directly, without focus or ENTER, so the one ENTER that
            // follows has to store both halves.
            if (w.otherId && !w.other.empty()) Find<PegString>(c.window, w.otherId)->DataSet(w.other.c_str());
            Type(c.window, w.id, w.typed);
            EXPECT_EQ(Get(w.section, w.key), w.stored) << "field " << w.id;
        }
        // The checks above read the store; the file is only compared after the flush has written
        // it.
        Flush();
        std::string acf = testsupport::read_file(dir_ + "/acf.ini");
        for (size_t i = 0; i < c.writes.size(); ++i) {
            const Write& w = c.writes[i];
            // When two writes share a key, the file holds only the last. In the G case field 3202
            // stores G3SensorBand=9 and field 3205 then stores 175, so 9 is not looked for.
            bool later = std::any_of(c.writes.begin() + i + 1, c.writes.end(),
                                     [&](const Write& o) { return o.key == w.key; });
            if (later) continue;
            // The line end belongs to the search text; without it a stored 150 would also pass for
            // an expected 15.
            EXPECT_NE(acf.find(w.key + "=" + w.stored + "\r\n"), std::string::npos) << w.key << "\n" << acf;
        }
        Key(PK_ESC);  // the fixture leaves from the stops' last field, so nothing
        ChangeToPreviousWindow();
        Dispatch();
    }
}


// ENTER goes by the kind the screen last refreshed with, not the one now in the store, so a value
// typed under one caption cannot land under another kind's key.
TEST_F(ModeScreensTest, FlowFeedEditsByTheKindOfItsLastRefreshAndAKindOfAnotherFamilyStoresNothing) {
    Set("FeedAfterRelays", "K4PctTime", "40");
    Set("FlowBasedFeeds", "I4OutputOnTime", "90");
    OpenRelay(4, "K", W_MODE_FLOW);
    // Unlike Set, SetElsewhere marks the change for the screens, so the next Period() refreshes
    // this one.
    SetElsewhere("Relays", "R4Type", "I");
    // Before the next refresh the screen still shows K: ENTER writes K's key.
    Type(W_MODE_FLOW, 2411, "45");
    EXPECT_EQ(Get("FeedAfterRelays", "K4PctTime"), "45");
    EXPECT_EQ(Get("FlowBasedFeeds", "I4OutputOnTime"), "90");
    Period();
    EXPECT_TRUE(Showing(W_MODE_FLOW, "Ontime per UnitVolume"));
    EXPECT_EQ(Text(W_MODE_FLOW, 2411), "   1");
    EXPECT_EQ(Text(W_MODE_FLOW, 2415), "30");
    // A kind outside the family: every kind's row goes, and what is left in
    // its fields is stored nowhere.
    SetElsewhere("Relays", "R4Type", "A");
    Period();
    for (const char* hidden : {"Ontime per UnitVolume", "min", "sec", "Unit Vol. to Trigger", "m3"})
        EXPECT_FALSE(Showing(W_MODE_FLOW, hidden)) << hidden;
    EXPECT_EQ(Walk(), Texts({"R4 Set", "#2404", "#2401"}));
    // TAB no longer reaches these fields, but they still exist and can be focused by id, so the
    // handler itself has to refuse to store.
    Type(W_MODE_FLOW, 2411, "7");
    Type(W_MODE_FLOW, 2415, "7");
    EXPECT_EQ(Get("FeedAfterRelays", "K4PctTime"), "45");
    // Get gives an empty text for a missing key.
    EXPECT_EQ(Get("FeedAfterRelays", "K4FxTmToFeed"), "");
    EXPECT_EQ(Get("FlowBasedFeeds", "I4OutputOnTime"), "90");
}

TEST_F(ModeScreensTest, IntermittentEveryEditWritesTheConfigurationAlsoWhenTheKindKeepsNothing) {
    Set("IntermittentBlowdowns", "E5IntTime", "60");
    OpenRelay(5, "E", W_MODE_INTERMITTENT);
    // E keeps nothing in the second field; the write happens all the same.
    for (WORD id : {3227, 3224, 3222, 3219, 3217, 3214, 3210, 3208, 3205, 3202}) {
        // The configuration must be idle before each edit, or a busy state left by the previous
        // field would pass for this one's.
        Flush();
        ASSERT_FALSE(Acf.busy());
        Type(W_MODE_INTERMITTENT, id, "3");
        EXPECT_TRUE(Acf.busy()) << id;
    }
    // The 3 typed into field 3205 went nowhere: for E that field has no key.
    EXPECT_EQ(Get("IntermittentBlowdowns", "E5MxTmBfrSamp"), "");
    EXPECT_EQ(Get("IntermittentBlowdowns", "G5SensorBand"), "3");  // the band field
    Period();
    ASSERT_EQ(Text(W_MODE_INTERMITTENT, 3208), "   3");
    // Changed to a kind of another family while open: the second and band
    // rows go, the trigger row stays as it was and stores nothing.
    SetElsewhere("Relays", "R5Type", "D");
    Period();
    EXPECT_FALSE(Showing(W_MODE_INTERMITTENT, "Prop Band"));
    EXPECT_TRUE(Showing(W_MODE_INTERMITTENT, "Interval Time"));
    EXPECT_EQ(Text(W_MODE_INTERMITTENT, 3208), "   3");
    // Clears the busy state again, so that the check after the next edit is about that edit alone.
    Flush();
    Type(W_MODE_INTERMITTENT, 3208, "99");
    EXPECT_TRUE(Acf.busy());
    // The 3 is from the loop above; 99 replaced neither it nor the volume trigger, although the
    // edit still caused a write.
    EXPECT_EQ(Get("IntermittentBlowdowns", "E5IntTime"), "3");
    EXPECT_EQ(Get("IntermittentBlowdowns", "E5Vol2TrigSamp"), "");
}

TEST_F(ModeScreensTest, LiquidUnitsOnlyAsTheirExactLetters) {
    struct Case {
        const char* stored;
        const char* shown;
    } cases[] = {{"L", "l"}, {"G", "gal"}, {"l", "m3"}, {"g", "m3"}, {"", "m3"}, {"Gal", "m3"}, {nullptr, "m3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(missing)");
        // A null entry stands for a key that is absent, which is a different case from the empty
        // text before it.
        if (c.stored) Set("Global Units", "LiquidUnits", c.stored);
        else store_.removeField(String("Global Units"), String("LiquidUnits"));
        OpenRelay(6, "I", W_MODE_FLOW);
        EXPECT_TRUE(Showing(W_MODE_FLOW, c.shown));
        // Set leaves no mark for an open screen, so the window is left and opened anew to pick up
        // the next unit.
        ChangeToPreviousWindow();
        OpenRelay(6, "F", W_MODE_INTERMITTENT);
        EXPECT_EQ(Text(W_MODE_INTERMITTENT, 3207), c.shown);
        ChangeToPreviousWindow();
    }
}

// All four minutes and seconds pairs go through the same cases, on relay 7, whose keys do not
// exist at first. Missing numbers show as blanks, but a missing time shows as 0 and 0.
TEST_F(ModeScreensTest, MinutesAndSecondsOfEveryPairTakeWholeTimesAndMissingKeysShowAsNothing) {
    // Nothing stored for relay 7 at all.
    OpenRelay(7, "H", W_MODE_INTERMITTENT);
    EXPECT_EQ(Text(W_MODE_INTERMITTENT, 3227), "        ");
    EXPECT_EQ(Text(W_MODE_INTERMITTENT, 3224), " 0");
    EXPECT_EQ(Text(W_MODE_INTERMITTENT, 3222), " 0");
    EXPECT_EQ(Text(W_MODE_INTERMITTENT, 3202), "    ");
    EXPECT_EQ(Text(W_MODE_INTERMITTENT, 3207), "m3");
    EXPECT_EQ(Text(W_MODE_INTERMITTENT, 3230), "");
    // A pair with a field that is no number of 0 or more is refused:
    // the stored time stays, and the field in question says why until the
    // stored pair comes back 5 s later.
    struct Case {
        // The order of the cases matters, since a refused one expects the time stored before it:
        // "-1" and "30" leave the 6000 from "100" and "0". Accepted times are normalised, so 2 min
        // 75 s is 195 and shows as 3 and 15. A fraction of a minute is dropped: "1.5" stores 60.
        std::string minutes, seconds, stored, shownMin, shownSec;
        // 0 means accepted. With "1.5" and "x" the minutes pass as a number, so the message
        // belongs to the seconds.
        int refused = 0;  // 1 minutes, 2 seconds
    } cases[] = {
        {"2", "75", "195", " 3", "15"},        {"", "", "0", " 0", " 0"},
        {"1.5", "x", "0", " 0", " 0", 2},      {"1.5", "", "60", " 1", " 0"},
        {"100", "0", "6000", "100", " 0"},
        {"-1", "30", "6000", "100", " 0", 1},  {"1", "-5", "6000", "100", " 0", 2},
        {"-", "5", "6000", "100", " 0", 1},    {"abc", "12", "6000", "100", " 0", 1},
        {"0", "12", "12", " 0", "12"},
    };
    struct Pair {
        Windows_e window;
        const char* letter;
        WORD min, sec;
        const char* section;
        const char* key;
        // The flow feed screen pads minutes to four places and the blowdown screen to two; seconds
        // take two on both.
        int minWidth;
    } pairs[] = {
        {W_MODE_INTERMITTENT, "H", 3224, 3222, "IntermittentBlowdowns", "E7SampDur", 2},
        {W_MODE_INTERMITTENT, "H", 3219, 3217, "IntermittentBlowdowns", "E7HoldTime", 2},
        {W_MODE_FLOW, "I", 2411, 2415, "FlowBasedFeeds", "I7OutputOnTime", 4},
        {W_MODE_FLOW, "L", 2411, 2415, "FeedAfterRelays", "K7FxTmToFeed", 4},
    };
    for (const Pair& p : pairs) {
        // On the first round this leaves the screen opened at the top of the test, later the
        // previous pair's.
        ChangeToPreviousWindow();
        OpenRelay(7, p.letter, p.window);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(p.key) + " " + c.minutes + ":" + c.seconds);
            Find<PegString>(p.window, p.min)->DataSet(c.minutes.c_str());
            Type(p.window, p.sec, c.seconds);
            EXPECT_EQ(Get(p.section, p.key), c.stored);
            if (c.refused) {
                EXPECT_EQ(Text(p.window, c.refused == 1 ? p.min : p.sec), "Invalid time");
                // Waits until the message has run out; before that the field would still read
                // "Invalid time" instead of the stored value.
                Tick(50);
            }
            Period();
            EXPECT_EQ(Text(p.window, p.min), Padded(c.shownMin, p.minWidth));
            EXPECT_EQ(Text(p.window, p.sec), c.shownSec);
        }
    }
}

TEST_F(ModeScreensTest, TimeProportionalReadsAndWritesOnlyTheOpenedRelaysKeys) {
    Set("TimeProportionals", "C5Setpoint", "55");
    Set("TimeProportionals", "C2Setpoint", "22");
    // Gives the last field a known text, which the search of the scrolled dump below relies on.
    Set("Relays", "R2HandTimeLimit", "5");
    OpenRelay(5, "C", W_MODE_TIMEPROP);
    EXPECT_EQ(Text(W_MODE_TIMEPROP, 2514), "      55");
    ChangeToPreviousWindow();
    OpenRelay(2, "C", W_MODE_TIMEPROP);
    EXPECT_EQ(Text(W_MODE_TIMEPROP, 2514), "      22");
    EXPECT_EQ(Text(W_MODE_TIMEPROP, 2511), "     ");  // missing: blanks
    Type(W_MODE_TIMEPROP, 2511, " 15 ");
    EXPECT_EQ(Get("TimeProportionals", "C2SamplePeriod"), "15");
    EXPECT_FALSE(Has("TimeProportionals", "C5SamplePeriod"));
    EXPECT_EQ(Get("TimeProportionals", "C5Setpoint"), "55");
    // The rows below the display come into view as the focus reaches them;
    // TAB from the last field goes round to the relay title.
    FocusOn(W_MODE_TIMEPROP, 2509);
    // Four steps because captions are stops here: the output limit's caption and field, then the
    // hand limit's caption and field 2501.
    for (int i = 0; i < 4; ++i) Key(PK_TAB);
    ASSERT_EQ(Focus()->Id(), 2501);
    EXPECT_NE(Dump().find("string id=2501 rect=47,"), std::string::npos) << Dump();
    EXPECT_NE(Dump().find("focus=1 tab=1 text=\"    5\""), std::string::npos) << Dump();
    EXPECT_EQ(Dump().find("text=\"R2 Set\""), std::string::npos);  // scrolled off the top
    Key(PK_TAB);
    EXPECT_EQ(FocusText(), "R2 Set");
    // A field left by TAB stores nothing.
    FocusOn(W_MODE_TIMEPROP, 2509);
    // Changes the text first, so that the TAB has an edit to drop; the key must not even be
    // created.
    Key(PK_LNUP);
    Key(PK_TAB);
    EXPECT_FALSE(Has("TimeProportionals", "C2PropBand"));
}

}  // namespace
