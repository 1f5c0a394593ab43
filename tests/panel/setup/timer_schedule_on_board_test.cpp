// A biocide relay's daily schedule running on the simulated board while its
// event on-time is changed with the keypad: the next event runs for the new
// time, and the value reaches both configuration files.
#include <string>

#include "tests/control/schedule_fixture.h"
#include "tests/panel/setup/board_fixture.h"

namespace {

class TimerScheduleOnBoardTest : public WallClock<SetupOnBoardTest> {
protected:
    void Configure() override {
        SetClock(Local(2026, 6, 9, 8, 0));  // a Tuesday
        Relay(1, "R");
        Set("BioTimers", "R1AAA", "y,8,30,A,600");
        Set("BioTimers", "R1ABA", "y,9,0,A,300");
    }
    std::string Label() {
        for (PegThing* c = Win[W_TIMER_SCHEDULE]->First(); c; c = c->Next())
            if (c->Id() == 3012) return c->DataGet();
        return "(none)";
    }
    // On to the next whole minute, so that 10 s steps fall on the events.
    static void ToWholeMinute() { plat::sim::clock_step_ms(static_cast<uint64_t>(60 - Now().tm_sec) * 1000); }
};

TEST_F(TimerScheduleOnBoardTest, AnOnTimeTypedOnThePanelTimesTheNextEvent) {
    EXPECT_EQ(Switches(0, 50 * 60, 10), "+2.08:30:00 -2.08:40:00 ");

    ChangeWindowWithPushTo(W_SETPOINTS);
    Dispatch();
    Press("3");  // relay 1 runs R
    ASSERT_EQ(Front(), W_TIMER_MODE);
    ASSERT_EQ(FocusText(), "Output On Time Setup");
    Press("3");
    ASSERT_EQ(Front(), W_TIMER_SCHEDULE);
    EXPECT_EQ(Label(), "A");
    EXPECT_EQ(FocusText(), "  10");
    Press("99");  // to the seconds field, then NEXT
    EXPECT_EQ(Label(), "B");
    Press("7");  // back to the minutes field, "   5"
    ASSERT_EQ(FocusText(), "   5");
    Press("66" "88" "6" "222" "3");  // "  12", ENTER
    EXPECT_EQ(Get("BioTimers", "R1ABA"), "y,9,0,A,720");
    EXPECT_EQ(Get("BioTimers", "R1AAA"), "y,8,30,A,600");

    ToWholeMinute();
    EXPECT_EQ(Switches(0, 30 * 60, 10), "+2.09:00:00 -2.09:12:00 ");
    WaitForFlush();
    ASSERT_FALSE(Acf.busy());
    for (const char* f : {"acf.ini", "bacf.ini"}) {
        std::string text = file(f);
        EXPECT_NE(text.find("R1ABA=y,9,0,A,720\r\n"), std::string::npos) << f;
        EXPECT_NE(text.find("R1AAA=y,8,30,A,600\r\n"), std::string::npos) << f;
    }
}

}  // namespace
