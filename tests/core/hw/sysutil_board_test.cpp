// The utilities that reach the board: clock setting both ways and the reboot.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "core/clog.h"
#include "core/globals.h"
#include "core/hw/fram_layout.h"
#include "core/hw/hardware.h"
#include "core/log_writer.h"
#include "core/section.h"
#include "core/sysutil.h"
#include "core/timer.h"
#include "platform/plat.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_env.h"
#include "tests/core/hw/board_fixture.h"
#include "tests/support/config_store.h"
#include "tests/support/test_support.h"

namespace {

using testsupport::read_file;

class SysutilBoardTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        // The programs it runs get a minute each: a second of real time here.
        plat::sim::clock_set_rate(60.0);
    }
    void TearDown() override {
        time_delta = 0;
        BoardTest::TearDown();
    }
    std::string Commands() { return read_file(plat::sim::sim_path("commands.log")); }
};

TEST_F(SysutilBoardTest, SetDateAndTimeRunsDateThenHwclockAndSetsTheBoardClock) {
    time_delta = 0;
    long before = rtime();
    testing::internal::CaptureStdout();
    SetDateAndTime(1, 2, 7, 3, 4, 5);
    testing::internal::GetCapturedStdout();
    std::string cmds = Commands();
    size_t date = cmds.find("\"argv\":[\"/bin/date\",\"010203042007.05\\n\"]");
    size_t hwclock = cmds.find("\"argv\":[\"/sbin/hwclock\",\"-w\"]");
    ASSERT_NE(date, std::string::npos) << cmds;
    ASSERT_NE(hwclock, std::string::npos) << cmds;
    EXPECT_LT(date, hwclock);
    EXPECT_EQ(sim().RtcText().substr(0, 16), "2007/01/02 03:04");
    // The run-time clock does not jump with the calendar.
    EXPECT_LT(rtime() - before, 86400);  // the calendar went back years; a busy machine costs seconds
    EXPECT_GE(rtime() - before, 0);

    // And back from the board at start-up.
    testing::internal::CaptureStdout();
    InitSystemTimeFromRTC();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("RTC: 2007/01/02 03:04"), std::string::npos) << out;
    EXPECT_EQ(time_delta.load(), 0);
    struct tm tm {};
    time_t now = plat::time();
    localtime_r(&now, &tm);
    EXPECT_EQ(tm.tm_year + 1900, 2007);
}

TEST_F(SysutilBoardTest, UnreadableBoardClockLeavesTheSystemClockAlone) {
    sim().SetAbsent(true);
    time_t before = plat::time();
    testing::internal::CaptureStdout();
    InitSystemTimeFromRTC();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("RTC: "), std::string::npos);
    EXPECT_EQ(Commands().find("/bin/date"), std::string::npos);
    EXPECT_LT(plat::time() - before, 86400);  // not set from a garbled board clock
    EXPECT_GE(plat::time(), before);
    sim().SetAbsent(false);
}

TEST_F(SysutilBoardTest, ExitKeepsTheCodeStopsAndReboots) {
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        Exit(7);
        _exit(3);  // the reboot did not end the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), plat::sim::kRebootExit);
    EXPECT_NE(read_file(plat::sim::sim_path("reboot.log")).find("reboot 0x01234567"), std::string::npos);

    // The drivers were unloaded in order, each through the recording stand-in.
    std::string cmds = Commands();
    size_t at = 0;
    for (const char* step : {"[\"/sbin/ifconfig\",\"usb0\",\"down\"]", "[\"/sbin/rmmod\",\"g_ether\"]",
                             "[\"/sbin/rmmod\",\"n9604\"]", "[\"/sbin/ifconfig\",\"eth0\",\"down\"]",
                             "[\"/sbin/rmmod\",\"cirrus-0\"]"}) {
        size_t p = cmds.find(step, at);
        ASSERT_NE(p, std::string::npos) << step << "\n" << cmds;
        at = p;
    }
    // The restart code reached FRAM for the next start's reset log.
    sim().Restart();  // the board as the next start finds it
    std::vector<uint8_t> fram = sim().Fram();
    ASSERT_GE(fram.size(), static_cast<size_t>(kFramRestartCode + 2));
    EXPECT_EQ(fram[kFramRestartCode] | (fram[kFramRestartCode + 1] << 8), 7);
}

namespace {
class QueuedLog : public CLog {
public:
    QueuedLog() : CLog("QExit", 8) {}
    int Update() override { return 1; }
    int Report(char*, int) override { return 0; }
};
}  // namespace

// Records still queued when the program reboots reach the disk first.
TEST_F(SysutilBoardTest, ExitWritesTheQueuedRecordsBeforeTheReboot) {
    // The child starts the log writer's thread.
    if (testsupport::threads_after_fork_unsupported()) GTEST_SKIP() << testsupport::kThreadsAfterForkSkip;
    constexpr int kRecords = 300;
    unlink("QExit.log");
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        IniSection store;
        store.acfset("Diagnostics", "QExitLogSize", "1000");
        testsupport::use_store(&store);
        QueuedLog log;
        log.Init();
        LogWriter::Hold(true);
        unsigned char record[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        for (int i = 0; i < kRecords; ++i)
            if (!log.Post(record)) _exit(4);
        LogWriter::Hold(false);
        Exit(7);
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), plat::sim::kRebootExit);
    EXPECT_EQ(read_file("QExit.log").size(), 8u * kRecords);
    for (const char* f : {"QExit.log", "QExit.bak", "QExit.fp0", "QExit.fp1"}) unlink(f);
}

TEST_F(SysutilBoardTest, FirmwareUpgradeRunsTheFlasherAndTalksToTheBoardAgain) {
    testing::internal::CaptureStdout();
    bool ok = firmware_upgrade("/usr/bin/avrflash", "/home/varotek/ci_b.hex");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << out;
    EXPECT_NE(out.find("ERR:0"), std::string::npos) << out;
    EXPECT_NE(Commands().find("\"argv\":[\"/usr/bin/avrflash\",\"/home/varotek/ci_b.hex\"]"), std::string::npos);

    // A flasher that fails is reported; a board that is gone afterwards fails the upgrade.
    testsupport::write_file(plat::sim::sim_path("script"), "avrflash exit 1\n");
    testing::internal::CaptureStdout();
    firmware_upgrade("/usr/bin/avrflash", "/home/varotek/ci_b.hex");
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("E: Command execution failed."), std::string::npos) << out;
    sim().SetAbsent(true);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(firmware_upgrade("/usr/bin/avrflash", "/home/varotek/ci_b.hex"));
    testing::internal::GetCapturedStdout();
    sim().SetAbsent(false);
}

}  // namespace
