// The whole program, as the run script starts it, against the simulated
// tower: relay 1 must cycle the bleed on the shipped defaults.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/clog.h"
#include "tests/support/controller_folder.h"

namespace {

using testsupport::read_file;

using ControllerTowerTest = testsupport::ControllerFolderTest;

TEST_F(ControllerTowerTest, ShippedDefaultsCycleTheBleedOnTheTower) {
    if (std::string(CTRL_TEST_EMULATOR).size() || getenv("CTRL_SANITIZE_RUN"))
        GTEST_SKIP() << "timing of a whole program run is not meaningful under an emulator";

    // About two simulated hours in twenty seconds.
    auto r = runController({"CTRL_PLANT=tower", "CTRL_CLOCK_RATE=360"}, 20000);
    ASSERT_NE(r.output.find("Detected Model#: "), std::string::npos) << r.output.substr(0, 4000);

    // Every relay switch left an event-log record: count relay 1's edges.
    std::string log = read_file(work_ + "/Event.log");
    ASSERT_GE(log.size(), 16u);
    int edges = 0;
    bool last = false;
    for (size_t at = 0; at + 8 <= log.size(); at += 8) {
        uint32_t time = GetLe32(reinterpret_cast<const unsigned char*>(log.data() + at));
        if (time == 0) continue;
        bool on = GetLe32(reinterpret_cast<const unsigned char*>(log.data() + at + 4)) & 1u;
        if (on != last) ++edges;
        last = on;
    }
    EXPECT_GE(edges, 2) << "relay 1 did not open and close the bleed";
}

}  // namespace
