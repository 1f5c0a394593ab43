// Setting the system clock from the board's real-time clock and back.
#include <cstdio>
#include <ctime>

#include "core/hw/cci_b.h"
#include "core/sysutil.h"
#include "core/timer.h"
#include "core/trace.h"
#include "platform/plat.h"

namespace {
constexpr int kProgramWait = 60;

void RunDateThenHwclock(const char* dateArg) {
    const char* date[] = {"/bin/date", dateArg, nullptr};
    RunProgram(date, kProgramWait);
    // The -w option copies the system clock to the hardware clock, so this has to follow date.
    const char* hwclock[] = {"/sbin/hwclock", "-w", nullptr};
    RunProgram(hwclock, kProgramWait);
}
}  // namespace

void InitSystemTimeFromRTC() {
    char text[32] = {};
    if (CI.GetTime(text) != 0) return;
    printf("RTC: %s\n", text);
    int year, month, day, hour, minute, second;
    // The count is tested first because fewer than six conversions leave some fields unset, and ||
    // then stops before reading them. Second 60 is let through, as a leap second may have it.
    if (sscanf(text, "%d/%d/%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) != 6 || month < 1 ||
        month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 60 || year < 1970 || year > 9999) {
        Trace(1, "RTC text not a date: system clock left as it is");
        return;
    }
    char arg[32];
    // The date program takes month, day, hour, minute, year and seconds in this order: 2024/3/5
    // 14:07:09 becomes 030514072024.09.
    snprintf(arg, sizeof arg, "%02d%02d%02d%02d%04d.%02d", month, day, hour, minute, year, second);
    printf("date %s\n", arg);
    printf("hwclock -w\n");
    RunDateThenHwclock(arg);
    time_delta = 0;
}

void SetDateAndTime(int month, int day, int year, int hour, int minute, int second) {
    // 24 becomes 2024. A negative year such as -1 becomes 1999 and fails the range test below.
    if (year < 100) year += 2000;
    // The values become the argument of date: a negative one would read as
    // an option, a wrong one would set a clock nobody asked for.
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 2000 || year > 2099 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59) {
        Trace(1, "clock not set: %d/%d/%d %d:%d:%d is not a date and time", month, day, year, hour, minute, second);
        return;
    }
    // Read before the clock moves, so that the difference at the end gives the size of the jump:
    // going from 10:00 to 11:00 adds about 3600 to time_delta. Successive settings add up there
    // until InitSystemTimeFromRTC zeroes it.
    time_t before = plat::time();
    char arg[40];
    snprintf(arg, sizeof arg, "%02d%02d%02d%02d%04d.%02d\n", month, day, hour, minute, year, second);
    RunDateThenHwclock(arg);
    char text[40];
    snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    int rc = CI.SetTime(text);
    if (rc != 0) printf("CI::SetTime Error: %d\n", rc);
    time_delta += static_cast<int32_t>(plat::time() - before);
}

time_t DateToTime(int month, int day, int year, int hour, int minute, int second) {
    if (year < 100) year += 2000;
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A negative value lets mktime decide whether daylight saving applies at that local time.
    tm.tm_isdst = -1;
    return mktime(&tm);
}
