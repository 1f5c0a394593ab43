// The alarm relay screen: the two time limits of the shown relay and
// nothing else.
#include <string>
#include <vector>

#include "tests/panel/setup/setup_fixture.h"

namespace {

class AlarmRelayScreenTest : public SetupPanelTest {
protected:
    std::string Field(WORD id) { return Text(W_MODE_ALARM, id); }
    // The whole configuration as one string, so comparing two snapshots also catches a change to a
    // key the test doesn't name.
    std::string Store() {
        String text;
        store_.getACFString(text);
        return text.c_str();
    }
};

TEST_F(AlarmRelayScreenTest, ShowsAndWritesOnlyTheRelaysTwoLimits) {
    Set("Relays", "R6Type", "W");
    Set("Relays", "R6OutputTimeLimit", "120");
    Set("Relays", "R6HandTimeLimit", "7");
    // A second relay's limit, which must reach the file unchanged.
    Set("Relays", "R8OutputTimeLimit", "99");
    // PegRelay counts from zero, so 5 selects the relay whose keys start with R6.
    PegRelay = 5;
    Open(W_MODE_ALARM);
    EXPECT_EQ(Field(2807), "R6 Set");
    EXPECT_EQ(Field(2804), "  120");
    EXPECT_EQ(Field(2801), "    7");
    EXPECT_EQ(TabWalk(), std::vector<std::string>({"#2807", "#2804", "#2801"}));

    std::string before = Store();
    FocusOn(W_MODE_ALARM, 2804);
    Enter(" 30 ");
    std::string expected = before;
    // 21 is the length of "R6OutputTimeLimit=120"; a different starting value needs a different
    // count. The blanks typed around 30 must not be stored.
    expected.replace(expected.find("R6OutputTimeLimit=120"), 21, "R6OutputTimeLimit=30");
    EXPECT_EQ(Store(), expected);
    FocusOn(W_MODE_ALARM, 2801);
    Enter("");
    // An empty entry keeps the key and clears its value.
    expected.replace(expected.find("R6HandTimeLimit=7"), 17, "R6HandTimeLimit=");
    EXPECT_EQ(Store(), expected);
    // The file write is still pending here, so Flush must come before the file is read.
    EXPECT_TRUE(Acf.busy());
    Period();
    EXPECT_EQ(Field(2804), "   30");
    EXPECT_EQ(Field(2801), "     ");  // empty: five blanks
    Flush();
    std::string file = testsupport::read_file(dir_ + "/acf.ini");
    EXPECT_NE(file.find("R6OutputTimeLimit=30\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("R8OutputTimeLimit=99\r\n"), std::string::npos);
}

}  // namespace
