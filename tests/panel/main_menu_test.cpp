/*
 * Drives the main menu with simulated keys and checks which button has the focus, which window
 * comes to the front, what the window stack holds and how far the menu has scrolled. The fixture
 * leaves Home first, so the tests start with Main in front. The table of button ids is paired by
 * index with the expected captions and the expected window numbers, so the three must change
 * together. Positions are read from the controls' rectangles, which move as the menu scrolls.
 */
#include "panel/main_menu.h"

#include <gtest/gtest.h>

#include "panel/gui_port.h"
#include "tests/panel/access_fixture.h"

namespace {

class MainMenuTest : public AccessPanelTest {
protected:
    // A fatal failure here keeps googletest from running the test body, so no test goes on with
    // another window in front.
    void SetUp() override {
        AccessPanelTest::SetUp();
        Key(PK_ESC);  // Home -> Main
        ASSERT_EQ(Front(), W_MAIN);
    }
    P1_main* Menu() { return static_cast<P1_main*>(Win[W_MAIN]); }
    std::vector<int> ButtonIds() {
        std::vector<int> ids;
        for (PegThing* t = Menu()->First(); t; t = t->Next())
            if (t->Type() == TYPE_TEXTBUTTON) ids.push_back(t->Id());
        return ids;
    }
    int FocusId() { return Focus() ? Focus()->Id() : -1; }
    void Press(char board) {
        HandleBoardKey(board);
        Dispatch();
    }
};

// Order on the screen and also the TAB order. It is not numeric: 109 follows 102, and 11 comes
// after 107.
const std::vector<int> kOrder = {100, 111, 105, 104, 103, 102, 109, 101, 110, 107, 11, 113};

TEST_F(MainMenuTest, ButtonsTopToBottomAndTheFocusComesBackWhereItWas) {
    EXPECT_EQ(ButtonIds(), kOrder);
    EXPECT_EQ(Menu()->mReal, PegRect(0, 0, 127, 255));
    EXPECT_STREQ(Menu()->Title()->DataGet(), "MAIN");
    const char* texts[] = {"Input Summary", "Indices", "Output Summary", "Alarms", "Calibration",
                           "Relay Control (HOA)", "Set Points", "Communication", "Subnet", "Access Codes",
                           "Software Upgrade", "Copy To USB Disk"};
    int i = 0;
    for (int id : kOrder) EXPECT_STREQ(Text(W_MAIN, static_cast<WORD>(id)), texts[i++]);

    EXPECT_EQ(FocusId(), 100);
    // The first button starts under the title: the menu moved down to show it.
    EXPECT_EQ(Find(W_MAIN, 100)->mReal.wTop, 11);
    Key(PK_TAB, KS_BACKTAB);
    EXPECT_EQ(FocusId(), 113);  // wraps
    Key(PK_TAB);
    Key(PK_TAB);
    EXPECT_EQ(FocusId(), 111);
    Key(PK_TAB, KS_BACKTAB);
    EXPECT_EQ(FocusId(), 100);  // back-TAB on "Indices"
    for (int k = 0; k < 5; ++k) Key(PK_TAB);
    EXPECT_EQ(FocusId(), 102);
    Key(PK_TAB);
    EXPECT_EQ(FocusId(), 109);  // TAB on "Relay Control (HOA)"

    // Three steps back from 109 pass 102 and 103 and stop at 104, "Alarms". Leaving that window
    // must bring the focus back there, not to the first button.
    for (int k = 0; k < 3; ++k) Key(PK_TAB, KS_BACKTAB);
    EXPECT_EQ(FocusId(), 104);
    Key(PK_CR);
    EXPECT_EQ(Front(), W_ALARMS);
    EXPECT_EQ(Stack(), std::vector<int>({W_MAIN, W_ALARMS}));
    Key(PK_ESC);
    EXPECT_EQ(Front(), W_MAIN);
    EXPECT_EQ(FocusId(), 104);
}

TEST_F(MainMenuTest, EachButtonOpensItsWindowOrTheLogin) {
    const int windows[] = {1, 33, 2, 6, 4, 3, 22, 5, 29, 8, 34, 35};
    // At level 5 no entry stops at the login; at level 4 button 109 does, as the guarded entry
    // test shows.
    CurrentAccessLevel.store(5);
    for (size_t i = 0; i < kOrder.size(); ++i) {
        ChangeWindowTo(W_MAIN);
        pPresentation->MoveFocusTree(Find(W_MAIN, static_cast<WORD>(kOrder[i])));
        Key(PK_CR);
        EXPECT_EQ(Front(), windows[i]) << kOrder[i];
        EXPECT_EQ(WindowStack[WindowStackCurrent], windows[i]);
        ChangeToPreviousWindow();
    }
}

TEST_F(MainMenuTest, GuardedEntryAsksForTheCodeAndReturnsToItsButton) {
    CurrentAccessLevel.store(4);
    pPresentation->MoveFocusTree(Find(W_MAIN, 109));
    Key(PK_CR);
    ASSERT_EQ(Front(), W_AUTHENTICATION);
    Enter("1111");
    Key(PK_CR);
    EXPECT_EQ(Front(), W_SETPOINTS);
    // The login window must not stay on the stack, or ESC would lead back to it instead of the
    // menu.
    EXPECT_EQ(Stack(), std::vector<int>({W_MAIN, W_SETPOINTS}));
    Key(PK_ESC);
    EXPECT_EQ(Front(), W_MAIN);
    EXPECT_EQ(FocusId(), 109);
}

TEST_F(MainMenuTest, FiveF4PressesOpenSystemInfoAndAddItsButtonLast) {
    // Four presses only show Help. The stack checked after the fifth holds Help once, so repeated
    // presses must not pile up entries.
    for (int k = 0; k < 4; ++k) {
        Press('+');
        EXPECT_EQ(Front(), W_HELP) << k;
        EXPECT_EQ(Find(W_MAIN, 108), nullptr);
    }
    Press('+');
    EXPECT_EQ(Front(), W_SYSTEM_INFO);
    EXPECT_EQ(Stack(), std::vector<int>({W_MAIN, W_HELP, W_SYSTEM_INFO}));
    ChangeWindowTo(W_MAIN);
    EXPECT_EQ(FocusId(), 107);  // "Access Codes" is remembered
    std::vector<int> ids = ButtonIds();
    ASSERT_EQ(ids.size(), 13u);
    EXPECT_EQ(ids.back(), 108);
    PegThing* info = Find(W_MAIN, 108);
    PegThing* input = Find(W_MAIN, 100);
    // A scroll shifts both buttons alike, so their distance of 106 holds at any scroll position:
    // built at 8 and 114.
    EXPECT_EQ(info->mReal.wTop - input->mReal.wTop, 114 - 8);  // where the menu is scrolled to
    EXPECT_EQ(info->mReal.Height(), 12);
    Key(PK_TAB);
    Key(PK_TAB);
    Key(PK_TAB);
    EXPECT_EQ(FocusId(), 108);
    EXPECT_EQ(info->mReal.wBottom, 63);  // scrolled into view
    Key(PK_CR);
    EXPECT_EQ(Front(), W_SYSTEM_INFO);
    // Button 108 held the focus when it opened System Info. With it gone the menu has to fall back
    // to a button that still exists, here 107.
    HideSystemInfo();
    EXPECT_EQ(Find(W_MAIN, 108), nullptr);
    ChangeWindowTo(W_MAIN);
    EXPECT_EQ(FocusId(), 107);
}

TEST_F(MainMenuTest, FocusScrollsTheMenuByTheExampleOfItsLayout) {
    // The layout as built, before any show: "Copy To USB Disk" ends at 107.
    P1_main menu(0, 0);
    PegThing* usb = FindIn(&menu, 113);
    ASSERT_EQ(usb->mReal.wBottom, 107);
    // The button's bottom must rise from 107 to 63, the last LCD row, so the buttons move up 44
    // and the first goes from 8 to -36.
    pPresentation->AutoScroll(&menu, usb);
    EXPECT_EQ(usb->mReal.wBottom, 63);
    EXPECT_EQ(FindIn(&menu, 100)->mReal.wTop, 8 - 44);
    EXPECT_EQ(menu.Title()->mReal.wTop, 0);  // the title stays

    // On the panel: the last button brought into view, then the first again.
    Key(PK_TAB, KS_BACKTAB);
    EXPECT_EQ(Find(W_MAIN, 113)->mReal.wBottom, 63);
    Key(PK_TAB);
    EXPECT_EQ(Find(W_MAIN, 100)->mReal.wTop, 11);
}

TEST_F(MainMenuTest, HelpShowsItsTextAndTakesTheFocus) {
    Key(PK_F4);
    ASSERT_EQ(Front(), W_HELP);
    PegThing* box = Find(W_HELP, 1000);
    ASSERT_NE(box, nullptr);
    EXPECT_STREQ(box->DataGet(), "Welcome to the Help Menu. \r[in development]");
    // Both bits of the mask must be set; the other status bits are left open.
    EXPECT_EQ(box->GetStatus() & 0x0240, 0x0240);
    EXPECT_EQ(box->mReal, PegRect(0, 11, 127, 63));
    EXPECT_EQ(Focus(), box);
    EXPECT_STREQ(static_cast<PegDecoratedWindow*>(Win[W_HELP])->Title()->DataGet(), "HELP");
}

}  // namespace
