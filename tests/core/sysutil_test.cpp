/*
 * Tests date texts, week counters, number parsing, child processes and clock setting against a
 * simulated platform. at() sets the simulated clock to a local time, clock_set_rate() makes it run
 * faster so that time-outs end soon, a script file decides how a started program behaves, and
 * commands.log shows what was run. The date format and time_delta are globals, so the fixture
 * resets them after each test.
 */
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <string>

#include "core/globals.h"
#include "core/sysutil.h"
#include "core/timer.h"
#include "platform/plat.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_env.h"
#include "tests/support/test_support.h"

namespace {

class SysutilTest : public testsupport::SimFolderTest {
protected:
    void TearDown() override {
        gData.dateFormat = 0;
        time_delta = 0;
        SimFolderTest::TearDown();
    }
    void at(int year, int month, int day, int hour = 12) {
        struct tm tm {};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        // Leaves it to mktime() to work out whether daylight saving time applies on that date.
        tm.tm_isdst = -1;
        plat::sim::clock_start_at(mktime(&tm), 0);
    }
};

TEST_F(SysutilTest, DateTextsFollowTheDateFormat) {
    char text[9];
    // An unknown format such as 7 falls back to month/day/year.
    struct {
        int format;
        const char* out;
    } cases[] = {{0, "12/31/05"}, {1, "31/12/05"}, {2, "05/12/31"}, {7, "12/31/05"}};
    for (auto& c : cases) {
        strcpy(text, "12/31/05");
        EXPECT_STREQ(curdate(text, c.format), c.out) << c.format;
    }
    // Shorter than the eight characters of MM/DD/YY, this text comes back unchanged although
    // format 1 would swap month and day.
    char shortText[] = "1/2/05";
    EXPECT_STREQ(curdate(shortText, 1), "1/2/05");

    at(2007, 1, 2, 3);
    char buf[32];
    SetDateFormat(0);
    EXPECT_STREQ(cur_date_time(buf), "01-02-07 03:00:00");
    SetDateFormat(2);
    EXPECT_STREQ(cur_date_time(buf), "07-01-02 03:00:00");
    EXPECT_STREQ(FormatLogDate(plat::time(), buf), "07/01/02,03:00:00,");
    EXPECT_STREQ(strdate(buf), "01/02/07");  // whatever the format
}

// Weeks count in sevens from that day: 29 January is 28 days on, 28 / 7 = 4, and 4 wraps to 0 in a
// cycle of four.
TEST_F(SysutilTest, WeekCountersStartOnFirstOfJanuary2006) {
    at(2006, 1, 1);
    EXPECT_EQ(current_week_of_4(), 0);
    EXPECT_EQ(current_week_of_2(), 0);
    at(2006, 1, 8);
    EXPECT_EQ(current_week_of_4(), 1);
    EXPECT_EQ(current_week_of_2(), 1);
    at(2006, 1, 29);
    EXPECT_EQ(current_week_of_4(), 0);
}

TEST_F(SysutilTest, TimerTextsTakeTheirDefaults) {
    int h = -1, m = -1;
    char ampm = 0;
    parse_time_string("7,30", h, m, ampm);
    EXPECT_EQ(h, 7);
    EXPECT_EQ(m, 30);
    EXPECT_EQ(ampm, 'A');
    char kind, ap;
    int a, b;
    long secs;
    parse_add_string("y,11,45,P,600", kind, a, b, ap, secs);
    EXPECT_EQ(kind, 'y');
    EXPECT_EQ(a, 11);
    EXPECT_EQ(b, 45);
    EXPECT_EQ(ap, 'P');
    EXPECT_EQ(secs, 600);
    // The variables still hold the values of the first call, so these defaults must really be
    // written.
    parse_add_string("", kind, a, b, ap, secs);
    EXPECT_EQ(kind, 'n');
    EXPECT_EQ(ap, 'A');
    EXPECT_EQ(secs, 0);
}

// Leading blanks and a sign are taken, reading stops at the first character that is no digit, and
// null or a text without digits gives 0. Beyond the int range the result stays at the limit:
// 2147483648 gives 2147483647.
TEST_F(SysutilTest, DecimalNumbersReadAsPercentDWithoutOverflow) {
    struct {
        const char* text;
        int value;
    } cases[] = {{"42", 42},          {"  -7x", -7},         {"x7", 0},
                 {"", 0},             {nullptr, 0},          {"2147483647", 2147483647},
                 {"2147483648", INT_MAX}, {"-99999999999999999999", INT_MIN}, {"3363\n", 3363}};
    for (auto& c : cases) EXPECT_EQ(DecimalInt(c.text), c.value) << (c.text ? c.text : "null");
    int h, m;
    char ampm;
    parse_time_string("99999999999,-99999999999,P", h, m, ampm);
    EXPECT_EQ(h, INT_MAX);
    EXPECT_EQ(m, INT_MIN);
}

TEST_F(SysutilTest, ChildPastItsTimeOutIsEndedAndFails) {
    testsupport::write_file(plat::sim::sim_path("script"), "pppd hang\nmount exit 2\n");
    // At 200 times real speed the 5 s time-out below takes 25 ms.
    plat::sim::clock_set_rate(200);
    const char* hang[] = {"/usr/sbin/pppd", "call", "razu", nullptr};
    pid_t pid = plat::spawn(hang);
    // The test must stop here on failure, because waitpid() takes -1 to mean any child.
    ASSERT_GT(pid, 0);
    int status = 0;
    EXPECT_FALSE(WaitForChild(pid, status, 5));
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), -1);  // reaped: no zombie left
    const char* mount[] = {"/bin/mount", "-t", "vfat", "/dev/sda1", "/mnt/usb", nullptr};
    EXPECT_FALSE(RunProgram(mount, 60));
    const char* ok[] = {"/sbin/route", "add", "default", nullptr};
    EXPECT_TRUE(RunProgram(ok, 600));  // 3 s of real time: ample for a busy machine
}

// Each bad row changes one field of 1/2/7 3:4:5 to a value outside its range.
TEST_F(SysutilTest, SetDateAndTimeRunsNothingForValuesThatAreNoDate) {
    plat::sim::clock_set_rate(60.0);  // date and hwclock get a minute each: a second of real time
    struct {
        int month, day, year, hour, minute, second;
    } bad[] = {{0, 2, 7, 3, 4, 5},   {13, 2, 7, 3, 4, 5},  {1, 0, 7, 3, 4, 5},   {1, 32, 7, 3, 4, 5},
               {1, 2, -1, 3, 4, 5},  {1, 2, 1999, 3, 4, 5}, {1, 2, 2100, 3, 4, 5}, {1, 2, 7, -1, 4, 5},
               {1, 2, 7, 24, 4, 5},  {1, 2, 7, 3, -4, 5},  {1, 2, 7, 3, 60, 5},  {1, 2, 7, 3, 4, -5},
               {1, 2, 7, 3, 4, 60}};
    std::string log = plat::sim::sim_path("commands.log");
    testing::internal::CaptureStdout();
    for (auto& b : bad) SetDateAndTime(b.month, b.day, b.year, b.hour, b.minute, b.second);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(testsupport::read_file(log).find("/bin/date"), std::string::npos) << testsupport::read_file(log);
    EXPECT_NE(out.find("E: clock not set: 1/2/2100 3:4:5 is not a date and time"), std::string::npos) << out;

    testing::internal::CaptureStdout();
    // The text for date is MMDDhhmmCCYY.ss, here 1231, 2359, 2099 and .59. This valid call has to
    // come after the bad rows, whose check needs a log without /bin/date.
    SetDateAndTime(12, 31, 2099, 23, 59, 59);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(testsupport::read_file(log).find("\"/bin/date\",\"123123592099.59\\n\""), std::string::npos)
        << testsupport::read_file(log);
}

TEST_F(SysutilTest, DeletingAMissingFileCreatesNothing) {
    std::string path = dir_ + "/nothing.log";
    testing::internal::CaptureStdout();
    // Opening a file for writing can create it, so the failed delete must not leave an empty file
    // behind.
    EXPECT_FALSE(delete_file(path.c_str()));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("unable to open file("), std::string::npos);
    EXPECT_FALSE(testsupport::file_exists(path));
}

}  // namespace
