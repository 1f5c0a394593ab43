// The mass balance screen: one layout, the product level and accumulator set
// point of the shown relay, and the accumulator's liquid unit.
#include <string>
#include <vector>

#include "tests/panel/setup/setup_fixture.h"

namespace {

class MassBalanceScreenTest : public SetupPanelTest {
protected:
    void SetUp() override {
        SetupPanelTest::SetUp();
        Set("Relays", "R5Type", "X");
        Set("Relays", "R5Name", "Inhibitor");
        Set("Relays", "R5OutputTimeLimit", "60");
        Set("MassBalances", "X5ProductLevel", "80");
        Set("MassBalances", "X5AccuSetpoint", "12.5");
        Set("MassBalances", "X4ProductLevel", "1");
    }
    void OpenRelay(int relay) {
        PegRelay = relay - 1;
        Open(W_MODE_MB);
    }
    std::string Field(WORD id) { return Text(W_MODE_MB, id); }
};

TEST_F(MassBalanceScreenTest, ValuesPaddedFocusOrderAndEnterStoresTheRelaysKeys) {
    OpenRelay(5);
    EXPECT_EQ(Field(764), "Inhibitor");
    EXPECT_EQ(Field(763), "R5 Set");
    EXPECT_EQ(Field(755), " 80");
    EXPECT_EQ(Field(752), "   12.5");
    EXPECT_EQ(Field(761), "   60");
    EXPECT_EQ(Field(758), "     ");  // missing: blanks
    EXPECT_EQ(Field(754), "ppm");
    for (const char* t : {"Output Time Limit", "Hand Time Limit", "Product Level", "Accumulator Setpoint"})
        EXPECT_TRUE(Showing(W_MODE_MB, t)) << t;
    // No caption is a stop: TAB from the accumulator goes to the title.
    EXPECT_EQ(TabWalk(), std::vector<std::string>({"#763", "#761", "#758", "#755", "#752"}));

    struct Case {
        WORD field;
        std::string typed, section, key, stored;
    } cases[] = {
        {755, " 12345 ", "MassBalances", "X5ProductLevel", "12345"},  // longer than its field
        {752, "-3", "MassBalances", "X5AccuSetpoint", "-3"},
        {758, "5", "Relays", "R5HandTimeLimit", "5"},
        {761, "", "Relays", "R5OutputTimeLimit", ""},
    };
    for (const Case& c : cases) {
        FocusOn(W_MODE_MB, c.field);
        Enter(c.typed);
        EXPECT_EQ(Get(c.section, c.key), c.stored) << c.key;
    }
    Period();
    EXPECT_EQ(Field(755), "12345");  // shown whole: padding never cuts
    EXPECT_EQ(Field(761), "     ");
    EXPECT_EQ(Get("MassBalances", "X4ProductLevel"), "1");
    EXPECT_FALSE(Has("MassBalances", "X4AccuSetpoint"));
    // TAB leaves a field without storing it.
    FocusOn(W_MODE_MB, 752);
    Key(PK_LNUP);
    Key(PK_TAB);
    EXPECT_EQ(Get("MassBalances", "X5AccuSetpoint"), "-3");
    Flush();
    EXPECT_NE(testsupport::read_file(dir_ + "/acf.ini").find("X5ProductLevel=12345\r\n"), std::string::npos);
}

TEST_F(MassBalanceScreenTest, AccumulatorUnitFollowsTheLiquidUnit) {
    struct Case {
        const char* setting;
        const char* shown;
    } cases[] = {{"L", "l"}, {"G", "gal"}, {"g", "m3"}, {"", "m3"}, {"M", "m3"}};
    OpenRelay(5);
    for (const Case& c : cases) {
        SetElsewhere("Global Units", "LiquidUnits", c.setting);
        Period();
        EXPECT_EQ(Field(757), c.shown) << "'" << c.setting << "'";
    }
}

}  // namespace
