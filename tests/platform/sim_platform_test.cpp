/*
 * Runs the simulated platform through the calls a program makes: mapped paths, spawned system
 * programs, the clock and device files. Spawned commands are answered by the simulation, which
 * takes its answers from a script file and records what was run in a log. The clock lives in a
 * file too, so a change made by one process is seen by another. Clock sources and the device
 * opener are settings of the whole process, so a test that replaces them must put them back before
 * it ends.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>

#include "platform/plat.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_devices.h"
#include "platform/sim/sim_env.h"
#include "tests/support/test_support.h"

namespace {

using testsupport::read_file;

class SimPlatformTest : public testsupport::SimFolderTest {
protected:
    // Spawns the program and waits for its end, so a program scripted to hang would block here.
    // Returns the exit status, or -1 when it did not exit by itself, for example after a signal.
    // The null pointer marks the end of the argument list.
    int runProgram(std::initializer_list<const char*> args) {
        std::vector<const char*> argv(args);
        argv.push_back(nullptr);
        pid_t pid = plat::spawn(argv.data());
        EXPECT_GT(pid, 0);
        int status = -1;
        EXPECT_EQ(plat::waitpid(pid, &status, 0), pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(SimPlatformTest, SystemPathsStayInsideTheRootFolder) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"/etc/eth/eth0", "/root/etc/eth/eth0"},
                 {"/etc/../../../etc/passwd", "/root/etc/passwd"},
                 {"/mnt/usb/./logs//User.csv", "/root/mnt/usb/logs/User.csv"}};
    // Surplus ".." steps stop at the root folder: in the second row the first one undoes "etc" and
    // the others have no effect. "." and doubled slashes drop out.
    for (auto& c : cases) EXPECT_EQ(plat::path(c.in), dir_ + c.out) << c.in;
    // Opening an absolute path opens the mapped one.
    std::string mapped = plat::path("/var/run/test.pid");
    int fd = plat::open("/var/run/test.pid", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GT(fd, 0);
    EXPECT_EQ(plat::write(fd, "42\n", 3), 3);
    plat::close(fd);
    EXPECT_EQ(read_file(mapped), "42\n");
}

TEST_F(SimPlatformTest, SystemProgramsAreRecordedAndDateMovesOnlyTheSimulatedClock) {
    time_t hostBefore = ::time(nullptr);
    // The argument is month, day, hour, minute, year and seconds: January 2, 03:04:05 in 2007. The
    // newline at its end must not spoil it.
    EXPECT_EQ(runProgram({"/bin/date", "010203042007.05\n"}), 0);
    EXPECT_EQ(runProgram({"/sbin/hwclock", "-w"}), 0);
    EXPECT_EQ(runProgram({"/bin/date", "garbage"}), 1);

    struct tm tm {};
    time_t now = plat::time();
    localtime_r(&now, &tm);
    EXPECT_EQ(tm.tm_year + 1900, 2007);
    EXPECT_EQ(tm.tm_mon, 0);
    EXPECT_EQ(tm.tm_mday, 2);
    EXPECT_EQ(tm.tm_hour, 3);
    // The clock was set to second 05, so the minute stays 4 for another 55 seconds.
    EXPECT_EQ(tm.tm_min, 4);
    EXPECT_LE(::time(nullptr) - hostBefore, 60);  // the host clock did not move

    std::string log = read_file(plat::sim::sim_path("commands.log"));
    // The log writes the arguments as JSON strings, so the newline shows up as a backslash and an
    // n.
    EXPECT_NE(log.find("\"argv\":[\"/bin/date\",\"010203042007.05\\n\"]"), std::string::npos) << log;
    EXPECT_NE(log.find("\"argv\":[\"/sbin/hwclock\",\"-w\"]"), std::string::npos);
}

TEST_F(SimPlatformTest, TheCommandLogMasksSecretsAndIsTheOwnersAlone) {
    EXPECT_EQ(runProgram({"/usr/sbin/pppd", "user", "isp", "password", "hunter2", "PIN=1234", "call"}), 0);
    std::string path = plat::sim::sim_path("commands.log");
    std::string log = read_file(path);
    EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
    EXPECT_EQ(log.find("1234"), std::string::npos) << log;
    // Two forms are masked: the argument after "password", and what follows the equals sign in
    // "PIN=". The names and the other arguments stay readable.
    EXPECT_NE(log.find("\"user\",\"isp\",\"password\",\"***\",\"PIN=***\",\"call\""), std::string::npos) << log;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SimPlatformTest, ScriptedAnswers) {
    // A script line names the program without its folder, then says how it ends: with an exit
    // status, or not at all.
    testsupport::write_file(plat::sim::sim_path("script"), "ifconfig exit 3\nroute hang\n");
    EXPECT_EQ(runProgram({"/sbin/ifconfig", "eth0", "up"}), 3);
    const char* argv[] = {"/sbin/route", "add", nullptr};
    // Spawned directly, since runProgram would wait for ever on the hanging program.
    pid_t pid = plat::spawn(argv);
    ASSERT_GT(pid, 0);
    usleep(50000);
    int status = 0;
    EXPECT_EQ(plat::waitpid(pid, &status, WNOHANG), 0);  // still running
    plat::kill(pid, SIGKILL);
    plat::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(plat::kill(0, SIGTERM), -1);  // never a whole process group
}

TEST_F(SimPlatformTest, FastClockSleepsShortAndJumpsLeaveSleepingAlone) {
    plat::sim::clock_start_at(1000000000, 1000.0);
    uint64_t mono = plat::monotonic_ms();
    time_t cal = plat::time();
    timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    plat::sleep_us(5u * 1000000u);  // five simulated seconds
    clock_gettime(CLOCK_MONOTONIC, &b);
    double real = static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e9;
    // At 1000 times real speed the five seconds take about 5 ms, which leaves ample room for a
    // busy host.
    EXPECT_LT(real, 1.0);
    EXPECT_GE(plat::monotonic_ms() - mono, 5000u);
    EXPECT_GE(plat::time() - cal, 5);

    uint64_t before = plat::monotonic_ms();
    plat::sim::clock_jump(-86400);
    // A day back outweighs the simulated time passed since cal was taken, even at this rate.
    EXPECT_LT(plat::time(), cal);
    EXPECT_GE(plat::monotonic_ms(), before);
}

// A host whose calendar runs apart from its monotonic clock (one corrected
// in steps, 4.7 ms a second here): at rate 1 the simulated calendar keeps the
// host's through every update, at other rates it follows the sleeping clock,
// and the sleeping clock never jumps.
std::atomic<int64_t> g_fakeMono{0}, g_fakeReal{0};
// The clock takes plain function pointers, so the fake times sit in globals.
int64_t FakeMono() { return g_fakeMono.load(); }
int64_t FakeReal() { return g_fakeReal.load(); }

TEST_F(SimPlatformTest, ClockAtRateOneKeepsTheHostsCalendarTime) {
    constexpr int64_t kSecond = 1000000000LL;
    g_fakeMono = 4000000 * kSecond;  // past any base a real clock left in the file
    g_fakeReal = 1700000000 * kSecond;
    plat::sim::clock_use_host_clocks(FakeMono, FakeReal);
    plat::sim::clock_start_at(1600000000, 1.0);
    int64_t cal0 = plat::sim::clock_calendar_ns(), mono0 = plat::sim::clock_mono_ns();
    for (int s = 1; s <= 1500; ++s) {
        g_fakeMono += kSecond;
        g_fakeReal += kSecond + 4700000;
        // Setting the same rate again must keep the 3.29 s of drift gathered by then, 700 times
        // 4.7 ms.
        if (s == 700) plat::sim::clock_set_rate(1.0);  // a rebase on the way
    }
    // 1500 steps of 1.0047 s make 1507.05 s for the calendar, while the sleeping clock counts
    // exactly 1500.
    EXPECT_NEAR(static_cast<double>(plat::sim::clock_calendar_ns() - cal0) / kSecond, 1507.05, 0.001);
    EXPECT_EQ(plat::sim::clock_mono_ns() - mono0, 1500 * kSecond);

    plat::sim::clock_set_rate(60.0);
    cal0 = plat::sim::clock_calendar_ns();
    mono0 = plat::sim::clock_mono_ns();
    g_fakeMono += 10 * kSecond;
    g_fakeReal += 10 * kSecond + 47000000;
    // Ten host seconds at rate 60 are 600; the extra 47 ms of the host's calendar no longer count.
    EXPECT_EQ(plat::sim::clock_calendar_ns() - cal0, 600 * kSecond);
    EXPECT_EQ(plat::sim::clock_mono_ns() - mono0, 600 * kSecond);
    // Back to the real clocks, then a fresh start, because the bases stored so far come from the
    // fake times.
    plat::sim::clock_use_host_clocks(nullptr, nullptr);
    plat::sim::clock_start_at(::time(nullptr), 1.0);
}

// A program killed inside a clock update leaves the update count odd; the
// next reader and writer must go on, not wait for ever.
TEST_F(SimPlatformTest, ClockLeftHalfUpdatedByAKilledWriterStillRuns) {
    plat::sim::clock_start_at(1000000000, 1.0);
    time_t before = plat::time();
    int fd = ::open(plat::sim::sim_path("clock").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    uint32_t seq = 0;
    // The update count is the four bytes at offset 4 of the clock file; odd means that an update
    // is under way.
    ASSERT_EQ(pread(fd, &seq, 4, 4), 4);
    seq |= 1u;  // as a writer leaves it between its two steps
    ASSERT_EQ(pwrite(fd, &seq, 4, 4), 4);
    close(fd);
    // The clock is used in a child, so that a wait without end can be killed and reported instead
    // of stopping the whole test run.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        plat::sim::clock_step_ms(60000);
        // _exit ends the child without running the test program's own exit handlers; the status
        // carries the result.
        _exit(plat::time() >= before + 60 ? 0 : 1);
    }
    int status = -1;
    // Waits up to 600 times 100 ms, one minute. While the child runs, status keeps its -1, which
    // reads as neither exited nor signalled.
    for (int i = 0; i < 600 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(100000);
    if (!WIFEXITED(status) && !WIFSIGNALED(status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the clock reader still waits for the dead writer";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The child's step of 60 s shows up in the parent too, through the shared clock file.
    EXPECT_GE(plat::time(), before + 60);
}

TEST_F(SimPlatformTest, DevicesWithoutABoardFailToOpen) {
    // An opener that returns no device stands for a missing board, and open must report that as a
    // failure.
    plat::sim::set_device_opener([](const char*) { return std::shared_ptr<plat::sim::Device>(); });
    EXPECT_EQ(plat::open("/dev/avr_i2c", O_RDWR), -1);
    plat::sim::set_device_opener(nullptr);
}

}  // namespace
