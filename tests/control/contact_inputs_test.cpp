// Level switches and generic digital inputs: the configured low or active
// state of the contact, the board-present rule, and the time since change.
#include "control/contact_inputs.h"
#include "tests/control/control_fixture.h"

namespace {

class ContactInputsTest : public ControlTest {
protected:
    static uint8_t Low(int n) { return SV.alarms.byte[AlarmByteOf(kAlarmLevelSwitchLow1, n)]; }
    static uint8_t Active(int n) { return SV.alarms.byte[AlarmByteOf(kAlarmGenericInput1, n)]; }
};

TEST_F(ContactInputsTest, LevelSwitchesReadTheirLowState) {
    Set("Hardware", "Digital_IN_Brd_present", "yes");
    Set("LevelSwitchs", "LS1Src", "4");
    Set("LevelSwitchs", "LS1LowWhen", "Closed");
    Set("LevelSwitchs", "LS2Src", "5");
    Set("LevelSwitchs", "LS2LowWhen", "closed");  // not exactly "Closed": low when open
    Set("LevelSwitchs", "LS2Name", "Acid tank");
    LevelSwitch.Init();
    EXPECT_EQ(LevelSwitch.configured, 2);
    EXPECT_EQ(LevelSwitch.sw[1].name, "Acid tank");
    for (bool closed : {true, false}) {
        SetInput(3, closed);
        SetInput(4, closed);
        LevelSwitch.Update();
        EXPECT_EQ(Low(1), closed ? 1 : 0);
        EXPECT_EQ(Low(2), closed ? 0 : 1);
        EXPECT_EQ(Low(3), 0);
    }
    // A failed read leaves the byte as it was.
    sim().AddFault({plat::sim::FaultKind::Status, kCiReadDigitalInput, -1, 0, 2});
    SetInput(3, true);
    Quiet([] { LevelSwitch.Update(); });
    sim().ClearFaults();
    EXPECT_EQ(Low(1), 0);
}

TEST_F(ContactInputsTest, WithoutTheBoardSwitchesWaitForTheChangeByte) {
    Set("Hardware", "Digital_IN_Brd_present", "no");
    Set("LevelSwitchs", "LS1Src", "1");
    Set("LevelSwitchs", "LS1LowWhen", "Closed");
    LevelSwitch.Init();
    SetInput(0, true);
    LevelSwitch.Update();
    EXPECT_EQ(Low(1), 0);
    gFlags.SetAllChanged();
    LevelSwitch.Update();
    EXPECT_EQ(Low(1), 1);
}

TEST_F(ContactInputsTest, GenericInputsActiveStateAndTimeSinceChange) {
    struct Row {
        const char* when;
        int closedActive, openActive;
    };
    const Row rows[] = {{"Closed", 1, 0}, {"Open", 0, 1}, {"Never", 0, 0}, {"", 0, 1}};
    for (int i = 0; i < 4; ++i) {
        std::string n = std::to_string(i + 1);
        Set("GenericInputs", ("GI" + n + "Src").c_str(), std::to_string(i + 6).c_str());
        Set("GenericInputs", ("GI" + n + "ActiveWhen").c_str(), rows[i].when);
    }
    GenericInput.Init();
    for (bool closed : {true, false}) {
        for (int i = 0; i < 4; ++i) SetInput(i + 5, closed);
        GenericInput.Update();
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(rows[i].when);
            EXPECT_EQ(Active(i + 1), closed ? rows[i].closedActive : rows[i].openActive);
            EXPECT_EQ(SV.digitalInput[i + 5], closed ? 1 : 0);
        }
    }
    // Seconds since the last change, kept also for a never-active input.
    plat::sim::clock_step_ms(7000);
    GenericInput.Update();
    EXPECT_EQ(DD.inputChangeSecs[7], 7);
    // Re-reading the configuration of an input in use does not restart it.
    gFlags.SetAllChanged();
    plat::sim::clock_step_ms(3000);
    GenericInput.Update();
    EXPECT_EQ(DD.inputChangeSecs[7], 10);
    SetInput(7, true);
    GenericInput.Update();
    EXPECT_EQ(DD.inputChangeSecs[7], 0);
    // An input configured later starts at 0.
    Change("GenericInputs", "GI5Src", "1");
    plat::sim::clock_step_ms(2000);
    SetInput(0, false);
    GenericInput.Update();
    EXPECT_EQ(DD.inputChangeSecs[0], 0);
}

}  // namespace
