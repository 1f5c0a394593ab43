// The cycles, percent-time and dispersant screen: rows, texts and focus
// order by relay type, the minutes the percent-time period is typed in, and
// the keys an ENTER writes.
#include <string>
#include <vector>

#include "tests/panel/setup/setup_fixture.h"

namespace {

using Texts = std::vector<std::string>;

class CyclesFeedScreenTest : public SetupPanelTest {
protected:
    void SetUp() override {
        SetupPanelTest::SetUp();
        Set("Relays", "R2Type", "D");
        Set("Relays", "R2OutputTimeLimit", "30");
        Set("Relays", "R2HandTimeLimit", "15");
        Set("CoCs", "D2SetPoint", "4.5");
        Set("CoCs", "D2Deadband", "0.5");
        Set("CoCs", "D2LowAlarm", "2");
        Set("CoCs", "D2HighAlarm", "6");
        Set("FeedPctTimes", "M2TimePeriod", "3600");
        Set("FeedPctTimes", "M2%ofPeriod", "25");
        Set("Dispersants", "V2OT", "12");
    }
    void OpenRelay(int relay) {
        PegRelay = relay - 1;
        Open(W_MODE_MISC1);
    }
    // ESC from the relay title, back to where the screen was opened from.
    void Close() {
        FocusOn(W_MODE_MISC1, 3319);
        Key(PK_ESC);
        ASSERT_NE(Front(), W_MODE_MISC1);
    }
    std::string Field(WORD id) { return Text(W_MODE_MISC1, id); }
    bool Shows(const std::string& text) { return Showing(W_MODE_MISC1, text); }
};

TEST_F(CyclesFeedScreenTest, RowsUnitsValuesAndFocusOrderByType) {
    struct Case {
        const char* letter;
        Texts fields;  // first, second, low, high, as far as shown
        Texts shown, hidden;
        Texts stops;
    } cases[] = {
        {"D",
         {"     4.5", "     0.5", "       2", "       6"},
         {"Output Time Limit", "Set Point", "Dead Band", "LoALarm", "HiAlarm", "cycls"},
         {"min", "units"},
         {"#3319", "#3318", "#3317", "#3315", "#3314", "#3312", "#3311", "#3309", "#3308", "#3305", "#3302"}},
        {"M",
         {"  60", "  25"},
         {"Time Period", "% of Period to Feed", "min", "Hand Time Limit"},
         {"Output Time Limit", "LoALarm", "HiAlarm", "units", "cycls"},
         {"#3319", "#3315", "#3314", "#3312", "#3311", "#3309", "#3308"}},
        {"V",
         {"  12"},
         {"Output Ontime", "min", "Hand Time Limit"},
         {"Output Time Limit", "Data2", "LoALarm", "HiAlarm", "units"},
         {"#3319", "#3315", "#3314", "#3312", "#3311"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letter);
        Set("Relays", "R2Type", c.letter);
        OpenRelay(2);
        Texts fields = {Field(3311), Field(3308), Field(3305), Field(3302)};
        fields.resize(c.fields.size());
        EXPECT_EQ(fields, c.fields);
        for (const std::string& t : c.shown) EXPECT_TRUE(Shows(t)) << t;
        for (const std::string& t : c.hidden) EXPECT_FALSE(Shows(t)) << t;
        EXPECT_EQ(Text(W_MODE_MISC1, 3319), "R2 Set");
        // The limits are filled for every type, also when hidden.
        EXPECT_EQ(Field(3317), "   30");
        EXPECT_EQ(Field(3314), "   15");
        EXPECT_EQ(TabWalk(), c.stops);
        Close();
    }
}

TEST_F(CyclesFeedScreenTest, EnterWritesTheTypesKeysOfTheShownRelayOnly) {
    struct Case {
        const char* letter;
        WORD field;
        std::string typed, section, key, stored;
    } cases[] = {
        {"D", 3311, " 5.25 ", "CoCs", "D2SetPoint", "5.25"},
        {"D", 3308, "0.75", "CoCs", "D2Deadband", "0.75"},
        {"D", 3305, "7", "CoCs", "D2LowAlarm", "7"},  // above the high alarm: stored as typed
        {"D", 3302, "-1", "CoCs", "D2HighAlarm", "-1"},
        {"D", 3317, "45", "Relays", "R2OutputTimeLimit", "45"},
        {"M", 3308, "150", "FeedPctTimes", "M2%ofPeriod", "150"},  // over 100: as typed
        {"M", 3311, "90", "FeedPctTimes", "M2TimePeriod", "5400"},
        {"M", 3311, "1.5", "FeedPctTimes", "M2TimePeriod", "60"},
        {"M", 3311, "", "FeedPctTimes", "M2TimePeriod", "0"},
        {"M", 3311, "x", "FeedPctTimes", "M2TimePeriod", "0"},       // refused
        {"M", 3311, "-2", "FeedPctTimes", "M2TimePeriod", "0"},      // refused
        {"M", 3308, "abc", "FeedPctTimes", "M2%ofPeriod", "150"},    // no number: refused
        {"D", 3317, "-1", "Relays", "R2OutputTimeLimit", "45"},      // refused
        {"M", 3311, "99999999999", "FeedPctTimes", "M2TimePeriod", "2147483647"},
        {"V", 3311, "8", "Dispersants", "V2OT", "8"},
        {"V", 3314, "", "Relays", "R2HandTimeLimit", ""},
    };
    Set("Relays", "R3Type", "D");
    Set("CoCs", "D3SetPoint", "9");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.letter) + " " + std::to_string(c.field) + " '" + c.typed + "'");
        Set("Relays", "R2Type", c.letter);
        OpenRelay(2);
        FocusOn(W_MODE_MISC1, c.field);
        Enter(c.typed);
        EXPECT_EQ(Get(c.section, c.key), c.stored);
        Close();
    }
    EXPECT_EQ(Get("CoCs", "D3SetPoint"), "9");
    EXPECT_FALSE(Has("FeedPctTimes", "M3TimePeriod"));
    // Typed minutes come back as whole minutes of the stored seconds.
    Set("Relays", "R2Type", "M");
    Set("FeedPctTimes", "M2TimePeriod", "90");
    OpenRelay(2);
    EXPECT_EQ(Field(3311), "   1");
    Flush();
    std::string text = testsupport::read_file(dir_ + "/acf.ini");
    EXPECT_NE(text.find("D2SetPoint=5.25\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("V2OT=8\r\n"), std::string::npos) << text;
}

TEST_F(CyclesFeedScreenTest, ATypeOutsideTheFamilyWhileOpenStoresNothingButStillWrites) {
    Set("Relays", "R2Type", "V");
    OpenRelay(2);
    FocusOn(W_MODE_MISC1, 3311);
    Key(PK_LNUP);  // half typed, then left with TAB: nothing stored
    Key(PK_TAB);
    EXPECT_EQ(Get("Dispersants", "V2OT"), "12");

    SetElsewhere("Relays", "R2Type", "A");
    Period();
    EXPECT_TRUE(Shows("Output Time Limit"));
    EXPECT_TRUE(Shows("Output Ontime"));  // caption, unit and field kept
    EXPECT_EQ(Field(3311), "  12");
    EXPECT_FALSE(Shows("Data2"));
    String before;
    store_.getACFString(before);
    FocusOn(W_MODE_MISC1, 3311);
    Enter("77");
    String after;
    store_.getACFString(after);
    EXPECT_EQ(std::string(after.c_str()), std::string(before.c_str()));
    EXPECT_TRUE(Acf.busy()) << "the write is triggered all the same";
    Period();
    EXPECT_EQ(Field(3311), "77");  // a type outside the family fills nothing

    // The type of the last refresh decides: an ENTER before the next one
    // after a change writes the old type's key.
    SetElsewhere("Relays", "R2Type", "D");
    Period();
    Set("Relays", "R2Type", "M");
    FocusOn(W_MODE_MISC1, 3311);
    Enter("3");
    EXPECT_EQ(Get("CoCs", "D2SetPoint"), "3");
    EXPECT_EQ(Get("FeedPctTimes", "M2TimePeriod"), "3600");
}

}  // namespace
