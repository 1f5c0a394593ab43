#include "panel/window_registry.h"

#include <gtest/gtest.h>

#include "panel/kit/peg_controls.h"
#include "panel/kit/peg_message_queue.h"
#include "tests/panel/panel_fixture.h"
#include "tests/support/config_store.h"

namespace {

using Hist = std::vector<int>;

TEST_F(PanelTest, StartUpRegistersEveryWindowShowsHomeAndReleasesTheLcd) {
    const int empty[] = {17, 19, 36};
    for (int w = 0; w <= 37; ++w) {
        bool expect = std::find(std::begin(empty), std::end(empty), w) == std::end(empty);
        if (w == 17) expect = true;  // the start-up screen finishes a production test
        if (w == 19 || w == 36) expect = false;
        EXPECT_EQ(Win[w] != nullptr, expect) << "window " << w;
    }
    EXPECT_EQ(Front(), W_HOME);
    EXPECT_EQ(Stack(), Hist({W_HOME}));
    EXPECT_EQ(CurrentAccessLevel.load(), 2);
    EXPECT_EQ(KeypadEnabled.load(), 1);
    EXPECT_FALSE(LCDdriver.Suspended());
    ASSERT_FALSE(FrameLog::frames().empty());

    // A second build warns and changes nothing.
    PegThing* home = Win[W_HOME];
    testing::internal::CaptureStdout();
    AddAllWindows();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("!!! Warning! Windows were already added!!!"),
              std::string::npos);
    EXPECT_EQ(Win[W_HOME], home);
}

TEST_F(PanelTest, EscapeTogglesHomeAndMainAndPopsElsewhere) {
    Key(PK_ESC);
    EXPECT_EQ(Front(), W_MAIN);
    EXPECT_EQ(Stack(), Hist({W_MAIN}));
    Key(PK_ESC);
    EXPECT_EQ(Front(), W_HOME);
    ChangeWindowWithPushTo(W_ALARMS);
    EXPECT_EQ(Stack(), Hist({W_HOME, W_ALARMS}));
    Key(PK_ESC);
    EXPECT_EQ(Front(), W_HOME);
    EXPECT_EQ(Stack(), Hist({W_HOME}));
    // Popping at the bottom toggles Home and Main too.
    ChangeToPreviousWindow();
    EXPECT_EQ(Front(), W_MAIN);
    ChangeToPreviousWindow();
    EXPECT_EQ(Front(), W_HOME);
}

TEST_F(PanelTest, HistoryHoldsTenEntriesAndOverwritesTheTop) {
    const int pushes[] = {0, 1, 2, 6, 9, 14, 18, 20, 33};
    for (int w : pushes) ChangeWindowWithPushTo(static_cast<Windows_e>(w));
    EXPECT_EQ(WindowStackCurrent, 9);
    ChangeWindowWithPushTo(W_USB_DISK);  // needs 3, logged-out level is 2
    EXPECT_EQ(Front(), W_AUTHENTICATION);
    EXPECT_EQ(WindowStack[9], W_AUTHENTICATION);
    EXPECT_EQ(WindowStackCurrent, 9);
    ChangeToPreviousWindow();
    EXPECT_EQ(Front(), 20);  // the eighth push, as the ninth was overwritten
    // Pushing the window already on top does not grow the history.
    ChangeWindowWithPushTo(static_cast<Windows_e>(20));
    EXPECT_EQ(WindowStackCurrent, 8);
}

TEST_F(PanelTest, FunctionKeysKeepTheBottomAndSetTheSecondEntry) {
    ChangeWindowWithPushTo(W_ALARMS);
    ChangeWindowWithPushTo(W_INDICES);
    Key(PK_F4);
    EXPECT_EQ(Front(), W_HELP);
    EXPECT_EQ(Stack(), Hist({W_HOME, W_HELP}));
    Key(PK_F1);
    EXPECT_EQ(Stack(), Hist({W_HOME, W_HOME}));
    // A guarded window asked for by a key opens the login window instead.
    Key(PK_F2);
    EXPECT_EQ(Front(), W_AUTHENTICATION);
    EXPECT_EQ(DesiredWindow, W_CALIBRATION);
    EXPECT_EQ(RequiredLevel, 4);
}

// Each window opens at its level and above; below it the login comes first.
TEST_F(PanelTest, EachWindowOpensFromItsLevelOn) {
    struct Case {
        int window, level;
    } cases[] = {{3, 4},  {4, 4},  {10, 4}, {11, 4}, {12, 4}, {13, 4}, {5, 5},  {22, 5}, {8, 3},
                 {23, 5}, {28, 5}, {32, 5}, {37, 5}, {34, 5}, {15, 5}, {29, 5}, {35, 3}, {21, 5},
                 {0, 0},  {1, 0},  {6, 0},  {7, 0},  {9, 0},  {14, 0}, {16, 0}, {18, 0}, {33, 0}};
    auto opens = [&](int window, int level) {
        ChangeWindowTo(W_HOME);
        WindowStackCurrent = 0;
        RequiredLevel = -1;
        DesiredWindow = -1;
        CurrentAccessLevel.store(level);
        return CheckAuthentication(static_cast<Windows_e>(window));
    };
    for (const Case& c : cases) {
        for (int level = 2; level <= 5; ++level) {
            bool allowed = opens(c.window, level);
            EXPECT_EQ(allowed, level >= c.level) << "window " << c.window << " at level " << level;
            if (!allowed) {
                EXPECT_EQ(RequiredLevel, c.level) << "window " << c.window;
                EXPECT_EQ(DesiredWindow, c.window);
                EXPECT_EQ(Front(), W_AUTHENTICATION);
            }
        }
    }
    // The factory test runs before any login.
    EXPECT_FALSE(opens(W_PRODUCTION, 4));
    gFlags.productionTest.store(1);
    EXPECT_TRUE(opens(W_PRODUCTION, 2));
}

TEST_F(PanelTest, RefusedWindowOpensLoginAndTheLoginReplacesItsEntry) {
    ChangeWindowWithPushTo(W_MAIN);
    CurrentAccessLevel.store(4);
    ChangeWindowWithPushTo(W_SETPOINTS);
    EXPECT_EQ(Front(), W_AUTHENTICATION);
    EXPECT_EQ(Stack(), Hist({W_HOME, W_MAIN, W_AUTHENTICATION}));
    // What the login window does after the level-one code.
    CurrentAccessLevel.store(5);
    ChangeWindowTo(static_cast<Windows_e>(DesiredWindow));
    EXPECT_EQ(Front(), W_SETPOINTS);
    EXPECT_EQ(Stack(), Hist({W_HOME, W_MAIN, W_SETPOINTS}));
    ChangeToPreviousWindow();
    EXPECT_EQ(Front(), W_MAIN);
    // The access-code window at level 3 or more needs no login.
    CurrentAccessLevel.store(3);
    ChangeWindowWithPushTo(W_ACCESS_CODES);
    EXPECT_EQ(Front(), W_ACCESS_CODES);
}

TEST_F(PanelTest, EmptyOrOutOfRangeSlotsDoNothing) {
    ChangeWindowWithPushTo(W_ALARMS);
    Win[W_STARTUP] = nullptr;
    const int slots[] = {17, 19, 36, 99, 100, -1, 5000};
    for (int w : slots) {
        ChangeWindowTo(static_cast<Windows_e>(w));
        ChangeWindowWithPushTo(static_cast<Windows_e>(w));
        ChangeWindowTo_Fkey(static_cast<Windows_e>(w));
    }
    EXPECT_EQ(Front(), W_ALARMS);
    EXPECT_EQ(Stack(), Hist({W_HOME, W_ALARMS}));
}

TEST_F(PanelTest, InactivityLogsOutShowsHomeAndForgetsTheHistory) {
    CurrentAccessLevel.store(5);
    ChangeWindowWithPushTo(W_MAIN);
    ChangeWindowWithPushTo(W_SETPOINTS);
    ChangeWindowWithPushTo(W_TIMER_MODE);
    PegMessage pressed(PM_KEYPRESSED, pGUI);
    pMsgQueue->Push(&pressed);
    Dispatch();
    EXPECT_EQ(pMsgQueue->TimerCount(pGUI, 3), 4800);
    Tick(4799);
    EXPECT_EQ(CurrentAccessLevel.load(), 5);
    Tick(1);
    EXPECT_EQ(CurrentAccessLevel.load(), 2);
    EXPECT_EQ(Front(), W_HOME);
    EXPECT_EQ(Stack(), Hist({W_HOME}));
    // Nothing behind Home leads back into a setup screen.
    PegMessage back(PM_PREVWINDOW, pGUI);
    pMsgQueue->Push(&back);
    Dispatch();
    EXPECT_NE(Front(), W_TIMER_MODE);
}

TEST_F(PanelTest, ShownWindowGetsCurrentAndTheOldOneNoncurrent) {
    ChangeWindowWithPushTo(W_ALARMS);
    EXPECT_TRUE(Win[W_ALARMS]->GetStatus() & PSF_CURRENT);
    EXPECT_FALSE(Win[W_HOME]->GetStatus() & PSF_CURRENT);
    size_t frames = FrameLog::frames().size();
    ChangeWindowTo(W_ALARMS);  // already current: nothing is sent again
    EXPECT_EQ(FrameLog::frames().size(), frames);
}

TEST_F(PanelTest, ScreenHelpersChangeColourTabStopsAndOrder) {
    PegThing* w = Win[W_HELP];
    auto* a = new PegPrompt(PegRect(0, 20, 50, 27), "a");
    auto* b = new PegPrompt(PegRect(0, 30, 50, 37), "b");
    auto* c = new PegPrompt(PegRect(0, 40, 50, 47), "c");
    w->Add(c, false);
    w->Add(b, false);
    w->Add(a, false);  // a b c ...
    ShowAndTAB(b);
    EXPECT_EQ(b->GetStatus() & 0x0244, 0x0244);
    EXPECT_EQ(b->GetColor(PCI_NTEXT), BLACK);
    HideAndUNTAB(b);
    EXPECT_EQ(b->GetStatus() & 0x0244, 0);
    EXPECT_EQ(b->GetColor(PCI_NTEXT), WHITE);
    InsertAfter(a, c);  // b c a ...
    EXPECT_EQ(w->First(), b);
    EXPECT_EQ(b->Next(), c);
    EXPECT_EQ(c->Next(), a);
    InsertBefore(a, b);  // a b c ...
    EXPECT_EQ(w->First(), a);
    EXPECT_EQ(a->Next(), b);
    EXPECT_EQ(b->Previous(), a);
    EXPECT_EQ(a->Previous(), nullptr);
}

// Production start: the test screen is shown before any configuration and
// the start-up screen builds the rest when the level is back at 1.
class ProductionStartTest : public KitTest {
protected:
    int Front() const { return FrontWindow(); }
};

TEST_F(ProductionStartTest, TestScreenFirstThenTheStartUpScreenBuildsTheRest) {
    gFlags.productionTest.store(1);
    CurrentAccessLevel.store(1);
    PegAppInitialize(pPresentation);
    Dispatch();
    EXPECT_EQ(Front(), W_PRODUCTION);
    EXPECT_EQ(gbWindowsAdded, 0);
    EXPECT_EQ(KeypadEnabled.load(), 1);
    EXPECT_FALSE(LCDdriver.Suspended());
    // The keyboard's ESC repeat leaves the test in front.
    PegMessage back(PM_PREVWINDOW, pGUI);
    pMsgQueue->Push(&back);
    Dispatch();
    EXPECT_EQ(Front(), W_PRODUCTION);

    // Through the black page and the I/O summary to the final page.
    for (SIGNED code : {PK_TAB, PK_TAB, PK_CR}) {
        PegMessage key(PM_KEY, nullptr, code);
        pMsgQueue->Push(&key);
        Dispatch();
    }
    EXPECT_EQ(gFlags.productionTest.load(), 0);
    EXPECT_EQ(CurrentAccessLevel.load(), 0);
    EXPECT_EQ(Front(), W_STARTUP);
    Tick(20);
    EXPECT_EQ(gbWindowsAdded, 0);  // the configuration is not loaded yet

    IniSection store;
    testsupport::use_store(&store);
    CurrentAccessLevel.store(1);
    Tick(8);
    EXPECT_EQ(gbWindowsAdded, 1);
    EXPECT_EQ(Front(), W_HOME);
    EXPECT_EQ(CurrentAccessLevel.load(), 2);
    testsupport::use_store(nullptr);
}

}  // namespace
