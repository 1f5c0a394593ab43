/*
 * Each simulated start sets the global flags word and calls LogHWChanges, and the size of HWC.log
 * then shows whether a record was added.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/clog.h"
#include "core/hw/hardware.h"
#include "tests/support/log_config.h"

namespace {

class LogHWChangesTest : public testsupport::LogConfigTest {
protected:
    void TearDown() override {
        HW.hwFlags = saved_;
        LogConfigTest::TearDown();
    }
    void Start(uint32_t flags) {
        HW.hwFlags = flags;
        testing::internal::CaptureStdout();
        HW.LogHWChanges();
        testing::internal::GetCapturedStdout();
    }
    // Taken when the fixture is constructed, before Start overwrites the global flags.
    uint32_t saved_ = HW.hwFlags;
};

TEST_F(LogHWChangesTest, RecordsTheFlagsWordOnlyWhenItChanged) {
    SetLogSize("HWC", "10");
    const uint32_t base = kHwEthernet | kHwAlways1 | kHwAlways2;
    Start(base);
    Start(base);
    EXPECT_EQ(file("HWC.log").size(), 8u);
    Start(base | kHwModem);
    Start(base | kHwModem);
    std::string log = file("HWC.log");
    ASSERT_EQ(log.size(), 16u);
    // A record is 8 bytes with the flags little-endian in its last four, so the second record's
    // flags are at 8 + 4 = 12.
    EXPECT_EQ(GetLe32(reinterpret_cast<const unsigned char*>(log.data()) + 4), base);
    EXPECT_EQ(GetLe32(reinterpret_cast<const unsigned char*>(log.data()) + 12), base | kHwModem);
}

}  // namespace
