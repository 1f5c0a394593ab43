// A working folder with its own configuration store and the simulated clock
// stopped at a known local time, for the data logs and reports.
#pragma once
#include <cstdio>
#include <ctime>
#include <string>

#include "core/globals.h"
#include "core/live_data.h"
#include "core/sysutil.h"
#include "platform/sim/sim_clock.h"
#include "tests/support/log_config.h"

namespace logtest {

// Console output of a call.
template <class F>
std::string Captured(F f) {
    fflush(stdout);
    testing::internal::CaptureStdout();
    f();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

class LogFolderTest : public testsupport::LogConfigTest {
protected:
    void SetUp() override {
        LogConfigTest::SetUp();
        savedDD_ = new DynamicData(DD);
        savedFormat_ = gData.dateFormat;
        gData.dateFormat = 0;
        Start(12, 15, 2026, 7, 31, 1);
    }
    void TearDown() override {
        DD = *savedDD_;
        delete savedDD_;
        gData.dateFormat = savedFormat_;
        LogConfigTest::TearDown();
    }
    // Stops the clock at a local time.
    void Start(int month, int day, int year, int hour, int minute, int second) {
        plat::sim::clock_start_at(DateToTime(month, day, year, hour, minute, second), 0.0);
    }
    static time_t Local(int month, int day, int year, int hour, int minute, int second) {
        return DateToTime(month, day, year, hour, minute, second);
    }
    DynamicData* savedDD_ = nullptr;
    int savedFormat_ = 0;
};

}  // namespace logtest
