// The time-proportional and feed-after-relay screens driven by the board's
// keypad while their controls run: the edited setting changes what the
// relay does.
#include <string>

#include "tests/panel/setup/board_fixture.h"

namespace {

class ModeScreensOnBoardTest : public SetupOnBoardTest {
protected:
    void Configure() override {
        // Relay 1 on 100 s and off 100 s; relay 3 feeds after it.
        Relay(1, "M");
        Set("FeedPctTimes", "M1%ofPeriod", "50");
        Set("FeedPctTimes", "M1TimePeriod", "200");
        Relay(3, "K", "R1");
        Set("FeedAfterRelays", "K3PctTime", "50");
        // Relay 2 proportional over the band of sensor 2 above its set point.
        Relay(2, "C", "S2");
        Set("TimeProportionals", "C2Setpoint", "1000");
        Set("TimeProportionals", "C2SamplePeriod", "10");
        Set("TimeProportionals", "C2PropBand", "100");
        Set("TimeProportionals", "C2CtlDir", "L");
        SetSensor(1, 1050);
    }
    // The list's button of the relay, then ENTER.
    void OpenFromTheList(int relay, Windows_e window) {
        ChangeWindowWithPushTo(W_SETPOINTS);
        Dispatch();
        Press(std::string(relay - 1, '9'));
        ASSERT_EQ(FocusText(), "(R" + std::to_string(relay) + ") Setpts");
        Press("3");
        ASSERT_EQ(Front(), window);
    }
    std::string Saved(const char* line) {
        WaitForFlush();
        std::string text = file("acf.ini");
        return text.find(std::string(line) + "\r\n") != std::string::npos ? line : text;
    }
};

TEST_F(ModeScreensOnBoardTest, ASetPointTypedOnTheTimeProportionalScreenTurnsTheRelayOff) {
    ScanFor(2);
    ASSERT_TRUE(Coil(1)) << "50 over the set point: on for half the period";
    OpenFromTheList(2, W_MODE_TIMEPROP);
    Press("99");  // the set point caption, then its field
    ASSERT_EQ(FocusText(), "    1000");
    Press("66666" "8" "3");  // the second 0 becomes a 1, ENTER
    EXPECT_EQ(Get("TimeProportionals", "C2Setpoint"), "1100");
    // The control re-reads and starts a period with nothing to do.
    ScanFor(2);
    EXPECT_FALSE(Coil(1));
    EXPECT_EQ(OnSeconds(1, 1200), 0);
    EXPECT_EQ(Saved("C2Setpoint=1100"), "C2Setpoint=1100");
}

TEST_F(ModeScreensOnBoardTest, APercentageTypedOnTheFlowFeedScreenChangesTheFeedAfterEachSourcePeriod) {
    Run(200);
    int before = OnSeconds(2, 400);  // two periods of the source
    EXPECT_NEAR(before, 100, 4);
    OpenFromTheList(3, W_MODE_FLOW);
    Press("999");  // output and hand time limits, then the percentage
    ASSERT_EQ(FocusText(), "  50");
    Press("66" "8888" "3");  // the 5 becomes a 9, ENTER
    EXPECT_EQ(Get("FeedAfterRelays", "K3PctTime"), "90");
    Run(200);
    EXPECT_NEAR(OnSeconds(2, 400), 180, 4);
    EXPECT_EQ(Saved("K3PctTime=90"), "K3PctTime=90");
}

}  // namespace
