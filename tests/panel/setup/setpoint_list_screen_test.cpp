// The relay set point list: names, focus order, and the setup screen each
// relay's letter opens.
#include <string>
#include <vector>

#include "tests/panel/setup/setup_fixture.h"

namespace {

using SetpointListTest = SetupPanelTest;

TEST_F(SetpointListTest, NamesAndFocusOrder) {
    Set("Relays", "R2Name", "Inhibitor");
    Open(W_SETPOINTS);
    std::string dump = Dump();
    EXPECT_NE(dump.find("text=\"SET POINTS\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("text=\"Bleed\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("text=\"Inhibitor\""), std::string::npos) << dump;
    // One stop per relay, from relay 1 at 2616 to relay 8 at 2601. The walk ends where it began,
    // on relay 1.
    EXPECT_EQ(TabWalk(), std::vector<std::string>({"#2616", "#2607", "#2606", "#2605", "#2604", "#2603", "#2602",
                                                   "#2601"}));
    EXPECT_EQ(FocusText(), "(R1) Setpts");
    // A name changed elsewhere shows within one period.
    SetElsewhere("Relays", "R2Name", "Biocide");
    Period();
    EXPECT_NE(Dump().find("text=\"Biocide\""), std::string::npos);
}

TEST_F(SetpointListTest, EachLetterOpensItsScreen) {
    struct Case {
        const char* letter;
        int window;  // -1: the list stays
    } cases[] = {
        {"A", W_MODE_ONOFF}, {"B", W_MODE_ONOFF}, {"C", W_MODE_TIMEPROP}, {"D", W_MODE_MISC1},
        {"M", W_MODE_MISC1}, {"V", W_MODE_MISC1}, {"E", W_MODE_INTERMITTENT}, {"H", W_MODE_INTERMITTENT},
        {"I", W_MODE_FLOW}, {"L", W_MODE_FLOW}, {"O", W_MODE_SPIKE}, {"Q", W_MODE_SPIKE},
        {"R", W_TIMER_MODE}, {"U", W_TIMER_MODE}, {"W", W_MODE_ALARM}, {"X", W_MODE_MB},
        {"N", -1}, {"Y", -1}, {"", -1}, {"AB", -1}, {"Z", -1}, {"a", -1},
    };
    // The list is opened once and the letters change under it without a change mark, so each press
    // has to go by the letter stored at that moment.
    Open(W_SETPOINTS);
    for (const Case& c : cases) {
        Set("Relays", "R3Type", c.letter);
        // The row before left PegRelay at 2; starting from 0 shows that this press sets it, even
        // for a letter that opens no screen.
        PegRelay = 0;
        FocusOn(W_SETPOINTS, 2606);
        Key(PK_CR);
        EXPECT_EQ(PegRelay, 2) << c.letter;
        if (c.window < 0) {
            EXPECT_EQ(Front(), W_SETPOINTS) << c.letter;
            EXPECT_EQ(FocusText(), "(R3) Setpts") << c.letter;
            // The list is still in front, so there is no screen to go back from.
            continue;
        }
        EXPECT_EQ(Front(), c.window) << c.letter;
        ChangeToPreviousWindow();
        Dispatch();
        // Later rows press a button on the list, so the test stops here if it did not come back.
        ASSERT_EQ(Front(), W_SETPOINTS) << c.letter;
    }
}

TEST_F(SetpointListTest, BackFromAModeScreenTheFocusIsOnTheRelayOpened) {
    // The fixture gives relays 2 to 8 the letter N, which opens nothing.
    Set("Relays", "R5Type", "A");
    Open(W_SETPOINTS);
    for (int i = 0; i < 4; ++i) Key(PK_TAB);
    ASSERT_EQ(FocusText(), "(R5) Setpts");
    Key(PK_CR);
    ASSERT_EQ(Front(), W_MODE_ONOFF);
    EXPECT_NE(Dump().find("text=\"R5 Set\""), std::string::npos);
    // One ESC is enough here because a mode screen opens with the focus on its title.
    Key(PK_ESC);  // from the relay title
    EXPECT_EQ(Front(), W_SETPOINTS);
    EXPECT_EQ(FocusText(), "(R5) Setpts");
    EXPECT_EQ(PegRelay, 4);
}

TEST_F(SetpointListTest, NeedsLevelFive) {
    // One below the fixture's level 5, at which the other tests open the list.
    CurrentAccessLevel.store(4);
    Open(W_SETPOINTS);
    EXPECT_EQ(Front(), W_AUTHENTICATION);
}

}  // namespace
