// The screens of the scheduled relays, whose button opens the relay's event
// schedule (biocide timer and spike), and the timer and counter-feed screen
// classes that no window leads to.
#include <string>
#include <vector>

#include "panel/setup/counter_feed_screen.h"
#include "tests/panel/setup/setup_fixture.h"

namespace {

using Texts = std::vector<std::string>;

class ScheduledRelayScreensTest : public SetupPanelTest {
protected:
    // The whole store as text, so that comparing it before and after a step shows a change to any
    // key, not just the one under test.
    std::string Store() {
        String text;
        store_.getACFString(text);
        return text.c_str();
    }
    // ESC pressed twice on the keypad: back, wherever the focus is.
    void EscEsc() {
        HandleBoardKey('1');
        HandleBoardKey('1');
        Dispatch();
    }
};

TEST_F(ScheduledRelayScreensTest, BiocideTimerScreenEditsTheHandLimitAndOpensTheSchedule) {
    Set("Relays", "R4Type", "T");
    Set("Relays", "R4Name", "Biocide");
    Set("Relays", "R4HandTimeLimit", "12");
    // W2D3 is week 2, day 3. Days count from Sunday as 1, so the schedule labels this event "Week2
    // Tue".
    Set("BioTimers", "R4W2D3A", "y,8,0,A,60");
    // PegRelay counts from 0: 3 is relay 4, whose keys start with R4.
    PegRelay = 3;
    Open(W_TIMER_MODE);
    EXPECT_EQ(Text(W_TIMER_MODE, 2905), "R4 Set");
    EXPECT_EQ(Text(W_TIMER_MODE, 2906), "Biocide");
    EXPECT_EQ(Text(W_TIMER_MODE, 2901), "   12");
    EXPECT_FALSE(Showing(W_TIMER_MODE, "Output Time Limit"));
    EXPECT_EQ(TabWalk(), Texts({"#2904", "#2901"}));

    // The button opens the same relay's schedule and writes nothing.
    std::string before = Store();
    // TabWalk has gone once round, so the focus is back on 2904 and ENTER presses the button.
    Key(PK_CR);
    ASSERT_EQ(Front(), W_TIMER_SCHEDULE);
    EXPECT_EQ(Text(W_TIMER_SCHEDULE, 3012), "Week2 Tue");
    EXPECT_EQ(Text(W_TIMER_SCHEDULE, 3001), "R4 Set");
    EXPECT_EQ(Store(), before);
    // Set changes the store without asking for a file write, so a busy writer here would mean that
    // opening the schedule had asked for one.
    EXPECT_FALSE(Acf.busy());
    // Back, with the values read again.
    Set("Relays", "R4HandTimeLimit", "14");
    EscEsc();
    ASSERT_EQ(Front(), W_TIMER_MODE);
    EXPECT_EQ(Text(W_TIMER_MODE, 2901), "   14");

    FocusOn(W_TIMER_MODE, 2901);
    // The blanks around the number are dropped before it is stored. ENTER also asks for the
    // delayed write, which Flush carries through by stepping the stopped clock.
    Enter(" 30 ");
    EXPECT_EQ(Get("Relays", "R4HandTimeLimit"), "30");
    EXPECT_TRUE(Acf.busy());
    Flush();
    EXPECT_NE(testsupport::read_file(dir_ + "/acf.ini").find("R4HandTimeLimit=30\r\n"), std::string::npos);
}

// The settings lie in two sections: set point, dead band and spike point under O2 in
// SpikeWeeklySetpoints, the two time limits under R2 in Relays.
TEST_F(ScheduledRelayScreensTest, SpikeScreenShowsAndStoresItsSettings) {
    Set("Relays", "R2Type", "P");
    Set("Relays", "R2AssnInput", "T1");
    Set("Relays", "R2OutputTimeLimit", "60");
    Set("Relays", "R2HandTimeLimit", "5");
    Set("SpikeWeeklySetpoints", "O2SetPoint", "7.2");
    Set("SpikeWeeklySetpoints", "O2DeadBand", "0.1");
    Set("SpikeWeeklySetpoints", "O2SpikePoint", "8.5");
    // Relay 1 gets a different spike point, so a screen reading the wrong relay would show 3
    // instead of 8.5.
    Set("SpikeWeeklySetpoints", "O1SpikePoint", "3");
    Set("SpikeWeeklySetpoints", "R2W1D1A", "y,6,0,A,600");
    PegRelay = 1;
    Open(W_MODE_SPIKE);
    EXPECT_EQ(Text(W_MODE_SPIKE, 3418), "R2 Set");
    EXPECT_EQ(Text(W_MODE_SPIKE, 3415), "     7.2");
    EXPECT_EQ(Text(W_MODE_SPIKE, 3412), "     0.1");
    EXPECT_EQ(Text(W_MODE_SPIKE, 3403), "     8.5");
    EXPECT_EQ(Text(W_MODE_SPIKE, 3409), "   60");
    EXPECT_EQ(Text(W_MODE_SPIKE, 3406), "    5");
    // The unit goes with input T1 and the fixture's TempUnits of C. The literal is split because a
    // hex escape takes in every hex digit that follows, and C is one.
    for (WORD unit : {3414, 3411, 3402}) EXPECT_EQ(Text(W_MODE_SPIKE, unit), "\xF8" "C") << unit;
    EXPECT_EQ(TabWalk(), Texts({"#3418", "#3416", "#3415", "#3413", "#3412", "#3410", "#3409", "#3407", "#3406",
                                "#3404", "#3403", "#3401"}));

    struct Edit {
        WORD field;
        const char* typed;
        const char* section;
        const char* key;
        const char* stored;
    } edits[] = {
        {3403, " 450 ", "SpikeWeeklySetpoints", "O2SpikePoint", "450"},
        {3415, "7.0", "SpikeWeeklySetpoints", "O2SetPoint", "7.0"},
        {3412, "", "SpikeWeeklySetpoints", "O2DeadBand", ""},
        {3409, " 90", "Relays", "R2OutputTimeLimit", "90"},
        {3406, "1.5 ", "Relays", "R2HandTimeLimit", "1.5"},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.key);
        std::string expected = Store();
        std::string was = std::string(e.key) + "=" + Get(e.section, e.key);
        // The expected store is the old text with one entry changed, e.g. O2SpikePoint=8.5 turned
        // into O2SpikePoint=450, so a write to a second key fails the comparison too. An old entry
        // that is not found makes replace throw.
        expected.replace(expected.find(was), was.size(), std::string(e.key) + "=" + e.stored);
        FocusOn(W_MODE_SPIKE, e.field);
        Enter(e.typed);
        EXPECT_EQ(Store(), expected) << "only the field's own key changes";
    }
    Period();
    EXPECT_EQ(Text(W_MODE_SPIKE, 3403), "     450");
    // The emptied dead band shows as blanks, not as 0.
    EXPECT_EQ(Text(W_MODE_SPIKE, 3412), "        ");
    Flush();
    EXPECT_NE(testsupport::read_file(dir_ + "/acf.ini").find("O2SpikePoint=450\r\n"), std::string::npos);

    // The button opens relay 2's spike schedule; back, the values read again.
    FocusOn(W_MODE_SPIKE, 3401);
    std::string before = Store();
    Key(PK_CR);
    ASSERT_EQ(Front(), W_TIMER_SCHEDULE);
    EXPECT_EQ(Text(W_TIMER_SCHEDULE, 3012), "Week1 Sun");
    // The event's 600 s show as 10 minutes.
    EXPECT_EQ(Text(W_TIMER_SCHEDULE, 3007), "  10");
    EXPECT_EQ(Store(), before);
    EXPECT_FALSE(Acf.busy());
    Set("SpikeWeeklySetpoints", "O2SpikePoint", "9");
    EscEsc();
    ASSERT_EQ(Front(), W_MODE_SPIKE);
    EXPECT_EQ(Text(W_MODE_SPIKE, 3403), "       9");
}

TEST_F(ScheduledRelayScreensTest, CounterFeedScreenStoresItsOnTimeInSeconds) {
    // Built by hand and searched with FindIn, since Open and Find both need a window number.
    auto* screen = new P27_OutputMode_Counter(0, 0);
    pPresentation->Add(screen, false);
    Set("Relays", "R3Type", "B");
    Set("Relays", "R3OutputTimeLimit", "20");
    Set("Relays", "R3HandTimeLimit", "4");
    Set("CounterBasedFeeds", "C3OnTime", "90");
    Set("CounterBasedFeeds", "C3TriggerCount", "250");
    PegRelay = 2;
    pPresentation->MoveFocusTree(screen);
    Dispatch();
    auto text = [&](WORD id) { return std::string(FindIn(screen, id)->DataGet()); };
    // The 90 s are split over two fields: 1 minute here, 30 seconds in 2714.
    EXPECT_EQ(text(2709), "   1");
    EXPECT_EQ(text(2714), "30");
    EXPECT_EQ(text(2707), "  250");
    EXPECT_EQ(text(2704), "   20");
    EXPECT_EQ(text(2701), "    4");
    Texts stops = TabWalk();
    // The title has no id, so TabWalk reports it by its text.
    EXPECT_EQ(stops, Texts({"R3 Set", "#2709", "#2714", "#2707", "#2704", "#2701"}));

    // Both fields are filled and ENTER is pressed in either; the stored time is minutes * 60 +
    // seconds. Seconds above 59 count in full (2 * 60 + 75 = 195), an empty field counts as 0, 1.5
    // minutes count as 1, and a sum too large is held at 2147483647. The rows depend on their
    // order: the two refused ones expect the 60 left by the row before them.
    struct Edit {
        WORD enterIn;
        const char* minutes;
        const char* seconds;
        const char* stored;
    } edits[] = {
        {2709, "0", "45", "45"},
        {2714, "2", "75", "195"},
        {2714, "", "", "0"},
        {2714, "1", "9223372036854775807", "2147483647"},
        {2709, "1.5", "", "60"},
        {2709, "1.5", "x", "60"},  // no number: refused, the stored time stays
        {2714, "-1", "0", "60"},   // a negative time: refused
    };
    for (const Edit& e : edits) {
        FindIn(screen, 2709)->DataSet(e.minutes);
        FindIn(screen, 2714)->DataSet(e.seconds);
        pPresentation->SetFocus(FindIn(screen, e.enterIn));
        Key(PK_CR);
        EXPECT_EQ(Get("CounterBasedFeeds", "C3OnTime"), e.stored) << e.minutes << ":" << e.seconds;
    }
    pPresentation->SetFocus(FindIn(screen, 2707));
    Enter(" 300 ");
    EXPECT_EQ(Get("CounterBasedFeeds", "C3TriggerCount"), "300");
    // The X stands where the relay's digit belongs, so an entry under this key would mean the
    // digit was never filled in.
    EXPECT_FALSE(Has("CounterBasedFeeds", "CXOnTime"));
    Tick(50);
    Period();
    // The texts of the refused rows are gone: the fields show the stored 60 s again.
    EXPECT_EQ(text(2709), "   1");
    EXPECT_EQ(text(2714), " 0");
    Flush();
    EXPECT_NE(testsupport::read_file(dir_ + "/acf.ini").find("C3TriggerCount=300\r\n"), std::string::npos);
}

TEST_F(ScheduledRelayScreensTest, TimerScreenKeepsItsHeaderAsBuilt) {
    auto* screen = new P26_OutputMode_Timer(0, 0);
    pPresentation->Add(screen, false);
    Set("Relays", "R1Name", "Pump");
    PegRelay = 0;
    pPresentation->MoveFocusTree(screen);
    Dispatch();
    Period();
    // With all readers marked as changed, a screen that follows the store would now show "Pump"
    // and "R1 Set"; this one keeps its built-in texts.
    gFlags.SetAllChanged();
    Period();
    EXPECT_EQ(std::string(FindIn(screen, 3)->DataGet()), "CstmNameX");
    EXPECT_EQ(std::string(FindIn(screen, 2)->DataGet()), "RX Set");
}

}  // namespace
