// The whole program, as the run script starts it, against the simulated
// tower: relay 1 must cycle the bleed on the shipped defaults.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/clog.h"
#include "tests/support/controller_folder.h"

namespace {

using testsupport::read_file;

using ControllerTowerTest = testsupport::ControllerFolderTest;

TEST_F(ControllerTowerTest, ShippedDefaultsCycleTheBleedOnTheTower) {
    if (testsupport::emulated_build()) GTEST_SKIP() << testsupport::kEmulatedBuildSkip;
    FollowTheBuildsSpeed();

    // About two simulated hours in two and a half seconds.
    auto r = runController({"CTRL_PLANT=tower", "CTRL_CLOCK_RATE=2880"}, 2500);
    ASSERT_NE(r.output.find("Detected Model#: "), std::string::npos) << r.output.substr(0, 4000);

    // Every relay switch left an event-log record: count relay 1's edges.
    std::string log = read_file(work_ + "/Event.log");
    ASSERT_GE(log.size(), 16u);
    int edges = 0;
    bool last = false;
    uint32_t since = 0;
    double openSecs = 0.0;  // of the bleed periods that ended
    for (size_t at = 0; at + 8 <= log.size(); at += 8) {
        uint32_t time = GetLe32(reinterpret_cast<const unsigned char*>(log.data() + at));
        if (time == 0) continue;
        bool on = GetLe32(reinterpret_cast<const unsigned char*>(log.data() + at + 4)) & 1u;
        if (on != last) {
            ++edges;
            if (!on) openSecs += time - since;
            since = time;
        }
        last = on;
    }
    EXPECT_GE(edges, 2) << "relay 1 did not open and close the bleed";

    // The makeup (contact) and bleed (paddlewheel) meters of the shipped
    // defaults counted the tower's water into their FRAM totals; the bleed
    // only while relay 1 was open (10000 L/h then, in 10 L contacts). The
    // run ends in a kill, which may fall between a value and its complement:
    // the value copy is read, one update apart from its complement at most.
    std::string fram = read_file(work_ + "/sim/board/fram.bin");
    ASSERT_EQ(fram.size(), 2048u);
    auto total = [&](int value, int copy) {
        unsigned char b[4];
        (void)copy;
        for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(fram[static_cast<size_t>(value + i)]);
        float v;
        memcpy(&v, b, 4);
        return static_cast<double>(v);
    };
    double makeup = total(1526 - 4 * 8, 1458 - 4 * 8), bleed = total(1526 - 4 * 9, 1458 - 4 * 9);
    const double litresPerSec = 10000.0 / 3600.0;
    double tail = last ? 3600.0 * 3 : 0.0;  // a bleed still open at the end
    EXPECT_GE(bleed, 0.8 * openSecs * litresPerSec - 20.0) << openSecs;
    EXPECT_LE(bleed, 1.2 * (openSecs + tail) * litresPerSec + 20.0) << openSecs;
    EXPECT_GT(makeup, bleed);
}

}  // namespace
