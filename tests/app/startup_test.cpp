#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/controller_folder.h"

namespace {

using testsupport::read_file;

class StartupTest : public testsupport::ControllerFolderTest {
protected:
    testsupport::ProcessResult start(std::vector<std::string> env, const std::string& until, int timeoutMs = 60000) {
        return runController(std::move(env), timeoutMs, until);
    }
    size_t pos(const std::string& out, const std::string& what) {
        size_t p = out.find(what);
        EXPECT_NE(p, std::string::npos) << "missing: " << what << "\n" << out;
        return p;
    }
};

TEST_F(StartupTest, RunsThroughToTheModelInTheSpecifiedOrder) {
    auto r = start({"CTRL_CLOCK_RATE=20"}, "Detected Model#:");
    const std::string& out = r.output;
    size_t app = pos(out, "Application ");
    EXPECT_EQ(app, 0u) << out;
    size_t fw = pos(out, "AVR Firmware version: ");
    size_t ci = pos(out, "CI board version: ");
    size_t rtc = pos(out, "RTC: ");
    size_t mainp = pos(out, "I: main process: ");
    size_t hw = pos(out, "Initializing Harware (InitHarware() )");
    size_t quell = pos(out, "Initializing the quellmark..");
    size_t acf = pos(out, "Finished reading ACF");
    size_t ctl = pos(out, "Initializing Controller (ControllerInit() )");
    size_t web = pos(out, "Starting  WebServer");
    size_t model = pos(out, "Detected Model#: ");
    EXPECT_LT(app, fw);
    EXPECT_LT(fw, ci);
    EXPECT_LT(ci, rtc);
    EXPECT_LT(rtc, mainp);
    EXPECT_LT(mainp, hw);
    EXPECT_LT(hw, quell);
    EXPECT_LT(quell, acf);
    EXPECT_LT(acf, ctl);
    EXPECT_LT(ctl, web);
    EXPECT_LT(web, model);

    // The clock came from the board: date with MMDDhhmmYYYY.ss, then hwclock -w.
    std::string cmds = read_file(work_ + "/sim/commands.log");
    size_t date = cmds.find("\"argv\":[\"/bin/date\",\"");
    ASSERT_NE(date, std::string::npos) << cmds;
    std::string arg = cmds.substr(date + 21, 15);
    EXPECT_EQ(arg[12], '.') << arg;
    size_t hwclock = cmds.find("\"/sbin/hwclock\",\"-w\"]");
    ASSERT_NE(hwclock, std::string::npos) << cmds;
    EXPECT_LT(date, hwclock);
}

// With the board off, start-up reaches the web server and the model line in
// seconds of the program's clock (five times real time here), not minutes of
// co-processor resets.
TEST_F(StartupTest, SilentBoardRaisesTheCoreAlarmAndStartUpGoesOn) {
    auto r = start({"CTRL_BOARD=off", "CTRL_CLOCK_RATE=5"}, "Detected Model#:", 6000);
    EXPECT_EQ(r.output.find("AVR Firmware version"), std::string::npos);
    pos(r.output, "AVR ErrorCode: 1");
    pos(r.output, "E: interface board does not answer: core board alarm raised");
    pos(r.output, "Starting  WebServer");
    pos(r.output, "Detected Model#: ");
    EXPECT_EQ(r.signal, SIGKILL) << "the program stopped on its own:\n" << r.output;
}

TEST_F(StartupTest, WithoutAConfigurationTheCoreAlarmStaysRaised) {
    for (const char* f : {"dacf.ini", "filelist.txt", "ucf.ini"}) unlink((work_ + "/" + f).c_str());
    testsupport::write_file(work_ + "/notes.txt", "no file list\n");  // without any *.txt it reboots
    testsupport::write_file(work_ + "/control.req", "alarm 3 0\n");
    auto r = start({"CTRL_CLOCK_RATE=100"}, "ACF Settings Update.", 120000);
    size_t raised = pos(r.output, "E: no configuration loaded: core board alarm raised");
    EXPECT_GT(raised, pos(r.output, "Initializing Controller (ControllerInit() )"));
    pos(r.output, "ACF Settings Update.");
    // The control scan's status dump, written after the request, still shows it.
    std::string dump = read_file(work_ + "/control.dump");
    EXPECT_NE(dump.find("request: alarm 3 0 -> ok\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("alarms= 1=1"), std::string::npos) << dump;
}

// The running program ignores SIGPIPE (a peer that vanished cannot end it);
// a program it starts gets default signals and none of its descriptors.
TEST_F(StartupTest, TheProgramIgnoresBrokenPipesAndStartsProgramsClean) {
    mkdir((work_ + "/sim").c_str(), 0755);
    testsupport::write_file(work_ + "/sim/script", "hwclock report\n");
    auto r = start({"CTRL_CLOCK_RATE=20"}, "Detected Model#:");
    pos(r.output, "Detected Model#: ");
    std::string started = read_file(work_ + "/sim/hwclock.started");
    size_t at = started.find("StarterSigIgn:\t");
    ASSERT_NE(at, std::string::npos) << started;
    unsigned long long ignored = strtoull(started.c_str() + at + 15, nullptr, 16);
    EXPECT_TRUE(ignored & (1ull << (SIGPIPE - 1))) << started;
    EXPECT_NE(started.find("\nSigIgn:\t0000000000000000"), std::string::npos) << started;
    EXPECT_NE(started.find("SigBlk:\t0000000000000000"), std::string::npos) << started;
    EXPECT_EQ(started.find("fd "), std::string::npos) << started;
}

TEST_F(StartupTest, HostIsLeftUntouched) {
    std::string stamp = work_ + "/stamp";
    testsupport::write_file(stamp, "");
    sleep(1);
    auto r = start({"CTRL_CLOCK_RATE=20"}, "Detected Model#:");
    pos(r.output, "Detected Model#: ");
    // Nothing outside the working folder changed.
    std::string cmd = "find /etc /var /usr /home /mnt /opt /srv /boot /bin /sbin /lib -xdev -newer " + stamp +
                      " 2>/dev/null";
    std::string changed;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p)) changed += buf;
        pclose(p);
    }
    EXPECT_EQ(changed, "");
    // Every system program went to the recording stand-in.
    std::string cmds = read_file(work_ + "/sim/commands.log");
    EXPECT_NE(cmds.find("/bin/date"), std::string::npos);
    // The system files it writes landed under the mapped root instead.
    EXPECT_TRUE(testsupport::file_exists(work_ + "/root/etc/eth/eth0"));
}

}  // namespace
