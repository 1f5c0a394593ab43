// The whole program against the simulated tower with relay 1 made an
// intermittent blowdown in the folder's acf.ini and the sensor on the
// blowdown line: the tower stays near the set point for hours.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/controller_folder.h"

namespace {

using testsupport::read_file;
using testsupport::write_file;

using ControllerBlowdownTest = testsupport::ControllerFolderTest;

// A value "name=..." of a "plant get" reply; NAN when missing.
double Field(const std::string& reply, const std::string& name) {
    size_t at = reply.find(" " + name + "=");
    return at == std::string::npos ? NAN : strtod(reply.c_str() + at + name.size() + 2, nullptr);
}

TEST_F(ControllerBlowdownTest, AnIntermittentBlowdownHoldsTheTowerNearItsSetPoint) {
    if (testsupport::emulated_build()) GTEST_SKIP() << testsupport::kEmulatedBuildSkip;
    FollowTheBuildsSpeed();
    std::string acf = read_file(work_ + "/dacf.ini");
    size_t at = acf.find("R1Type=A");
    ASSERT_NE(at, std::string::npos);
    acf.replace(at, 8, "R1Type=E");
    acf += "[IntermittentBlowdowns]\r\nE1SetPoint=1500\r\nE1IntTime=10\r\nE1SampDur=120\r\nE1HoldTime=60\r\nE1MaxTime=5\r\n";
    write_file(work_ + "/acf.ini", acf);
    write_file(work_ + "/bacf.ini", acf);

    testsupport::ProcessResult program;
    // About four simulated hours.
    std::thread run([&] { program = runController({"CTRL_PLANT=tower", "CTRL_CLOCK_RATE=2880"}, 6000, "never"); });
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::scaled_ms(5500));
    std::string set;
    double low = 1e9, high = -1e9, lastHours = 0;
    int samples = 0;
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (set.compare(0, 2, "OK") != 0) {
            set = simctl({"plant", "set", "sample_line", "1"});
            continue;
        }
        std::string reply = simctl({"plant", "get"});
        double hours = Field(reply, "hours"), basin = Field(reply, "basin");
        if (!(hours > 1.0) || std::isnan(basin)) continue;  // the first hour settles
        low = std::min(low, basin);
        high = std::max(high, basin);
        lastHours = hours;
        ++samples;
    }
    run.join();
    ASSERT_EQ(set.compare(0, 2, "OK"), 0) << set << program.output.substr(0, 3000);
    ASSERT_GE(samples, 10);
    EXPECT_GE(lastHours, 3.0);
    EXPECT_GE(low, 1350.0);
    EXPECT_LE(high, 1650.0);
    EXPECT_NE(program.output.find("Intermittent"), std::string::npos) << program.output.substr(0, 3000);
}

}  // namespace
