// The keys no screen takes, by the screen in front; the edit fields'
// character sets; the log-out after eight idle minutes.
#include <gtest/gtest.h>

#include "panel/kit/peg_controls.h"
#include "panel/kit/peg_message_queue.h"
#include "tests/panel/panel_fixture.h"

namespace {

using Hist = std::vector<int>;

void SetHistory(const Hist& h) {
    for (size_t i = 0; i < h.size(); ++i) WindowStack[i] = h[i];
    WindowStackCurrent = static_cast<int8_t>(h.size() - 1);
    pPresentation->MoveFocusTree(Win[h.back()]);
}

TEST_F(PanelTest, PanelWideKeysByTheScreenInFront) {
    struct Case {
        Hist before;
        int level;
        SIGNED key;
        int front;
        Hist after;
    } cases[] = {
        {{7}, 2, PK_ESC, 0, {0}},
        {{0}, 2, PK_ESC, 7, {7}},
        {{7, 0}, 2, PK_ESC, 7, {7, 7}},  // the top entry decides, not the depth
        {{0, 7}, 2, PK_ESC, 0, {0, 0}},
        {{7, 0, 6}, 2, PK_ESC, 0, {7, 0}},
        {{7, 9}, 2, PK_ESC, 7, {7}},      // Help: its text box passes ESC on
        {{7, 0, 1}, 2, PK_ESC, 0, {7, 0}},
        {{7, 0, 6}, 2, PK_F1, 7, {7, 7}},
        {{7, 0, 6}, 5, PK_F2, 4, {7, 4}},
        {{7, 0}, 5, PK_F3, 3, {7, 3}},
        {{7, 0, 6, 1}, 2, PK_F4, 9, {7, 9}},
        {{0}, 2, PK_F4, 9, {0, 9}},
        {{7}, 2, PK_F2, 16, {7, 16}},     // needs a login
        {{7, 0}, 2, PK_F3, 16, {7, 0, 16}},
        {{7, 0}, 2, PK_LEFT, 0, {7, 0}},  // other keys: nothing
        {{7, 0, 6}, 2, PK_RIGHT, 6, {7, 0, 6}},
        {{7, 9}, 2, PK_CR, 9, {7, 9}},
    };
    for (const Case& c : cases) {
        SetHistory(c.before);
        CurrentAccessLevel.store(c.level);
        Key(c.key);
        EXPECT_EQ(Front(), c.front) << "key " << c.key << " on " << c.before.back();
        EXPECT_EQ(Stack(), c.after) << "key " << c.key << " on " << c.before.back();
    }
    // In an edit field ESC is the field's: the login window stays.
    SetHistory({7, 16});
    Key(PK_ESC);
    EXPECT_EQ(Front(), W_AUTHENTICATION);
    // The keyboard's second ESC is the panel's own back message.
    PegMessage back(PM_PREVWINDOW, pGUI);
    pMsgQueue->Push(&back);
    Dispatch();
    EXPECT_EQ(Front(), W_HOME);
}

TEST_F(KitTest, CharacterSetsCycleInTheirOrder) {
    std::string text = " 0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const unsigned char punct[] = {0x7E, 0x21, 0x40, 0x23, 0x24, 0x25, 0x5E, 0x26, 0x2A, 0x28, 0x29,
                                   0x5F, 0x2B, 0x2D, 0x3D, 0x60, 0x7B, 0x7D, 0x5B, 0x5D, 0x7C, 0x5C,
                                   0x3B, 0x3A, 0x22, 0x27, 0x3C, 0x3E, 0x3F, 0x2C, 0x2E, 0x2F};
    for (unsigned char c : punct) text += static_cast<char>(c);
    ASSERT_EQ(text.size(), 95u);
    struct Case {
        int mode;
        std::string set;
    } cases[] = {{1, " 0123456789,-()#*"}, {2, " 0123456789."}, {3, " 0123456789.-"}, {0, text}, {4, text},
                 {-1, text}};
    PegString field(PegRect(0, 0, 60, 9));
    for (const Case& c : cases) {
        field.EntryMode = c.mode;
        std::string up(1, ' '), down(1, ' ');
        for (size_t i = 1; i < c.set.size(); ++i) up += field.FindNextASCII(up.back());
        for (size_t i = 1; i < c.set.size(); ++i) down += field.FindPrevASCII(down.back());
        EXPECT_EQ(up, c.set) << "mode " << c.mode;
        EXPECT_EQ(std::string(down.rbegin(), down.rend() - 1), c.set.substr(1)) << "mode " << c.mode;
        EXPECT_EQ(field.FindNextASCII(c.set.back()), ' ');  // wraps
        EXPECT_EQ(field.FindPrevASCII(' '), c.set.back());
        EXPECT_EQ(field.FindNextASCII('\x01'), ' ');  // not in the set
    }
    field.EntryMode = 3;
    EXPECT_EQ(field.FindNextASCII('x'), ' ');
    EXPECT_EQ(field.FindPrevASCII('a'), ' ');
}

TEST_F(PanelTest, InactivityLogsOutFromADeepStackEvenOnTheUpgradeScreen) {
    CurrentAccessLevel.store(5);
    const int deep[] = {0, 2, 4, 10, 22, 23, 28, 3, 20};
    for (int w : deep) ChangeWindowWithPushTo(static_cast<Windows_e>(w));
    ASSERT_EQ(WindowStackCurrent, 9);
    ASSERT_EQ(Front(), W_SW_UPGRADE);
    auto pressed = [&] {
        PegMessage m(PM_KEYPRESSED, pGUI);
        pMsgQueue->Push(&m);
        Dispatch();
    };
    pressed();
    Tick(4799);
    pressed();  // a key at 479.9 s keeps the level and starts the wait again
    Tick(4799);
    EXPECT_EQ(CurrentAccessLevel.load(), 5);
    EXPECT_EQ(Front(), W_SW_UPGRADE);
    Tick(1);
    EXPECT_EQ(CurrentAccessLevel.load(), 2);
    EXPECT_EQ(Front(), W_HOME);
    EXPECT_EQ(Stack(), Hist({W_HOME}));
    // The timer is one-shot: no second log-out without a key.
    EXPECT_EQ(pMsgQueue->TimerCount(pGUI, 3), -1);
    ChangeWindowTo_Fkey(W_CALIBRATION);
    EXPECT_EQ(Front(), W_AUTHENTICATION);
}

}  // namespace
