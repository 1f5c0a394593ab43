// Scheduled controls against the wall clock: a time zone with daylight
// saving, the calendar set to a local date and time, and scans a few
// seconds apart across days and weeks.
#pragma once
#include <cstdlib>
#include <ctime>
#include <string>

#include "core/timer.h"
#include "tests/control/feed_fixture.h"

// Over any control-side fixture (the panel on the board too).
template <class Base>
class WallClock : public Base {
protected:
    void SetUp() override {
        const char* tz = getenv("TZ");
        savedTz_ = tz ? tz : "";
        hadTz_ = tz != nullptr;
        // US Eastern rules, written out so no zone files are needed.
        setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
        tzset();
        Base::SetUp();
    }
    void TearDown() override {
        Base::TearDown();
        if (hadTz_)
            setenv("TZ", savedTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static time_t Local(int year, int month, int day, int hour, int minute, int second = 0) {
        struct tm t {};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        t.tm_isdst = -1;
        return mktime(&t);
    }
    static void SetClock(time_t when) { plat::sim::clock_set_calendar(when); }
    // The clock set by hand: the run-time clock does not move with it.
    static void SetClockBy(long seconds) {
        plat::sim::clock_jump(seconds);
        time_delta += static_cast<int32_t>(seconds);
    }
    static struct tm Now() {
        time_t now = plat::time();
        struct tm t {};
        localtime_r(&now, &t);
        return t;
    }
    // Scans `seconds` in steps of `step` seconds; the relay's coil changes
    // with their local time of day as "+hh:mm:ss" / "-hh:mm:ss".
    std::string Switches(int relay, long seconds, int step = 1) {
        std::string out;
        bool last = Base::Coil(relay);
        this->Quiet([&] {
            for (long t = 0; t < seconds; t += step) {
                IOManager.ScanPass();
                bool on = Base::Coil(relay);
                if (on != last) {
                    last = on;
                    struct tm n = Now();
                    char text[24];
                    snprintf(text, sizeof text, "%c%d.%02d:%02d:%02d ", on ? '+' : '-', n.tm_wday, n.tm_hour, n.tm_min, n.tm_sec);
                    out += text;
                }
                plat::sim::clock_step_ms(static_cast<uint64_t>(step) * 1000);
            }
        });
        return out;
    }
    void RunSteps(long seconds, int step) {
        this->Quiet([&] {
            for (long t = 0; t < seconds; t += step) {
                IOManager.ScanPass();
                plat::sim::clock_step_ms(static_cast<uint64_t>(step) * 1000);
            }
        });
    }

private:
    std::string savedTz_;
    bool hadTz_ = false;
};

class ScheduleTest : public WallClock<FeedTest> {};
