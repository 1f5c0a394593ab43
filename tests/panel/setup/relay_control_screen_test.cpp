// The relay control screen: names, status texts and the mode each relay's
// record shows, refreshed every period.
#include <string>
#include <vector>

#include "core/live_data.h"
#include "tests/panel/setup/setup_fixture.h"

namespace {

class RelayControlTest : public SetupPanelTest {
protected:
    PegRadioButton* Button(WORD id) { return Find<PegRadioButton>(W_RELAYS, id); }
    // hand, off, auto of one relay as "100" and so on.
    std::string Selected(WORD hand, WORD off, WORD autoId) {
        std::string s;
        for (WORD id : {hand, off, autoId}) s += Button(id)->IsSelected() ? '1' : '0';
        return s;
    }
};

TEST_F(RelayControlTest, FocusOrderRunsHandOffAutoRelayByRelay) {
    Open(W_RELAYS);
    std::vector<std::string> order = TabWalk(30);
    EXPECT_EQ(order, std::vector<std::string>({"#453", "#452", "#451", "#446", "#447", "#440", "#442", "#441",
                                               "#456", "#434", "#435", "#436", "#430", "#429", "#428", "#422",
                                               "#423", "#424", "#416", "#417", "#418", "#410", "#411", "#412"}));
    std::string dump = Dump();
    EXPECT_NE(dump.find("text=\"RELAY CONTROL\""), std::string::npos) << dump;
}

TEST_F(RelayControlTest, StatusTextsAndModesFollowTheRecords) {
    SV.output[0].on = 1;
    SV.output[0].secsShown = 3725;
    SV.output[0].status = 5;
    SV.output[0].mode = 0;
    SV.output[1].status = 6;
    SV.output[1].mode = 1;
    SV.output[2].status = 55;  // outside the table: no text
    SV.output[2].mode = 7;     // outside the modes: nothing selected
    SV.output[3].on = 1;
    SV.output[3].secsShown = 90000;
    SV.output[3].status = 2;
    Open(W_RELAYS);
    std::string dump = Dump();
    EXPECT_NE(dump.find("text=\"01:02:05 Hand\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("text=\"OFF Manual Off\""), std::string::npos) << dump;
    EXPECT_TRUE(Showing(W_RELAYS, " 1 days,01:00:00 On"));  // below the visible rows
    EXPECT_NE(dump.find("text=\"Bleed\""), std::string::npos) << dump;
    EXPECT_EQ(Selected(453, 452, 451), "100");
    EXPECT_EQ(Selected(446, 447, 440), "010");
    EXPECT_EQ(Selected(442, 441, 456), "000");
    EXPECT_EQ(Selected(410, 411, 412), "010");  // a record not written yet reads off
    // The hand time ran out: auto is selected at the next period.
    SV.output[0].mode = 2;
    SV.output[0].on = 0;
    SV.output[0].status = 1;
    Period();
    EXPECT_EQ(Selected(453, 452, 451), "001");
    EXPECT_NE(Dump().find("text=\"OFF Off\""), std::string::npos);
    // A name set elsewhere shows within one period; an unset one is empty.
    SetElsewhere("Relays", "R1Name", "");
    Period();
    EXPECT_EQ(Dump().find("text=\"Bleed\""), std::string::npos);
}

TEST_F(RelayControlTest, NeedsLevelFour) {
    CurrentAccessLevel.store(3);
    Open(W_RELAYS);
    EXPECT_EQ(Front(), W_AUTHENTICATION);
    CurrentAccessLevel.store(4);
    Open(W_RELAYS);
    EXPECT_EQ(Front(), W_RELAYS);
}

}  // namespace
