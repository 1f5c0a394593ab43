// The on/off set point screen on the live store: rows by relay type, the
// focus order, the edit path and the refresh gate.
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "core/String.h"
#include "tests/panel/setup/setup_fixture.h"

namespace {

using Stops = std::vector<std::string>;

class OnOffScreenTest : public SetupPanelTest {
protected:
    void OpenRelay(int relay) {
        PegRelay = relay - 1;
        Open(W_MODE_ONOFF);
    }
    std::string Field(WORD id) { return Text(W_MODE_ONOFF, id); }
};

TEST_F(OnOffScreenTest, KindARowsFocusOrderAndValues) {
    Set("OnOffSetpoints", "A1SetPoint", "123456789012");  // longer than its width: shown whole
    OpenRelay(1);
    EXPECT_EQ(Text(W_MODE_ONOFF, 0), "Bleed");
    EXPECT_EQ(Field(2304), "123456789012");
    EXPECT_EQ(Field(2303), "      50");
    EXPECT_EQ(Field(2302), "    0");
    EXPECT_EQ(Field(2301), "   10");
    std::string dump = Dump();
    EXPECT_NE(dump.find("text=\"R1 Set\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("text=\"\\xF8C\""), std::string::npos) << dump;  // the input's unit
    // The rows of the second kind are blank and out of the focus order.
    for (const char* hidden : {"On Delay", "2nd Setpoint", "min", "sec", "units", "XXXX", "XX", "XXXXX.XX"})
        EXPECT_FALSE(Showing(W_MODE_ONOFF, hidden)) << hidden;
    EXPECT_EQ(TabWalk(), Stops({"R1 Set", "Set Point", "#2304", "Dead Band", "#2303", "Output Time Limit", "#2302",
                                "Hand Time Limit", "#2301"}));
}

TEST_F(OnOffScreenTest, KindBShowsOnDelayInMinutesAndSecondsAndTheSecondSetPoint) {
    Set("Relays", "R8Type", "B");
    Set("OnOff2ndSetpoints", "B8SetPoint", "7.5");
    Set("OnOff2ndSetpoints", "B8OnDelay", "125");
    Set("OnOff2ndSetpoints", "B8LoLvlSetPoint", "3");
    OpenRelay(8);
    EXPECT_EQ(Text(W_MODE_ONOFF, 0), "");  // relay 8 has no name
    EXPECT_NE(Dump().find("text=\"R8 Set\""), std::string::npos);
    EXPECT_EQ(Field(2304), "     7.5");
    EXPECT_EQ(Field(2303), "        ");  // a missing key shows blanks
    EXPECT_EQ(Field(2321), "   2");
    EXPECT_EQ(Field(2323), " 5");
    EXPECT_EQ(Field(2316), "       3");
    EXPECT_TRUE(Showing(W_MODE_ONOFF, "units"));  // the second set point's unit never changes
    EXPECT_TRUE(Showing(W_MODE_ONOFF, "On Delay"));
    EXPECT_EQ(TabWalk(), Stops({"R8 Set", "Set Point", "#2304", "Dead Band", "#2303", "Output Time Limit", "#2302",
                                "Hand Time Limit", "#2301", "On Delay", "#2321", "#2323", "2nd Setpoint", "#2316"}));
}

TEST_F(OnOffScreenTest, EnterStoresTheTrimmedTextUnderTheKindsKeysAndTheFilesFollow) {
    OpenRelay(1);
    FocusOn(W_MODE_ONOFF, 2304);
    Enter("  1750.5 \t");
    EXPECT_EQ(Get("OnOffSetpoints", "A1SetPoint"), "1750.5");
    FocusOn(W_MODE_ONOFF, 2303);
    Enter("25");
    FocusOn(W_MODE_ONOFF, 2301);
    Enter("1.5");  // stored with its fraction; readers take the whole minutes
    EXPECT_EQ(Get("Relays", "R1HandTimeLimit"), "1.5");
    Period();
    EXPECT_EQ(Field(2304), "  1750.5");  // the stored value, shown at the next tick
    Flush();
    for (const char* file : {"acf.ini", "bacf.ini"}) {
        std::string text = testsupport::read_file(dir_ + "/" + file);
        EXPECT_NE(text.find("A1SetPoint=1750.5\r\n"), std::string::npos) << file << "\n" << text;
        EXPECT_NE(text.find("A1DeadBand=25\r\n"), std::string::npos) << file;
        EXPECT_NE(text.find("R1HandTimeLimit=1.5\r\n"), std::string::npos) << file;
    }
}

TEST_F(OnOffScreenTest, TypedTextsAreStoredWhenTheyAreNumbersAndTheStoreAllowsThem) {
    // Text that is no number is refused: the stored value stays.
    struct Case {
        std::string typed, stored;
    } cases[] = {
        {"", ""}, {"   ", ""}, {"-", ""}, {"..", ""}, {" -2.5", "-2.5"}, {"1.2.3", "-2.5"}, {"-.", "-2.5"},
        {"7.", "7."}, {".5", ".5"},
    };
    OpenRelay(1);
    for (const Case& c : cases) {
        FocusOn(W_MODE_ONOFF, 2304);
        Enter(c.typed);
        EXPECT_EQ(Get("OnOffSetpoints", "A1SetPoint"), c.stored) << "typed '" << c.typed << "'";
    }
    // Too long for a configuration line: refused, the stored value stays and
    // comes back into the field.
    Set("OnOffSetpoints", "A1SetPoint", "1500");
    FocusOn(W_MODE_ONOFF, 2304);
    Enter(std::string(90, '9'));
    EXPECT_EQ(Get("OnOffSetpoints", "A1SetPoint"), "1500");
    Period();
    EXPECT_EQ(Field(2304), "    1500");
}

// A negative hand time limit would make the relay refuse Hand for good:
// the limits take only times, and the field says why for 5 s.
TEST_F(OnOffScreenTest, ATimeLimitThatIsNoTimeIsRefusedWithAMessage) {
    Set("Relays", "R1HandTimeLimit", "10");
    Set("Relays", "R1OutputTimeLimit", "30");
    OpenRelay(1);
    for (auto [id, key, typed, kept] : {std::make_tuple(2301, "R1HandTimeLimit", "-1", "10"),
                                        std::make_tuple(2302, "R1OutputTimeLimit", "-", "30"),
                                        std::make_tuple(2301, "R1HandTimeLimit", "1-2", "10")}) {
        SCOPED_TRACE(typed);
        FocusOn(W_MODE_ONOFF, static_cast<WORD>(id));
        Enter(typed);
        EXPECT_EQ(Get("Relays", key), kept);
        EXPECT_EQ(Field(static_cast<WORD>(id)), "Invalid time");
        Period();
        EXPECT_EQ(Field(static_cast<WORD>(id)), "Invalid time") << "shown for 5 s";
        Tick(30);
        EXPECT_EQ(Field(static_cast<WORD>(id)), std::string(5 - strlen(kept), ' ') + kept);
    }
    FocusOn(W_MODE_ONOFF, 2301);
    Enter("0");
    EXPECT_EQ(Get("Relays", "R1HandTimeLimit"), "0");
}

TEST_F(OnOffScreenTest, TheFirstEditAddsTheMissingKeyAndSection) {
    Set("Relays", "R3Type", "B");
    ASSERT_FALSE(Has("OnOff2ndSetpoints", "B3DeadBand"));
    OpenRelay(3);
    FocusOn(W_MODE_ONOFF, 2303);
    Enter("4");
    EXPECT_EQ(Get("OnOff2ndSetpoints", "B3DeadBand"), "4");
    FocusOn(W_MODE_ONOFF, 2316);
    Enter("2.25");
    EXPECT_EQ(Get("OnOff2ndSetpoints", "B3LoLvlSetPoint"), "2.25");
    EXPECT_FALSE(Has("OnOffSetpoints", "A3DeadBand"));
}

TEST_F(OnOffScreenTest, OnDelayMinutesAndSecondsAreStoredAsSeconds) {
    struct Case {
        std::string minutes, seconds, stored, shownMin, shownSec;
    } cases[] = {
        {"2", "75", "195", "   3", "15"},
        {"", "", "0", "   0", " 0"},
        {"1.5", "", "60", "   1", " 0"},
        {"1.5", "x", "60", "   1", " 0"},  // refused: the stored delay stays
        {"-1", "30", "60", "   1", " 0"},  // a negative time: refused
        {"99999999999999999999", "0", "2147483647", "35791394", " 7"},
    };
    Set("Relays", "R2Type", "B");
    OpenRelay(2);
    for (const Case& c : cases) {
        Find<PegString>(W_MODE_ONOFF, 2321)->DataSet(c.minutes.c_str());
        FocusOn(W_MODE_ONOFF, 2323);
        Enter(c.seconds);  // ENTER in either field stores the pair
        EXPECT_EQ(Get("OnOff2ndSetpoints", "B2OnDelay"), c.stored) << c.minutes << ":" << c.seconds;
        Tick(50);  // a refusal's message has gone
        Period();
        EXPECT_EQ(Field(2321), c.shownMin);
        EXPECT_EQ(Field(2323), c.shownSec);
    }
}

TEST_F(OnOffScreenTest, RefreshOnlyWhenTheChangeByteIsSet) {
    OpenRelay(1);
    FocusOn(W_MODE_ONOFF, 2304);
    Key(PK_LNUP);  // half typed
    std::string typing = FocusText();
    ASSERT_NE(typing, "    1500");
    Set("OnOffSetpoints", "A1SetPoint", "1600");  // no mark: the screen does not look
    Period();
    Period();
    EXPECT_EQ(FocusText(), typing);
    // An edit elsewhere marks all readers: every field is replaced, the one
    // being typed in too.
    SetElsewhere("OnOffSetpoints", "A1SetPoint", "1700");
    SetElsewhere("Relays", "R1Name", "Tower bleed");
    Period();
    EXPECT_EQ(FocusText(), "    1700");
    EXPECT_EQ(Text(W_MODE_ONOFF, 0), "Tower bleed");
    // A change of kind shows the other rows at the next tick.
    SetElsewhere("Relays", "R1Type", "B");
    Period();
    EXPECT_TRUE(Showing(W_MODE_ONOFF, "On Delay"));
    // Leaving a field other than by ENTER stores nothing.
    FocusOn(W_MODE_ONOFF, 2303);
    Key(PK_LNUP);
    Key(PK_TAB);
    EXPECT_EQ(Get("OnOff2ndSetpoints", "B1DeadBand"), "");
    EXPECT_FALSE(Has("OnOff2ndSetpoints", "B1DeadBand"));
}

TEST_F(OnOffScreenTest, EscLeavesFromACaptionButNotFromAField) {
    Open(W_SETPOINTS);
    Key(PK_CR);  // R1: kind A
    ASSERT_EQ(Front(), W_MODE_ONOFF);
    FocusOn(W_MODE_ONOFF, 2304);
    Key(PK_ESC);  // a value field takes ESC as TAB
    EXPECT_EQ(Front(), W_MODE_ONOFF);
    EXPECT_EQ(FocusText(), "Dead Band");
    Key(PK_ESC);
    EXPECT_EQ(Front(), W_SETPOINTS);
}

}  // namespace
