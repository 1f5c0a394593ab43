// The alarms screen and the output summary.
#include <gtest/gtest.h>

#include <cmath>

#include "panel/alarms_screen.h"
#include "panel/output_summary.h"
#include "tests/panel/status_fixture.h"

namespace {
// Compares whole lines, so the id, rectangle and text must all agree; part of a line is not found.
bool Has(const std::vector<std::string>& layout, const std::string& line) {
    return std::find(layout.begin(), layout.end(), line) != layout.end();
}
}  // namespace

using AlarmsScreenTest = StatusScreenTest;

// The box from row 14 to 62 holds five lines. The sixth brings in the scroll bar, and the box
// gives up its right edge for it, going from 127 to 117, the column where the bar starts.
TEST_F(AlarmsScreenTest, ScrollBarOnlyWhenTheListIsLongerThanTheBox) {
    Open(W_ALARMS);
    std::vector<std::string> layout = Layout();
    EXPECT_TRUE(Has(layout, "id=801 rect=0,14,127,62 text=\"No Alarms\"")) << DumpControls(Win[W_ALARMS]);
    EXPECT_EQ(Text(802), "(none)");

    AlarmManager.SetPanelAlarmText(AlarmLines(5).c_str());
    Refresh();
    EXPECT_EQ(Text(802), "(none)");
    EXPECT_EQ(FindIn(Win[W_ALARMS], 801)->mReal, PegRect(0, 14, 127, 62));

    AlarmManager.SetPanelAlarmText(AlarmLines(6).c_str());
    Refresh();
    layout = Layout();
    EXPECT_TRUE(Has(layout, "id=802 rect=117,14,127,62 text=\"\"")) << DumpControls(Win[W_ALARMS]);
    EXPECT_EQ(FindIn(Win[W_ALARMS], 801)->mReal, PegRect(0, 14, 117, 62));
    EXPECT_EQ(Front(), W_ALARMS);
}

// Showing the list also strips the final return from the text the manager holds. A second refresh
// must change nothing more, and a text that is only a return counts as no alarms.
TEST_F(AlarmsScreenTest, TrailingReturnLeavesTheManagersTextOnce) {
    AlarmManager.SetPanelAlarmText(AlarmLines(2).c_str());
    Open(W_ALARMS);
    EXPECT_EQ(Text(801), "S1 High Alarm 000\rS1 High Alarm 001");
    EXPECT_STREQ(AlarmManager.PanelAlarmText().c_str(), "S1 High Alarm 000\rS1 High Alarm 001");
    Refresh();
    EXPECT_STREQ(AlarmManager.PanelAlarmText().c_str(), "S1 High Alarm 000\rS1 High Alarm 001");
    AlarmManager.SetPanelAlarmText("\r");
    Refresh();
    EXPECT_EQ(Text(801), "No Alarms");
}

// A hidden window keeps the text it last showed, and opening it brings the list up to date.
TEST_F(AlarmsScreenTest, RefreshesOnlyWhileShownAndKeepsLongListsWhole) {
    Open(W_ALARMS);
    Open(W_MAIN);
    AlarmManager.SetPanelAlarmText(AlarmLines(1).c_str());
    Refresh();
    EXPECT_EQ(FindIn(Win[W_ALARMS], 801)->ShownText(), "No Alarms");
    Open(W_ALARMS);
    EXPECT_EQ(Text(801), "S1 High Alarm 000");

    // Far more than a thousand characters: every line stays reachable.
    AlarmManager.SetPanelAlarmText(AlarmLines(120).c_str());
    Refresh();
    auto* box = static_cast<PegTextBox*>(FindIn(Win[W_ALARMS], 801));
    ASSERT_TRUE(box->HasFocus());
    // 200 presses are more than the 120 lines need, so the scrolling must stop by itself. With
    // five lines visible the last possible top line is 115.
    for (int i = 0; i < 200; ++i) Key(PK_LNDN);
    std::vector<std::string> lines = box->Lines();
    ASSERT_EQ(lines.size(), 120u);
    EXPECT_EQ(lines.back(), "S1 High Alarm 119");
    EXPECT_EQ(box->GetTopLine(), 120 - 5);
    Refresh();
    EXPECT_EQ(box->GetTopLine(), 120 - 5) << "an unchanged list keeps its place";
}

// Starts with all four output boards present and one named input of each kind, so that a test only
// has to choose the source of an output.
class OutputSummaryTest : public StatusScreenTest {
protected:
    void SetUp() override {
        StatusScreenTest::SetUp();
        HW.hwFlags = kHw420Out1 | kHw420Out2 | kHw420Out3 | kHw420Out4;
        Set("Sensors", "S1Name", "Tower");
        Set("Generics", "G5Name", "Flow");
        Set("Levels", "AL2Name", "Tank");
        Set("FlowMeters", "AFM3Name", "Makeup");
    }
    void Source(int m, const char* src) {
        char key[] = "4-20_Out0_Type";
        // Position 8 is the digit after "Out", so output 2 gives "4-20_Out2_Type". Only one digit
        // fits, which limits m to 0 to 9.
        key[8] = static_cast<char>('0' + m);
        Set("Output 4-20mA", key, src);
    }
};

// The outputs count from zero and the relays from one, so output[2] is Relay3. Its 3725 seconds
// are one hour, two minutes and five seconds, shown as 01:02:05. Relay ids run downwards: the
// status of Relay3 is 336 and that of Relay8, five further, is 331.
TEST_F(OutputSummaryTest, RelayBlocksShowNameLabelAndStatus) {
    Set("Relays", "R3Name", "Bleed");
    SV.output[2].on = 1;
    SV.output[2].status = 2;
    SV.output[2].secsShown = 3725;
    SV.output[7].status = 5;
    Open(W_OUTPUT_SUMMARY);
    EXPECT_EQ(Text(306), "Bleed");
    EXPECT_EQ(FindIn(Win[W_OUTPUT_SUMMARY], 306)->mReal, PegRect(-1, 55, 126, 62));
    EXPECT_EQ(Text(342), "Relay3");
    EXPECT_EQ(Text(336), "01:02:05 On");
    EXPECT_EQ(Text(308), "");
    EXPECT_EQ(FindIn(Win[W_OUTPUT_SUMMARY], 308)->mReal, PegRect(-1, 15, 110, 22));
    EXPECT_EQ(Text(331), "OFF Hand");
    EXPECT_EQ(Text(349), "OFF ");
    SV.output[2].on = 0;
    // A status with no text of its own leaves the field empty.
    SV.output[2].status = 55;
    Refresh();
    EXPECT_EQ(Text(336), "");
}

// The first letter of the source selects the kind of input and the digit its number. T1 takes the
// name of sensor 1 and adds "(Temp)", while G, L and F inputs are shown with an A, as in F3 and
// "(A3)". A source without a stored name, such as S9, keeps its suffix after an empty name.
TEST_F(OutputSummaryTest, OutputNamesBySourceAndCurrents) {
    struct Case {
        const char* source;
        const char* name;
    } cases[] = {
        {"S1", "Tower (S1)"}, {"T1", "Tower (Temp) (S1)"}, {"G5", "Flow (A5)"}, {"L2", "Tank (A2)"},
        {"F3", "Makeup (A3)"}, {"N", "Not Used:"},       {"", "Not Used:"},   {"S", " (S)"},
        {"S9", " (S9)"},
    };
    for (const Case& c : cases) {
        Source(2, c.source);
        // The window is left and opened again so that it takes up the new source.
        Open(W_MAIN);
        Open(W_OUTPUT_SUMMARY);
        EXPECT_EQ(Text(354), c.name) << c.source;
    }
    struct Current {
        float mA;
        const char* text;
    } currents[] = {{12.0f, "12.00"}, {4.004f, "4.00"}, {kValueInvalid, "Err"}, {kValueNotAvailable, "Err"},
                    {kValueOverRange, "Err"}, {std::nanf(""), "Err"}, {1.0e12f, "999999995904.00"}};
    for (const Current& c : currents) {
        DD.out420[3].current = c.mA;
        Refresh();
        EXPECT_EQ(Text(309), c.text) << c.mA;
    }
}

// Outputs 2 and 4 have no board. Their names give way to the marker and their currents 311 and 309
// are removed, but the heading "Output 2" stays. The source set for output 2 makes no difference.
TEST_F(OutputSummaryTest, AbsentBoardsShowNotInstalled) {
    HW.hwFlags = kHw420Out1 | kHw420Out3;
    Source(2, "S1");
    Open(W_OUTPUT_SUMMARY);
    EXPECT_EQ(Text(354), "Not Installed:");
    EXPECT_EQ(Text(352), "Not Installed:");
    EXPECT_EQ(Text(311), "(none)");
    EXPECT_EQ(Text(309), "(none)");
    EXPECT_EQ(Text(312), "0.00");
    EXPECT_EQ(Text(315), "Output 2");
    EXPECT_NE(Text(351), "(none)");
    // A configuration change while shown keeps the absent output marked.
    ConfigChanged();
    Refresh();
    EXPECT_EQ(Text(354), "Not Installed:");
}


// Marker 351 goes only when no board is present at all; with two of the four missing it is still
// there.
TEST_F(OutputSummaryTest, NoBoardRemovesTheLowerMarkerOnly) {
    HW.hwFlags = 0;
    Open(W_OUTPUT_SUMMARY);
    for (WORD id : {355, 354, 353, 352}) EXPECT_EQ(Text(id), "Not Installed:") << id;
    EXPECT_EQ(Text(351), "(none)");
    EXPECT_EQ(Text(316), "Output 1");
    bool heading = false;
    // The heading is looked up by its text among the window's direct children. Children without
    // text are passed over.
    for (PegThing* c = Win[W_OUTPUT_SUMMARY]->First(); c; c = c->Next())
        heading |= c->DataGet() && std::string(c->DataGet()) == "4-20mA Outputs";
    EXPECT_TRUE(heading);
}

// Fourteen stops, with 356 repeated at the end to check the wrap. Each focused control must lie
// wholly within rows 11 to 63, which the window can only manage by scrolling along.
TEST_F(OutputSummaryTest, FocusWalksTopToBottomAndTheWindowScrollsWithIt) {
    Open(W_OUTPUT_SUMMARY);
    const WORD order[] = {356, 350, 348, 342, 341, 340, 339, 338, 337, 351, 316, 315, 314, 313, 356};
    PegThing* focus = pPresentation->GetInputThing();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->Id(), order[0]);
    for (size_t i = 1; i < sizeof order / sizeof order[0]; ++i) {
        Key(PK_TAB);
        focus = pPresentation->GetInputThing();
        ASSERT_NE(focus, nullptr);
        EXPECT_EQ(focus->Id(), order[i]) << i;
        EXPECT_GE(focus->mReal.wTop, 11) << focus->Id();
        EXPECT_LE(focus->mReal.wBottom, 63) << focus->Id();
        EXPECT_EQ(Front(), W_OUTPUT_SUMMARY);
    }
    // ENTER on a marker does nothing.
    std::string before = DumpControls(Win[W_OUTPUT_SUMMARY]);
    Key(PK_CR);
    EXPECT_EQ(Front(), W_OUTPUT_SUMMARY);
    EXPECT_EQ(DumpControls(Win[W_OUTPUT_SUMMARY]), before);
}

// Names of 40 characters are kept whole, and the suffix for the source is added after them, not
// cut off. The relay's label 350 is unaffected.
TEST_F(OutputSummaryTest, FortyCharacterNames) {
    const std::string name(40, 'W');
    Set("Relays", "R1Name", name.c_str());
    Set("Sensors", "S1Name", name.c_str());
    Source(1, "T1");
    Open(W_OUTPUT_SUMMARY);
    EXPECT_EQ(Text(308), name);
    EXPECT_EQ(Text(355), name + " (Temp) (S1)");
    EXPECT_EQ(Text(350), "Relay1");
}
