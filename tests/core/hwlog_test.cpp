/*
 * Checks the hardware change log as a ring on disk: a record is added only when the flags differ
 * from the last ones logged, and the oldest gives way once the ring is full. Start makes one
 * LogIfChanged call with its console output swallowed; the tests then read the HWC files or the
 * text from Report. The first test uses a new CHWLog for each change, so position and last flags
 * must come back from disk.
 */
#include "core/hwlog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "core/hw/hardware.h"
#include "core/sysutil.h"
#include "platform/sim/sim_clock.h"
#include "tests/support/log_config.h"

namespace {

class HWLogTest : public testsupport::LogConfigTest {
protected:
    int Start(CHWLog& log, uint32_t flags) {
        testing::internal::CaptureStdout();
        int r = log.LogIfChanged(flags);
        testing::internal::GetCapturedStdout();
        return r;
    }
    // A record is 8 bytes with the flags in the upper four, little-endian: record 1 is read at
    // offset 12. The record must exist, as the file's length is not checked here.
    uint32_t FlagsAt(int record) {
        std::string s = file("HWC.log");
        return GetLe32(reinterpret_cast<const unsigned char*>(s.data()) + 8 * record + 4);
    }
};

TEST_F(HWLogTest, SevenChangesInARingOfFive) {
    SetLogSize("HWC", "5");
    const uint32_t base = kHwEthernet | kHwAlways1 | kHwAlways2;
    const uint32_t flags[7] = {base, base | kHwModem, base, base | kHw420In, base | kHwSensor2, base, base | kHwDigitalIn};
    for (uint32_t f : flags) {
        CHWLog log;  // one start of the program each
        EXPECT_EQ(Start(log, f), 1);
    }
    EXPECT_EQ(file("HWC.log").size(), 40u);
    EXPECT_EQ(file("HWC.bak"), file("HWC.log"));
    EXPECT_EQ(FlagsAt(0), flags[5]);
    EXPECT_EQ(FlagsAt(1), flags[6]);
    // Changes 1 to 5 fill records 0 to 4, the sixth and seventh wrap onto 0 and 1, so the next
    // write position is 2.
    EXPECT_EQ(file("HWC.fp0"), std::string("\x02\0\0\0", 4));
    EXPECT_EQ(file("HWC.fp1"), std::string("\x02\0\0\0", 4));

    // The last change is the one before the position, not the highest
    // record, so the same hardware is not logged again at the next start.
    CHWLog again;
    EXPECT_EQ(Start(again, flags[6]), 0);
    EXPECT_EQ(again.ReadLKH(), flags[6]);
    EXPECT_EQ(again.Position(), 2);
    EXPECT_EQ(Start(again, flags[4]), 1);  // back to an older set
    EXPECT_EQ(FlagsAt(2), flags[4]);
}

TEST_F(HWLogTest, ReportNeedsItsRoomAndListsEveryRecord) {
    SetLogSize("HWC", "100");
    struct tm when = {};
    when.tm_year = 107;
    when.tm_mon = 0;
    when.tm_mday = 2;
    when.tm_hour = 3;
    when.tm_min = 4;
    when.tm_sec = 5;
    when.tm_isdst = -1;
    plat::sim::clock_start_at(mktime(&when), 0);
    SetDateFormat(0);
    CHWLog log;
    EXPECT_EQ(log.ReadLKH(), 0u);
    ASSERT_EQ(Start(log, kHwEthernet), 1);
    ASSERT_EQ(Start(log, kHwEthernet | kHwModem | kHwSensor2), 1);

    char small[2000];
    memset(small, 'u', sizeof small);
    EXPECT_EQ(log.Report(small, sizeof small), 0);
    EXPECT_EQ(small[0], 'u');
    EXPECT_EQ(log.Report(nullptr, 4000), 0);

    char buf[CHWLog::kReportRoom];
    ASSERT_EQ(log.Report(buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "01/02/07,03:04:05,81-xxNNN\r\n01/02/07,03:04:05,82-xxNNM\r\n");

    // Lines that do not fit are left out; the text stays terminated.
    for (int i = 0; i < 98; ++i) ASSERT_EQ(Start(log, (i % 2) ? kHwEthernet : kHwEthernet | kHwModem), 1);
    ASSERT_EQ(log.Report(buf, sizeof buf), 1);
    // A line is 28 characters with its CR LF, so the 100 records would need 2800; the text stops
    // after 82 whole lines, 2296 characters.
    EXPECT_EQ(strlen(buf), 82u * 28u);
    EXPECT_EQ(log.Update(), 1);
}

}  // namespace
