/*
 * Runs the whole controller against a simulated modem while a second thread plays the caller, then
 * checks the controller's output and the simulated command log for an answered call.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/sim/sim_env.h"
#include "platform/sim/sim_modem.h"
#include "tests/support/controller_folder.h"

namespace {

// With a modem on its port the controller finds it at start-up and its main
// thread becomes the dial server, which answers a caller after seven rings.
class DialupStartupTest : public testsupport::ControllerFolderTest {};

TEST_F(DialupStartupTest, AFoundModemMakesTheMainThreadTheDialServer) {
    plat::sim::set_dir(work_);
    for (const char* peer : {"razu", "dtap"}) {
        std::string f = plat::sim::root_path((std::string("/etc/ppp/peers/") + peer).c_str());
        // Cutting at the last slash leaves the directory, so a path ending in /peers/razu gives
        // /peers.
        plat::sim::make_dirs(f.substr(0, f.rfind('/')));
        testsupport::write_file(f, "noauth\n");
    }
    plat::sim::SimModem modem;
    ASSERT_TRUE(modem.ok());
    // The caller needs its own thread, because runController occupies this one until it has a
    // result.
    auto caller = std::async(std::launch::async, [&] {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // Rings wait until the modem has received ats0=0; after 120 seconds the caller rings
        // anyway, so a missing command cannot hang the test.
        while (!modem.Seen("ats0=0") && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Must match the RingCount expected below.
        modem.Ring(7);
    });
    auto r = runController({"CTRL_CLOCK_RATE=20"}, 120000, "Specified PPP Time-Out Period");
    caller.wait();
    const std::string& out = r.output;
    EXPECT_NE(out.find("Modem found.."), std::string::npos) << out;
    EXPECT_NE(out.find("External Zoom Modem."), std::string::npos) << out;
    EXPECT_NE(out.find("Starting modem dialup server"), std::string::npos) << out;
    EXPECT_NE(out.find("RingCount = 7"), std::string::npos) << out;
    EXPECT_NE(out.find("DirectModem()"), std::string::npos) << out;
    EXPECT_NE(out.find("Specified PPP Time-Out Period"), std::string::npos) << out;
    std::string log = testsupport::read_file(work_ + "/sim/commands.log");
    // The dtap peer marks an answered call; dialling out would name razu.
    EXPECT_NE(log.find(R"("argv":["/usr/sbin/pppd","/dev/modem","38400","updetach","call","dtap"])"), std::string::npos)
        << log;
}

}  // namespace
