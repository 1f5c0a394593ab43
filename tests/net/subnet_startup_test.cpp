#include <gtest/gtest.h>

#include <string>

#include "net/addm.h"
#include "net/httpg.h"
#include "tests/net/net_fixture.h"
#include "tests/support/controller_folder.h"

namespace {

// A new installation is a stand-alone unit: start-up starts the services,
// and none of them opens the network.
class SubnetStartupTest : public testsupport::ControllerFolderTest {};

TEST_F(SubnetStartupTest, DefaultConfigurationSendsNoDatagram) {
    // The upgrade check runs in a thread of its own: its line may come before
    // or after the model line, so the run lasts until both show.
    auto r = runController({"CTRL_CLOCK_RATE=20"}, 60000, "Detected Model#:\nChecking for upgrade through ethernet..");
    const std::string& out = r.output;
    size_t vuz = out.find("VUZ Starting..");
    ASSERT_NE(vuz, std::string::npos) << out;
    EXPECT_NE(out.find("Unknown\r", vuz), std::string::npos) << out;
    EXPECT_NE(out.find("service[MODBUS]->Init()", vuz), std::string::npos) << out;
    EXPECT_NE(out.find("Device is not a master..httpg is not started"), std::string::npos) << out;
    EXPECT_NE(out.find("Checking for upgrade through ethernet.."), std::string::npos) << out;
    for (const char* never : {"Detection on port", "DDPS", "Starting HTTPG Services..", "DDPR"})
        EXPECT_EQ(out.find(never), std::string::npos) << never << "\n" << out;
}

class DefaultStoreTest : public nettest::StoreTest {};

TEST_F(DefaultStoreTest, ShippedDefaultsMakeAStandAloneUnit) {
    Store(testsupport::read_file(testsupport::source_dir() + "/config/dacf.ini"));
    Addm addm;
    addm.Init();
    EXPECT_TRUE(addm.IsUnknown());
    EXPECT_FALSE(addm.QmStart());
    EXPECT_FALSE(addm.Running());
    Httpg gw;
    gw.discovery = &addm;
    gw.QmStart();
    EXPECT_FALSE(gw.Running());
}

}  // namespace
