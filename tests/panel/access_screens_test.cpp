/*
 * Drives the login window, the access codes window and the code reset pop-up through real key
 * input, then checks three results together: what the window shows, what the store holds and what
 * Access.log gained. Controls are found by number, so the ids here must match those the windows
 * use. The fixture sets the codes 1111, 2222 and 3333 for each test, which give the panel levels
 * 5, 4 and 3; level 2 is what a wrong code leaves. Store, log and clock carry over from one table
 * row to the next within a test, so the order of rows and the resets between them matter.
 */
#include <gtest/gtest.h>

#include "panel/access_codes_screen.h"
#include "panel/kit/peg_message_queue.h"
#include "tests/panel/access_fixture.h"

namespace {

constexpr WORD kCodeField = 1702, kContinue = 1704, kBox = 1701;

// Logs in the way a user does: a window above the current level is requested, the login window
// comes up instead, and the entry decides whether the requested window follows.
class LoginTest : public AccessPanelTest {
protected:
    // Asks for a window at a level, then logs in with what the field holds.
    void Login(int level, Windows_e window, const char* entry) {
        ChangeWindowTo(W_HOME);
        // Drops what earlier logins left on the window stack, so that the stack checks see only
        // Home, Main and the window asked for.
        WindowStackCurrent = 0;
        // The level has to be in place before the push, as it decides whether the login window
        // comes up. It must be too low for the window: 4 still asks for W_SETPOINTS, 3 for
        // W_RELAYS.
        CurrentAccessLevel.store(level);
        ChangeWindowWithPushTo(W_MAIN);
        ChangeWindowWithPushTo(window);
        ASSERT_EQ(Front(), W_AUTHENTICATION);
        ASSERT_EQ(Focus(), Find(W_AUTHENTICATION, kCodeField));
        // The field opens with ten blanks, not as an empty string, which is why blank entries need
        // cases of their own.
        EXPECT_STREQ(Focus()->DataGet(), "          ");
        // The first ENTER closes the field and moves the focus to Continue; the second one, below,
        // submits the code.
        Enter(entry);
        ASSERT_EQ(Focus(), Find(W_AUTHENTICATION, kContinue));
        Key(PK_CR);
    }
    // The message box's text, "" while it is not on the window.
    std::string Box() {
        PegThing* box = Find(W_AUTHENTICATION, kBox);
        return box ? box->DataGet() : "";
    }
};

// A valid code grants its level even when that is too low for the window: 2222 for W_SETPOINTS
// raises the level to 4 but stays on the login with a message naming the password needed. A code
// nobody has drops the level to 2, even from 4. Blanks around a code do not count, as "  1111    "
// shows.
TEST_F(LoginTest, OutcomesAndTheirAccessLogRecords) {
    struct Case {
        int before;
        Windows_e window;
        const char* entry;
        int level, front;
        const char* box;
    } cases[] = {
        {2, W_CALIBRATION, "  1111    ", 5, W_CALIBRATION, ""},
        {4, W_SETPOINTS, "9999", 2, W_AUTHENTICATION, "Wrong password! "},
        {2, W_SETPOINTS, "2222", 4, W_AUTHENTICATION, "Master Password Required!"},
        {2, W_RELAYS, "2222", 4, W_RELAYS, ""},
        {2, W_RELAYS, "3333", 3, W_AUTHENTICATION, "Master or Cal/HOA password required!"},
        {2, W_ACCESS_CODES, "3333", 3, W_ACCESS_CODES, ""},
        {3, W_RELAYS, "          ", 2, W_AUTHENTICATION, "Wrong password! "},
        {2, W_SETPOINTS, "1111", 5, W_SETPOINTS, ""},
    };
    // The log is not cleared between rows, so each row must add exactly one record, whether the
    // login succeeded or not.
    size_t logged = 0;
    for (const Case& c : cases) {
        // Without the reset the wrong codes in the table would add up and could make a later row
        // wait.
        P17_Authentication::Delay().Reset();
        Login(c.before, c.window, c.entry);
        std::string what = std::string("'") + c.entry + "' for window " + std::to_string(c.window);
        EXPECT_EQ(CurrentAccessLevel.load(), c.level) << what;
        EXPECT_EQ(Front(), c.front) << what;
        EXPECT_EQ(Box(), c.box) << what;
        if (c.front == c.window) {
            EXPECT_EQ(Stack(), std::vector<int>({W_HOME, W_MAIN, c.window})) << what;
        }
        // A wrong code logs out: nothing but Home stays behind the login.
        if (c.level == 2) {
            EXPECT_EQ(Stack(), std::vector<int>({W_HOME, W_AUTHENTICATION})) << what;
        }
        std::vector<AccessRecord> r = Records();
        ASSERT_EQ(r.size(), ++logged) << what;
        EXPECT_EQ(r.back().type, 4);
        EXPECT_EQ(r.back().user, "");
        // The log holds the web scale of the level, so the expected panel level is converted
        // before comparing.
        EXPECT_EQ(r.back().level, access_code::WebLevel(c.level)) << what;
        EXPECT_EQ(r.back().address, 0u);
    }
    // No code tried, right or wrong, may appear in the log as plain text.
    for (const char* code : {"1111", "2222", "3333", "9999"}) EXPECT_EQ(LogBytes().find(code), std::string::npos);

    // Two levels with the same code: the higher is granted.
    SetCodes("1111", "2222", "2222");
    // 2222 is now the code of levels two and three, which give 4 and 3; the expected result is 4.
    Login(2, W_SETPOINTS, "2222");
    EXPECT_EQ(CurrentAccessLevel.load(), 4);
}

// A blank or empty entry must not match an unset code, whether the key holds an empty string or is
// gone from the store. Otherwise, clearing a code would open the panel to a bare ENTER.
TEST_F(LoginTest, EmptyOrMissingCodesNeverMatchAndPlainOnesAreHashed) {
    SetCodes("", "", "");
    Login(2, W_RELAYS, "          ");
    EXPECT_EQ(CurrentAccessLevel.load(), 2);
    store_.removeField(String("Hardware"), String("LevelOneAccessCode"));
    Login(2, W_SETPOINTS, "");
    EXPECT_EQ(CurrentAccessLevel.load(), 2);

    // A code written into the file in the clear logs in once and is hashed.
    Set("Hardware", "LevelTwoAccessCode", "4321");
    // The two failed logins above count towards the wait, so they are cleared before the code that
    // has to succeed.
    P17_Authentication::Delay().Reset();
    Login(2, W_RELAYS, "4321");
    EXPECT_EQ(Front(), W_RELAYS);
    // The login itself replaced the plain text in the store with a hash, and the same code still
    // matches it.
    EXPECT_TRUE(access_code::IsHash(Get("LevelTwoAccessCode").c_str()));
    EXPECT_TRUE(StoredCodeIs(2, "4321"));
}

// After kFailuresAllowed wrong codes even the right one is refused until the wait is over. The
// stopped clock keeps the logins from using up any of that wait, so the test decides exactly when
// it ends.
TEST_F(LoginTest, RepeatedWrongCodesMakeTheNextLoginWait) {
    for (int i = 0; i < access_code::kFailuresAllowed; ++i) Login(2, W_RELAYS, "0000");
    Login(2, W_RELAYS, "2222");  // the right code, but too soon
    EXPECT_EQ(CurrentAccessLevel.load(), 2);
    EXPECT_EQ(Front(), W_AUTHENTICATION);
    EXPECT_NE(Box().find("wait"), std::string::npos) << Box();
    // The attempt made too early is logged as well, with level 0.
    EXPECT_EQ(Records().back().level, 0);
    // Steps exactly the full wait, turned from seconds into milliseconds.
    plat::sim::clock_step_ms(access_code::kFailureWaitSeconds * 1000);
    Login(2, W_RELAYS, "2222");
    EXPECT_EQ(Front(), W_RELAYS);
    EXPECT_EQ(CurrentAccessLevel.load(), 4);
}

TEST_F(LoginTest, EscapeRestoresTheFieldCancelGoesBackAndTheFieldIsMasked) {
    ChangeWindowWithPushTo(W_RELAYS);
    auto* field = Find<PegString>(W_AUTHENTICATION, kCodeField);
    ASSERT_EQ(Focus(), field);
    // The first press turns a blank into '0' and the second turns that into '1'. After PK_RIGHT a
    // single press puts '0' in the next place, which gives "10".
    Key(PK_LNUP);
    Key(PK_LNUP);  // '1' before the cursor
    Key(PK_RIGHT);
    Key(PK_LNUP);
    EXPECT_STREQ(field->DataGet(), "10        ");
    // Only the character being cycled is shown; places not typed stay blank.
    std::string dump = DumpControls(Win[W_AUTHENTICATION]);
    EXPECT_NE(dump.find("text=\"*0        \""), std::string::npos) << dump;
    // ESC drops the edit, restores the ten blanks and moves the focus on to Continue, so one TAB
    // is enough to reach Cancel.
    Key(PK_ESC);
    EXPECT_STREQ(field->DataGet(), "          ");
    EXPECT_EQ(field->ShownText(), "          ");  // an empty field shows no marks
    EXPECT_EQ(Focus(), Find(W_AUTHENTICATION, kContinue));
    Key(PK_TAB);  // Cancel
    Key(PK_CR);
    EXPECT_EQ(Front(), W_HOME);
    // Cancelling is no login attempt and leaves no record.
    EXPECT_TRUE(Records().empty());
}

// The board hands over every key pressed since its last scan at once: each
// key, and the signals it raises, is handled before the next key.
TEST_F(LoginTest, KeysReadTogetherAreHandledOneAfterTheOther) {
    ChangeWindowWithPushTo(W_RELAYS);
    ASSERT_EQ(Front(), W_AUTHENTICATION);
    // "2222" typed by cycling each place up, then ENTER on the field and on Continue.
    std::string keys;
    // On the board 8 cycles the character up, 6 moves right and 3 is ENTER. Three ups from a blank
    // pass '0' and '1' and stop at '2', so "888" and three times "6888" spell 2222.
    for (int place = 0; place < 4; ++place) keys += place ? "6888" : "888";
    keys += "33";
    for (char c : keys) HandleBoardKey(c);
    // All keys are queued before this one dispatch. If the second ENTER were handled before the
    // first had moved the focus to Continue, the login would not go through.
    Dispatch();
    EXPECT_EQ(CurrentAccessLevel.load(), 4);
    EXPECT_EQ(Front(), W_RELAYS);
}

// Changes codes on the access codes window. A row number equals the level of the code it changes,
// and thus also the level given to StoredCodeIs().
class AccessCodesTest : public AccessPanelTest {
protected:
    struct Row {
        WORD present, fresh;
    };
    // Entry 0 is a filler so that rows can be indexed from one: row 3 uses the fields 905 and 903.
    static constexpr Row kRows[4] = {{0, 0}, {916, 913}, {910, 908}, {905, 903}};
    void Open(int level) {
        // Stored before the push, so that the window opens without a login; the assertion below
        // stops the test if the login came up.
        CurrentAccessLevel.store(level);
        ChangeWindowTo(W_HOME);
        ChangeWindowWithPushTo(W_ACCESS_CODES);
        ASSERT_EQ(Front(), W_ACCESS_CODES);
    }
    // Present code (nullptr: not entered), then the new code.
    void Change(int row, const char* present, const char* fresh) {
        if (present) {
            pPresentation->MoveFocusTree(Find(W_ACCESS_CODES, kRows[row].present));
            Enter(present);
            ASSERT_EQ(Focus(), Find(W_ACCESS_CODES, kRows[row].fresh));
        } else {
            pPresentation->MoveFocusTree(Find(W_ACCESS_CODES, kRows[row].fresh));
        }
        Enter(fresh);
    }
    P9_AccessCodes* Screen() { return static_cast<P9_AccessCodes*>(Win[W_ACCESS_CODES]); }
};
// Before C++17 a static constexpr array indexed at run time also needs this definition outside the
// class to link.
constexpr AccessCodesTest::Row AccessCodesTest::kRows[4];

// A new code needs at least four characters that are not blank and at most ten in all: "3 3 3" has
// three and is too short, while "1 2 3 4" has four and is accepted. The rows build on each other,
// since the one that stores 4444 provides the present code for the next.
TEST_F(AccessCodesTest, ChangeOutcomesAndTheirRecords) {
    struct Case {
        int level, row;
        const char* present;
        const char* fresh;
        const char* present_shows;
        const char* new_shows;
        const char* stored;  // the row's code afterwards
        const char* record;  // "" for none
        // On the log's scale: a change made at panel level 3 is logged as 3, one made at level 4
        // as 2, and a refusal as 0.
        int record_level;
    } cases[] = {
        {3, 3, "3333", "12", "3333", "TOO SHORT", "3333", "", 0},
        {3, 3, "3333", "123", "3333", "TOO SHORT", "3333", "", 0},
        // Blanks the field starts with are no characters, wherever they stay.
        {3, 3, "3333", "3 3 3", "3333", "TOO SHORT", "3333", "", 0},
        {3, 3, "3333", " 12 3 ", "3333", "TOO SHORT", "3333", "", 0},
        {3, 3, "3333", "12345678901", "3333", "TOO LONG", "3333", "", 0},
        {3, 3, "3334", "4444", "PRESENT PW", "WRONG", "3333", "L3 refused", 0},
        {3, 3, nullptr, "4444", "PRESENT PW", "WRONG", "3333", "L3 refused", 0},
        {3, 3, " 3333 ", " 4444", " 3333 ", "Success", "4444", "L3 changed", 3},
        {3, 3, "4444", "1 2 3 4", "4444", "Success", "1 2 3 4", "L3 changed", 3},
        {4, 1, "1111", "5555", "1111", "Success", "5555", "L1 changed", 2},
    };
    for (const Case& c : cases) {
        Open(c.level);
        // Counted afresh for each row, because earlier rows have left records in the same log.
        size_t before = Records().size();
        Change(c.row, c.present, c.fresh);
        std::string what = std::string(c.present ? c.present : "(none)") + " -> " + c.fresh;
        EXPECT_STREQ(Text(W_ACCESS_CODES, kRows[c.row].present), c.present_shows) << what;
        EXPECT_STREQ(Text(W_ACCESS_CODES, kRows[c.row].fresh), c.new_shows) << what;
        // Results are shown in the clear, codes masked.
        EXPECT_EQ(Find(W_ACCESS_CODES, kRows[c.row].fresh)->ShownText(), c.new_shows) << what;
        EXPECT_TRUE(StoredCodeIs(c.row, c.stored)) << what;
        std::vector<AccessRecord> r = Records();
        if (!*c.record) {
            // A length error is only shown. Refusals and changes are what reach the log.
            EXPECT_EQ(r.size(), before) << what;
        } else {
            ASSERT_EQ(r.size(), before + 1) << what;
            EXPECT_EQ(r.back().user, c.record);
            EXPECT_EQ(r.back().level, c.record_level);
        }
        // The result stays 5 s and no key is taken meanwhile.
        EXPECT_TRUE(Screen()->Holding());
        // None of these keys may cycle a character, move the focus or start another change while
        // the result is up.
        Key(PK_LNUP);
        Key(PK_TAB);
        Key(PK_CR);
        EXPECT_STREQ(Text(W_ACCESS_CODES, kRows[c.row].fresh), c.new_shows);
        // Fifty ticks make the 5 s, so one tick is 100 ms. Checking after 49 and again after 50
        // pins the end of the pause to the tick.
        Tick(49);
        EXPECT_TRUE(Screen()->Holding());
        Tick(1);
        EXPECT_FALSE(Screen()->Holding());
        EXPECT_STREQ(Text(W_ACCESS_CODES, kRows[c.row].present), "          ");
        EXPECT_STREQ(Text(W_ACCESS_CODES, kRows[c.row].fresh), "          ");
        EXPECT_EQ(LogBytes().find(c.fresh), std::string::npos);
    }
}

// With no present code stored, an empty entry at level 3 does not count as a match and the change
// is refused. Level 5 may set the code without giving a present one.
TEST_F(AccessCodesTest, UnsetCodesNeedTheMasterLevelAndHidingForgetsThePresentCodes) {
    SetCodes("1111", "", "3333");
    Open(3);
    Change(2, "", "6666");
    EXPECT_STREQ(Text(W_ACCESS_CODES, 908), "WRONG");
    EXPECT_EQ(Get("LevelTwoAccessCode"), "");
    // The pause must run out first, since the window takes no keys during it.
    Tick(50);
    CurrentAccessLevel.store(5);
    Change(2, nullptr, "6666");
    EXPECT_STREQ(Text(W_ACCESS_CODES, 908), "Success");
    EXPECT_TRUE(StoredCodeIs(2, "6666"));
    Tick(50);

    // The present code entered, the screen left and opened again: forgotten.
    Open(3);
    pPresentation->MoveFocusTree(Find(W_ACCESS_CODES, 905));
    Enter("3333");
    ChangeWindowTo(W_HOME);
    Open(3);
    EXPECT_STREQ(Text(W_ACCESS_CODES, 905), "          ");
    // The right present code was entered before the window was left, yet the change is refused: it
    // has to be entered again after each opening.
    Change(3, nullptr, "7777");
    EXPECT_STREQ(Text(W_ACCESS_CODES, 903), "WRONG");
    EXPECT_TRUE(StoredCodeIs(3, "3333"));
    // Leaving during the pause ends it.
    ChangeWindowTo(W_HOME);
    EXPECT_FALSE(Screen()->Holding());
    // The screen's timer 2 must go together with the pause, or it could still fire on a hidden
    // window.
    EXPECT_EQ(pMsgQueue->TimerCount(Screen(), 2), -1);
}

// At level 3 the name shows DENIED for the 50 ticks and then the stored name again. At level 5 it
// is saved without trailing blanks, and there is no pause.
TEST_F(AccessCodesTest, UserNameIsShownAndOnlyTheMasterLevelChangesIt) {
    Open(3);
    EXPECT_STREQ(Text(W_ACCESS_CODES, 901), "operator");
    pPresentation->MoveFocusTree(Find(W_ACCESS_CODES, 901));
    Enter("intruder");
    EXPECT_STREQ(Text(W_ACCESS_CODES, 901), "DENIED");
    EXPECT_EQ(Get("UserName"), "operator");
    Tick(50);
    EXPECT_STREQ(Text(W_ACCESS_CODES, 901), "operator");
    CurrentAccessLevel.store(5);
    // Types into the focused field, so this relies on the focus having stayed on 901 after the
    // refusal.
    Enter("chief   ");
    EXPECT_EQ(Get("UserName"), "chief");
    EXPECT_FALSE(Screen()->Holding());
}

TEST_F(AccessCodesTest, TabOrderRunsTopToBottomOverHeadingsAndFields) {
    Open(3);
    std::vector<int> ids;
    // There are eleven stops; the three extra steps show that TAB wraps from 901 to 917 and starts
    // over.
    for (int i = 0; i < 14; ++i) {
        ids.push_back(Focus() ? Focus()->Id() : -1);
        Key(PK_TAB);
    }
    EXPECT_EQ(ids, std::vector<int>({917, 916, 913, 912, 910, 908, 907, 905, 903, 902, 901, 917, 916, 913}));
}

// Opens the pop-up once the base fixture has set the codes and the user name it works with.
class PopUpTest : public AccessPanelTest {
protected:
    void SetUp() override {
        AccessPanelTest::SetUp();
        ChangeWindowWithPushTo(W_ACCESS_POPUP);
    }
};

TEST_F(PopUpTest, ResetsTheLevelOneCodeEnteredTwiceAndNeverShowsAStoredCode) {
    ASSERT_EQ(Front(), W_ACCESS_POPUP);
    EXPECT_STREQ(Text(W_ACCESS_POPUP, 1506), "operator");
    // The first code field has the focus, its cursor shown where to type.
    ASSERT_EQ(Focus(), Find(W_ACCESS_POPUP, 1503));
    std::string listed = DumpControls(Win[W_ACCESS_POPUP]);
    EXPECT_NE(listed.find("id=1503 rect=24,24,103,31 focus=1"), std::string::npos) << listed;
    // Counts the pixels with value 0 inside the rectangle of field 1503. The field holds nothing
    // yet, so what is counted has to come from the cursor or other marks drawn there.
    int ink = 0;
    for (int y = 24; y <= 31; ++y)
        for (int x = 24; x <= 103; ++x) ink += pScreen->GetPixelView(x, y) == 0;
    EXPECT_GT(ink, 3) << "nothing on the LCD to type into";
    std::string dump = DumpControls(Win[W_ACCESS_POPUP]);
    for (int i = 0; i < 3; ++i) {
        std::string stored = Get(access_code::kCodeKeys[i]);
        // Twelve characters of the stored hash are searched for, so that a text cut short on the
        // window is caught too.
        EXPECT_EQ(dump.find(stored.substr(0, 12)), std::string::npos) << dump;
    }
    EXPECT_EQ(dump.find("1111"), std::string::npos);

    struct Case {
        const char* first;
        const char* second;
        const char* status;
        const char* code;  // the level-one code afterwards
    } cases[] = {{"12", "12", "TOO SHORT", "1111"},
                 {"3 3 3", "3 3 3", "TOO SHORT", "1111"},
                 {" 12 3", " 12 3", "TOO SHORT", "1111"},
                 {"12345678901", "12345678901", "TOO LONG", "1111"},
                 {"8642", "8643", "NO MATCH", "1111"},
                 {"8642  ", "  8642", "Success", "8642"}};
    for (const Case& c : cases) {
        // Every row starts at the first code field, wherever the row before left the focus. The
        // last row has to be the successful one, because the checks after the loop follow on from
        // it.
        pPresentation->MoveFocusTree(Find(W_ACCESS_POPUP, 1503));
        Enter(c.first);
        ASSERT_EQ(Focus(), Find(W_ACCESS_POPUP, 1502));
        Enter(c.second);
        EXPECT_STREQ(Text(W_ACCESS_POPUP, 1501), c.status);
        EXPECT_TRUE(StoredCodeIs(1, c.code)) << c.first;
        EXPECT_STREQ(Text(W_ACCESS_POPUP, 1503), "          ");
        EXPECT_STREQ(Text(W_ACCESS_POPUP, 1502), "          ");
    }
    std::vector<AccessRecord> r = Records();
    // Five of the six rows fail and leave no record; only the reset itself is logged.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].user, "code reset");
    EXPECT_EQ(r[0].level, 1);
    EXPECT_EQ(LogBytes().find("8642"), std::string::npos);
    // After the success the focus is on 1505, where ENTER closes the pop-up and leaves Home alone
    // on the stack.
    EXPECT_EQ(Focus(), Find(W_ACCESS_POPUP, 1505));
    Key(PK_CR);
    EXPECT_EQ(Front(), W_HOME);
    EXPECT_EQ(Stack(), std::vector<int>({W_HOME}));
}

}  // namespace
