// Start-up's choice between the production test and normal operation: the
// test file counts only on a unit whose FRAM says it was never commissioned.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/hw/commissioning.h"
#include "tests/core/hw/fram_fixture.h"

namespace {

// The mark as the FRAM holds it: 0x5A followed by its bitwise complement, 0x5A ^ 0xFF = 0xA5. A
// pair that doesn't fit, such as 5A 00, therefore reads as damaged.
const std::vector<uint8_t> kCommissioned = {0x5A, 0xA5};

class ProductionStartTest : public FramTest {
protected:
    // A failed ASSERT here ends this helper, not the calling test, which runs on with the old mark
    // but is still reported as failed.
    void SetMark(const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(HW.FRAM_WriteProtected(kFramCommissioned, bytes.data(), static_cast<int>(bytes.size())), 0);
    }
    void PlaceTestFile() { testsupport::write_file(dir_ + "/UNTESTED.TXT", ""); }
    bool TestFileThere() const { return testsupport::file_exists(dir_ + "/UNTESTED.TXT"); }
    // The decision and what it traced.
    bool Due(std::string& traced) {
        // The trace goes to stdout, so the capture must enclose the decision and be ended before
        // returning; gtest allows one stdout capture at a time.
        testing::internal::CaptureStdout();
        bool due = ProductionTestDue();
        traced = testing::internal::GetCapturedStdout();
        return due;
    }
};

struct Case {
    const char* name;
    std::vector<uint8_t> mark;  // empty: the board's fresh FRAM
    bool file;
    bool due;
    const char* trace;  // "" none
};

// The rows share one board. The first needs the fresh FRAM from SetUp, and later rows with an
// empty mark rely on the FF FF written at the end of the row before.
TEST_F(ProductionStartTest, TheTestFileCountsOnlyOnANeverCommissionedUnit) {
    const Case cases[] = {
        {"fresh FRAM, file", {}, true, true, ""},
        {"cleared FRAM, file", {0x00, 0x00}, true, true, ""},
        {"fresh FRAM, no file", {}, false, false, ""},
        {"commissioned, file", kCommissioned, true, false, "E: UNTESTED.TXT ignored: this unit is commissioned"},
        {"commissioned, no file", kCommissioned, false, false, ""},
        {"damaged mark, file", {0x5A, 0x00}, true, false, "E: UNTESTED.TXT ignored: the commissioned mark"},
        {"other bytes, file", {0x12, 0x34}, true, false, "E: UNTESTED.TXT ignored: the commissioned mark"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.mark.empty()) SetMark(c.mark);
        if (c.file) PlaceTestFile();
        std::string traced;
        EXPECT_EQ(Due(traced), c.due);
        // An empty trace means the file must not be mentioned; other output is allowed.
        if (*c.trace) {
            EXPECT_NE(traced.find(c.trace), std::string::npos) << traced;
        } else {
            EXPECT_EQ(traced.find("UNTESTED.TXT"), std::string::npos) << traced;
        }
        EXPECT_EQ(TestFileThere(), c.file) << "the file is never removed here";
        // Removed after the check above, or a following "no file" row would still find it.
        testsupport::remove_tree(dir_ + "/UNTESTED.TXT");
        // Reset the FRAM between cases.
        SetMark({0xFF, 0xFF});
    }
}

// Without the file a start is not due even on a never marked unit. Once marked, the unit refuses
// the same file that would have started the test before.
TEST_F(ProductionStartTest, ANormalStartMarksTheUnitAndAFileAppearingLaterIsIgnored) {
    std::string traced;
    EXPECT_EQ(ReadCommissioning(), Commissioning::kNever);
    EXPECT_FALSE(Due(traced));
    EXPECT_EQ(MarkCommissioned(), 0);
    EXPECT_EQ(Fram(kFramCommissioned, 2), kCommissioned);
    sim().Restart();  // the mark is kept across a power cycle
    EXPECT_EQ(ReadCommissioning(), Commissioning::kCommissioned);

    PlaceTestFile();
    EXPECT_FALSE(Due(traced));
    EXPECT_NE(traced.find("UNTESTED.TXT ignored: this unit is commissioned (file left in place)"), std::string::npos)
        << traced;
    EXPECT_TRUE(TestFileThere());
    // Marking again changes nothing.
    EXPECT_EQ(MarkCommissioned(), 0);
    EXPECT_EQ(Fram(kFramCommissioned, 2), kCommissioned);
}

TEST_F(ProductionStartTest, MarkingRepairsADamagedMarkAndTouchesNothingElse) {
    SetMark({0x5A, 0x00});
    // Taken after the damage, so the byte-by-byte comparison below shows just what
    // MarkCommissioned changed.
    std::vector<uint8_t> before = sim().Fram();
    EXPECT_EQ(ReadCommissioning(), Commissioning::kUnknown);
    EXPECT_EQ(MarkCommissioned(), 0);
    EXPECT_EQ(ReadCommissioning(), Commissioning::kCommissioned);
    std::vector<uint8_t> after = sim().Fram();
    ASSERT_EQ(after.size(), before.size());
    for (size_t a = 0; a < after.size(); ++a) {
        if (a != kFramCommissioned && a != kFramCommissionedCopy) {
            EXPECT_EQ(after[a], before[a]) << a;
        }
    }
}

TEST_F(ProductionStartTest, AnUnreadableMarkIgnoresTheFile) {
    PlaceTestFile();
    // Fresh FRAM plus the file is the first row of the table above, which is due. The failed read
    // alone turns the answer to false.
    Fault(plat::sim::FaultKind::Status, 1000, kCiReadFRAM, 1);
    std::string traced;
    EXPECT_FALSE(Due(traced));
    EXPECT_NE(traced.find("the commissioned mark in FRAM is not readable"), std::string::npos) << traced;
    EXPECT_TRUE(TestFileThere());
}

}  // namespace
