// The calibration menu: row names from the configuration, focus order, the
// wizard each row opens, and the row remembered for the next show.
#include <string>
#include <vector>

#include "control/sensor.h"
#include "tests/panel/setup/setup_fixture.h"

namespace {

const WORD kRowIds[16] = {532, 531, 530, 529, 528, 527, 518, 517, 526, 525, 524, 523, 522, 521, 520, 519};

class CalMenuTest : public SetupPanelTest {
protected:
    void SetUp() override {
        SetupPanelTest::SetUp();
        for (int n = 1; n <= 4; ++n) Set("Sensors", KeyOf("SXType", n), "N");
        for (int i = 1; i <= 8; ++i) Set("4-20mA inputs", "AI" + std::to_string(i) + "Type", "N");
    }
    void TearDown() override {
        for (CSensor*& s : Sensor) {
            delete s;
            s = nullptr;
        }
        SetupPanelTest::TearDown();
    }
    std::string Row(int r) { return Text(W_CALIBRATION, kRowIds[r]); }
};

TEST_F(CalMenuTest, RowsAreNamedFromTheConfigurationOnEveryShow) {
    Set("Sensors", "S1Name", "Tower");
    Set("Sensors", "S3Name", "Boiler");
    // Input 1 a level, 2 a generic input, 3 a flow meter, 4 a level that
    // no level names as its source, the rest not used.
    Set("4-20mA inputs", "AI1Type", "L");
    Set("Levels", "AL3Src", "1");
    Set("Levels", "AL3Name", "Acid tank");
    Set("4-20mA inputs", "AI2Type", "G");
    Set("Generics", "G5Src", "2");
    Set("Generics", "G5Name", "Turbidity");
    Set("4-20mA inputs", "AI3Type", "F");
    Set("FlowMeters", "AFM2Src", "3");
    Set("FlowMeters", "AFM2Name", "Makeup");
    Set("4-20mA inputs", "AI4Type", "L");
    Open(W_CALIBRATION);
    const std::vector<std::string> want = {"Tower", "Tower", "", "", "Boiler", "Boiler", "", "",
                                           "Acid tank", "Turbidity", "Makeup", "", "Not Used", "Not Used",
                                           "Not Used", "Not Used"};
    for (int r = 0; r < 16; ++r) EXPECT_EQ(Row(r), want[r]) << r;
    EXPECT_TRUE(Showing(W_CALIBRATION, "S1 SensorCal"));
    EXPECT_TRUE(Showing(W_CALIBRATION, "S1 TempCal"));

    // The timer alone changes nothing; a show rebuilds.
    Set("Sensors", "S1Name", "Basin");
    Tick(24);
    EXPECT_EQ(Row(0), "Tower");
    Key(PK_ESC);
    Open(W_CALIBRATION);
    EXPECT_EQ(Row(0), "Basin");
    EXPECT_EQ(Row(1), "Basin");
    // An edit elsewhere shows within a period while the menu is in front.
    SetElsewhere("Sensors", "S2Name", "Side stream");
    Tick(24);
    EXPECT_EQ(Row(2), "Side stream");
}

TEST_F(CalMenuTest, FocusRunsDownTheChannelsThenTheInputs) {
    Open(W_CALIBRATION);
    EXPECT_EQ(Focus(), Find(W_CALIBRATION, kRowIds[0]));
    std::vector<std::string> walk = TabWalk();
    std::vector<std::string> want;
    for (WORD id : kRowIds) want.push_back("#" + std::to_string(id));
    EXPECT_EQ(walk, want);
    // Down every row and back up: the row with the focus and a screen full
    // of whole rows around it show, whatever row has the focus.
    for (int step = 0; step < 30; ++step) {
        Key(PK_TAB, step < 15 ? 0 : KS_BACKTAB);
        PegThing* focus = Focus();
        ASSERT_NE(focus, nullptr);
        int client_top = Win[W_CALIBRATION]->mClient.wTop;
        EXPECT_GE(focus->mReal.wTop, client_top) << step;
        EXPECT_LE(focus->mReal.wBottom, 63) << step;
        int whole = 0;
        for (WORD id : kRowIds) {
            PegRect r = Find(W_CALIBRATION, id)->mReal;
            whole += r.wTop >= client_top && r.wBottom <= 63;
        }
        EXPECT_GE(whole, 4) << "focus on row " << focus->Id();
    }
}

TEST_F(CalMenuTest, EachRowOpensItsWizardAndIsRememberedForTheReturn) {
    // Sensor rows by the channel's configured type; an object must exist.
    Set("Sensors", "S1Type", "C");
    Set("Sensors", "S2Type", "E");
    Set("Sensors", "S3Type", "P");
    Set("Sensors", "S4Type", "O");
    for (int ch = 0; ch < 4; ++ch) Sensor[ch] = new CSensor(ch, kSensorCCond);
    const struct {
        int row;
        int sensor;
        int window;
    } rows[] = {
        {0, 0, W_COND_CAL},  {1, 0, W_TEMP_CAL}, {2, 1, W_COND_CAL}, {3, 1, W_TEMP_CAL},
        {4, 2, W_PHORP_CAL}, {5, 2, W_TEMP_CAL}, {6, 3, W_PHORP_CAL}, {7, 3, W_TEMP_CAL},
        {8, 4, W_420_CAL},   {12, 8, W_420_CAL}, {15, 11, W_420_CAL},
    };
    for (const auto& r : rows) {
        Open(W_CALIBRATION);
        PegSensor = -1;
        FocusOn(W_CALIBRATION, kRowIds[r.row]);
        Key(PK_CR);
        EXPECT_EQ(PegSensor, r.sensor) << r.row;
        EXPECT_EQ(Front(), r.window) << r.row;
        ChangeToPreviousWindow();
        Dispatch();
        EXPECT_EQ(Front(), W_CALIBRATION);
        EXPECT_EQ(Focus(), Find(W_CALIBRATION, kRowIds[r.row])) << r.row;
        Key(PK_ESC);
    }

    // No object, or a type without a sensor wizard: the menu stays.
    Set("Sensors", "S2Type", "N");
    delete Sensor[0];
    Sensor[0] = nullptr;
    for (int row : {0, 2}) {
        Open(W_CALIBRATION);
        FocusOn(W_CALIBRATION, kRowIds[row]);
        Key(PK_CR);
        EXPECT_EQ(Front(), W_CALIBRATION) << row;
        EXPECT_EQ(PegSensor, row / 2);
        Key(PK_ESC);
    }

    // Below level 4 the login screen comes first.
    CurrentAccessLevel.store(3);
    Open(W_CALIBRATION);
    EXPECT_EQ(Front(), W_AUTHENTICATION);
}

}  // namespace
