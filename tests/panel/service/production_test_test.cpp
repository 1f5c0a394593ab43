// The production test screen on its own: the pages and their keys, the
// board marks and raw readings of the I/O summary, the test relay, the end
// of the test (also when the test file cannot be deleted) and the service
// view at a logged-in level.
#include <sys/stat.h>

#include <algorithm>

#include "core/hw/hardware.h"
#include "panel/kit/peg_controls.h"
#include "panel/kit/peg_fonts.h"
#include "panel/service/production_test.h"
#include "tests/panel/panel_fixture.h"
#include "tests/support/config_store.h"
#include "tests/support/work_folder.h"

namespace {

using PT = P22_Production;

// Each test starts with the production test flag set and the app initialised in a temporary folder
// that is also the working directory and holds UNTESTED.TXT. Keys go in through the message queue,
// and results are read from the screen's child boxes, output_test_relay and the global flags.
// Those globals outlive a test, so SetUp sets them afresh, while TearDown puts the saved hardware
// flags back and zeroes the relay.
class ProductionScreenTest : public KitTest {
protected:
    void SetUp() override {
        dir_ = testsupport::make_temp_dir("production");
        ASSERT_FALSE(dir_.empty());
        ASSERT_TRUE(cwd_.Enter(dir_));
        testsupport::write_file(dir_ + "/UNTESTED.TXT", "");
        KitTest::SetUp();
        savedHw_ = HW.hwFlags;
        output_test_relay = 0;
        // The flag and the access level must be in place before PegAppInitialize runs, and screen_
        // can be taken from Win only after it.
        gFlags.productionTest.store(1);
        CurrentAccessLevel.store(1);
        PegAppInitialize(pPresentation);
        Dispatch();
        screen_ = static_cast<PT*>(Win[W_PRODUCTION]);
    }
    void TearDown() override {
        KitTest::TearDown();
        HW.hwFlags = savedHw_;
        output_test_relay = 0;
        // The process leaves the folder before remove_tree deletes it, or the next test would
        // start in a directory that is gone.
        EXPECT_TRUE(cwd_.Leave());
        testsupport::remove_tree(dir_);
    }
    // The first payload word carries the key state, so PK_TAB with KS_BACKTAB is the PREV key.
    // Dispatch runs before the return, so the next line of a test already sees the effect.
    void Press(SIGNED code, uint32_t state = 0) {
        PegMessage m(PM_KEY, nullptr, code);
        m.Payload.lData[0] = state;
        pMsgQueue->Push(&m);
        Dispatch();
    }
    void Refresh() { Tick(8); }
    // Looks through the direct children of the screen. A box that is not on the current page gives
    // "(none)", and a box without text gives "", so tests can tell absent from empty.
    std::string Box(WORD id) {
        for (PegThing* c = screen_->First(); c; c = c->Next())
            if (c->Id() == id) return c->DataGet() ? c->DataGet() : "";
        return "(none)";
    }
    // Goes by stat alone, so a folder of that name would count as present too.
    bool TestFile() const {
        struct stat st;
        return stat((dir_ + "/UNTESTED.TXT").c_str(), &st) == 0;
    }
    std::string dir_;
    testsupport::WorkingDir cwd_;
    uint32_t savedHw_ = 0;
    PT* screen_ = nullptr;
};

TEST_F(ProductionScreenTest, BlackPageFirstAndReachesTheLcd) {
    ASSERT_EQ(pPresentation->First(), screen_);
    EXPECT_EQ(screen_->Page(), 0);
    EXPECT_EQ(Box(PT::kHeader), "(none)");
    ASSERT_FALSE(FrameLog::frames().empty());
    // One frame is 128 x 64 pixels at one bit each, which makes 1024 bytes.
    EXPECT_EQ(FrameLog::frames().back(), std::string(1024, '\0')) << "every pixel black";
    Press(PK_CR);
    Press(PK_TAB, KS_BACKTAB);
    Refresh();
    EXPECT_EQ(screen_->Page(), 0) << "ENTER and PREV do nothing on the black page";
    EXPECT_EQ(gFlags.productionTest.load(), 1);
}

// Each row ends in \r, with an x before it when the board is there. With kHw420Out2 and kHwSensor3
// the board column has its x on the sixth of eight rows. The sensor column has it on the fifth and
// sixth of nine, because one sensor board fills two rows.
TEST_F(ProductionScreenTest, IoSummaryMarksTheDetectedBoards) {
    struct Case {
        uint32_t flags;
        const char *boards, *sensors;
    } cases[] = {
        {0, "\r\r\r\r\r\r\r\r", "N/A\rN/A\r\r\r\r\r\r\rTBD\r"},
        {kHwModem | kHw420In | kHwDigitalIn | kHw420Out1 | kHw420Out2 | kHw420Out3 | kHw420Out4 | kHwSensor2 |
             kHwSensor3 | kHwSensor4,
         "\rx\rx\rx\rx\rx\rx\rx\r", "N/A\rN/A\rx\rx\rx\rx\rx\rx\rTBD\r"},
        {kHw420Out2 | kHwSensor3, "\r\r\r\r\rx\r\r\r", "N/A\rN/A\r\r\rx\rx\r\r\rTBD\r"},
    };
    Press(PK_TAB);
    for (const Case& c : cases) {
        HW.hwFlags = c.flags;
        Refresh();
        ASSERT_EQ(screen_->Page(), 1);
        EXPECT_EQ(Box(PT::kBoardMarks), c.boards) << std::hex << c.flags;
        EXPECT_EQ(Box(PT::kSensorMarks), c.sensors) << std::hex << c.flags;
    }
    EXPECT_EQ(Box(PT::kHeader), "Device  Status Device Status mV");
    std::string mv = Box(PT::kMillivolts);
    EXPECT_EQ(std::count(mv.begin(), mv.end(), '\r'), 8) << mv;
    Press(PK_CR);
    EXPECT_EQ(gFlags.productionTest.load(), 1) << "ENTER on the I/O summary does nothing";
}

// Header and nine rows of the small font in 64 pixels: every line of every
// column is on the LCD, each glyph whole, none touching the next line's ink.
TEST_F(ProductionScreenTest, IoSummaryDrawsEveryLineOfEveryColumnWhole) {
    Press(PK_TAB);
    Refresh();
    ASSERT_EQ(screen_->Page(), 1);
    const WORD boxes[] = {PT::kBoardNames, PT::kBoardMarks, PT::kSensorNames, PT::kSensorMarks, PT::kMillivolts};
    int lines_seen = 0;
    for (WORD id : boxes) {
        PegTextBox* box = nullptr;
        for (PegThing* c = screen_->First(); c; c = c->Next())
            if (c->Id() == id) box = static_cast<PegTextBox*>(c);
        ASSERT_NE(box, nullptr) << id;
        std::vector<std::string> lines = box->Lines();
        // The line pitch can be smaller than the font height. The difference is the number of top
        // glyph rows left out, so screen row 0 of a line is compared with glyph row skip.
        const int pitch = box->LinePitch(), skip = Terminal5pt.uHeight - pitch;
        // The text colour decides whether ink is a 1 or a 0 pixel; the background is expected to
        // be the opposite.
        const int ink = box->GetColor(PCI_NTEXT) ? 1 : 0;
        for (size_t k = 0; k < lines.size(); ++k) {
            int top = box->mReal.wTop + static_cast<int>(k) * pitch, x = box->mReal.wLeft + 1;
            // The display's rows run from 0 to 63, so the last pixel row of a line may be 63 at
            // most.
            ASSERT_LE(top + pitch - 1, 63) << "line " << k << " of box " << id << ": " << lines[k];
            for (unsigned char c : lines[k]) {
                int w = FontGlyphWidth(&Terminal5pt, c);
                // Columns past 127 are off the display and are not compared.
                for (int col = 0; col < w && x + col < 128; ++col)
                    for (int row = 0; row < pitch; ++row)
                        EXPECT_EQ(pScreen->GetPixelView(static_cast<short>(x + col), static_cast<short>(top + row)),
                                  FontGlyphBit(&Terminal5pt, c, col, row + skip) ? ink : 1 - ink)
                            << "box " << id << " line " << k << " '" << lines[k] << "' char " << c;
                x += w;
            }
            ++lines_seen;
        }
    }
    // The total of 42 lines proves that the loops above compared something: an empty or shortened
    // box would otherwise pass unnoticed.
    EXPECT_EQ(lines_seen, 8 + 8 + 9 + 9 + 8);
}

TEST_F(ProductionScreenTest, ArrowsStepTheTestRelayBothWays) {
    // LNUP and LEFT step up, LNDN and RIGHT step down, and the number wraps within 0 to 7. The
    // keys follow on from each other: 0, 1, 2, 1, 0, then down to 7 and up to 0 again.
    struct Step {
        SIGNED key;
        int relay;
    } steps[] = {{PK_LNUP, 1}, {PK_LEFT, 2}, {PK_LNDN, 1}, {PK_RIGHT, 0}, {PK_LNDN, 7}, {PK_LNUP, 0}};
    for (const Step& s : steps) {
        Press(s.key);
        EXPECT_EQ(output_test_relay, s.relay) << s.key;
    }
}

TEST_F(ProductionScreenTest, EnterOnTheFinalPageEndsTheTest) {
    Press(PK_TAB);
    Press(PK_TAB);
    Press(PK_TAB);
    Refresh();
    EXPECT_EQ(screen_->Page(), 2) << "TAB on the final page stays";
    EXPECT_EQ(Box(PT::kFinalText).compare(0, 17, "Run As Quellmark?"), 0);
    EXPECT_EQ(Box(PT::kHeader), "(none)");
    // Going back must also take the final text off the screen, not just change the page number.
    Press(PK_TAB, KS_BACKTAB);
    Refresh();
    EXPECT_EQ(screen_->Page(), 1);
    EXPECT_EQ(Box(PT::kFinalText), "(none)");
    Press(PK_TAB);
    Press(PK_CR);
    EXPECT_EQ(gFlags.productionTest.load(), 0);
    EXPECT_EQ(CurrentAccessLevel.load(), 0);
    EXPECT_FALSE(TestFile());
    EXPECT_EQ(pPresentation->First(), Win[W_STARTUP]);
}

TEST_F(ProductionScreenTest, ATestFileThatCannotBeDeletedKeepsTheTestOpen) {
    // A folder in its place cannot be removed while it holds a file.
    ASSERT_EQ(unlink((dir_ + "/UNTESTED.TXT").c_str()), 0);
    // Removing a non-empty directory fails for root as well, so the test does not depend on the
    // user it runs under.
    ASSERT_EQ(mkdir((dir_ + "/UNTESTED.TXT").c_str(), 0755), 0);
    testsupport::write_file(dir_ + "/UNTESTED.TXT/keep", "x");
    Press(PK_TAB);
    Press(PK_TAB);
    Press(PK_CR);
    // A failed delete must leave the flag, the access level and the front screen as they were; the
    // message in the final text is the visible change.
    EXPECT_EQ(gFlags.productionTest.load(), 1);
    EXPECT_EQ(CurrentAccessLevel.load(), 1);
    EXPECT_EQ(pPresentation->First(), screen_);
    EXPECT_NE(Box(PT::kFinalText).find("cannot be deleted"), std::string::npos) << Box(PT::kFinalText);
    // Once the file can go, ENTER ends the test.
    testsupport::remove_tree(dir_ + "/UNTESTED.TXT");
    testsupport::write_file(dir_ + "/UNTESTED.TXT", "");
    Press(PK_CR);
    EXPECT_EQ(gFlags.productionTest.load(), 0);
    EXPECT_FALSE(TestFile());
}

TEST_F(ProductionScreenTest, ServiceViewShowsTheSummaryAndGoesBackOnAnyKey) {
    // The test over, the other screens built: the view opened when logged in.
    Press(PK_TAB);
    // The second TAB reaches the final page, where ENTER ends the test and drops the access level
    // to 0.
    Press(PK_TAB);
    Press(PK_CR);
    IniSection store;
    testsupport::use_store(&store);
    // With level 1 and a store in place, the ticks build the remaining screens and raise the level
    // to 2. W_HOME, checked below, has to exist before the view is opened.
    CurrentAccessLevel.store(1);
    Tick(8);
    ASSERT_EQ(gbWindowsAdded, 1);
    ASSERT_EQ(CurrentAccessLevel.load(), 2);
    // The view switches relays' measurement modes: the master level.
    CurrentAccessLevel.store(5);
    for (SIGNED key : {PK_TAB, PK_CR, PK_LNUP}) {
        // The view is pushed again for each key, since the key before it has gone back to the home
        // screen.
        ChangeWindowWithPushTo(W_PRODUCTION);
        Dispatch();
        ASSERT_EQ(pPresentation->First(), screen_);
        EXPECT_EQ(screen_->Page(), 1);
        // The first board row reads y in the service view, where the production test leaves it
        // empty.
        EXPECT_EQ(Box(PT::kBoardMarks).compare(0, 2, "y\r"), 0) << Box(PT::kBoardMarks);
        // LNUP steps the relay during the production test, so the number is kept to show that here
        // the key just closes the view.
        int relay = output_test_relay;
        Press(key);
        EXPECT_EQ(pPresentation->First(), Win[W_HOME]) << key;
        EXPECT_EQ(output_test_relay, relay);
    }
    // The store is a local of this test and must be detached before it goes out of scope.
    testsupport::use_store(nullptr);
}

}  // namespace
