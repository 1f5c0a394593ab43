// The setup screens with the control side on the simulated board, keys
// pressed on the board's keypad: a set point typed on the panel reaches both
// configuration files and the running control, and HAND on the relay
// control screen switches the relay on the board.
#include <string>

#include "control/ctl_requests.h"
#include "tests/panel/setup/board_fixture.h"

namespace {

TEST_F(SetupOnBoardTest, SetPointTypedOnThePanelReachesTheFilesAndTheControl) {
    SetSensor(0, 1600.0f);
    ScanFor(2);
    ASSERT_TRUE(Coil(0)) << "above the set point of 1500 the bleed runs";

    ChangeWindowWithPushTo(W_SETPOINTS);  // the main menu's entry
    Dispatch();
    ASSERT_EQ(FocusText(), "(R1) Setpts");
    Press("3");  // ENTER: relay 1 runs A
    ASSERT_EQ(Front(), W_MODE_ONOFF);
    Press("99");  // to the set point field, "    1500", cursor after its first character
    ASSERT_EQ(FocusText(), "    1500");
    Press("66666" "88" "3");  // the 5 becomes a 7, ENTER
    Press("99" "666666" "222" "3");  // dead band "      50": the 5 becomes a 2
    EXPECT_EQ(Get("OnOffSetpoints", "A1SetPoint"), "1700");
    EXPECT_EQ(Get("OnOffSetpoints", "A1DeadBand"), "20");

    // The control re-reads: 1600 is now below 1700 - 20, the bleed stops.
    ScanFor(2);
    EXPECT_FALSE(Coil(0));
    WaitForFlush();
    ASSERT_FALSE(Acf.busy());
    for (const char* f : {"acf.ini", "bacf.ini"}) {
        std::string text = file(f);
        EXPECT_NE(text.find("A1SetPoint=1700\r\n"), std::string::npos) << f;
        EXPECT_NE(text.find("A1DeadBand=20\r\n"), std::string::npos) << f;
    }

    // An edit of the store from outside shows on the open screen within a
    // period.
    EXPECT_EQ(ControlRequest("set [OnOffSetpoints] A1SetPoint=1650"), "ok");
    Period();
    EXPECT_NE(DumpControls(Win[W_MODE_ONOFF]).find("text=\"    1650\""), std::string::npos)
        << DumpControls(Win[W_MODE_ONOFF]);

    // Back to the list on the relay title, the focus on relay 1's button.
    Press("7777");
    ASSERT_EQ(FocusText(), "R1 Set");
    Press("1");
    EXPECT_EQ(Front(), W_SETPOINTS);
    EXPECT_EQ(FocusText(), "(R1) Setpts");
}

TEST_F(SetupOnBoardTest, HandOnRelayTwoSwitchesItsRelay) {
    ASSERT_FALSE(Coil(1));
    Press("-");  // F3: relay control
    ASSERT_EQ(Front(), W_RELAYS);
    Press("999" "3");  // relay 2's HAND, ENTER
    ScanFor(1);
    EXPECT_TRUE(Coil(1));
    EXPECT_EQ(Rec(1).status, 5);
    Period();
    EXPECT_NE(DumpControls(Win[W_RELAYS]).find("Hand\""), std::string::npos) << DumpControls(Win[W_RELAYS]);
    // AUTO hands it back to its control (relay 2 is not used: off).
    Press("99" "3");
    ScanFor(1);
    EXPECT_FALSE(Coil(1));
    EXPECT_EQ(Rec(1).mode, 2);
}

TEST_F(SetupOnBoardTest, FeedShareTypedOnThePanelRetimesTheRunningFeed) {
    for (const char* set : {"set [FeedPctTimes] M1TimePeriod=3600", "set [FeedPctTimes] M1%ofPeriod=25",
                            "set [Relays] R1Type=M"})
        ASSERT_EQ(ControlRequest(set), "ok") << set;
    ScanFor(2);
    ASSERT_TRUE(Coil(0)) << "a period starts with its on phase";

    ChangeWindowWithPushTo(W_SETPOINTS);
    Dispatch();
    Press("3");  // relay 1 runs M
    ASSERT_EQ(Front(), W_MODE_MISC1);
    Press("999999");  // title, hand limit caption and field, period caption and field, share caption
    ASSERT_EQ(FocusText(), "  25");
    Press("66" "888" "6" "22222" "3");  // "  25" becomes "  50", ENTER
    EXPECT_EQ(Get("FeedPctTimes", "M1%ofPeriod"), "50");
    EXPECT_EQ(Get("FeedPctTimes", "M1TimePeriod"), "3600");

    // Half an hour on now, where a quarter would have ended after 900 s.
    ScanFor(1000);
    EXPECT_TRUE(Coil(0));
    ScanFor(900);
    EXPECT_FALSE(Coil(0));
}

}  // namespace
