// The whole program started in a fresh working folder that holds
// UNTESTED.TXT: the production test comes first, before any configuration;
// once it has ended start-up goes on (splash, configuration load) to Home.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/controller_folder.h"

namespace {

using testsupport::file_exists;

class ProductionRouteTest : public testsupport::ControllerFolderTest {
protected:
    std::string Screen() { return simctl({"lcd", "controls"}); }
    bool Shows(const std::string& text) {
        return Within(60000, [&] { return Screen().find(text) != std::string::npos; });
    }
    bool Key(const char* key) {
        return Within(10000, [&] { return simctl({"key", key}).compare(0, 2, "OK") == 0; });
    }
};

TEST_F(ProductionRouteTest, TestScreenThenStartUpThenHome) {
    if (std::string(CTRL_TEST_EMULATOR).size() || getenv("CTRL_SANITIZE_RUN"))
        GTEST_SKIP() << "timing of a whole program run is not meaningful under an emulator";
    testsupport::write_file(work_ + "/UNTESTED.TXT", "");
    testsupport::ProcessResult program;
    std::thread run([&] { program = runController({"CTRL_CLOCK_RATE=20"}, 120000, "Got keypress 5"); });

    bool test = Shows("Production Test");
    std::string testScreen = Screen();
    bool configured = file_exists(work_ + "/acf.ini");
    bool ended = test && Key("ENTER");
    bool home = ended && Shows("textbox id=702");
    std::string last = Screen();
    Key("5");
    run.join();

    ASSERT_TRUE(test) << testScreen << program.output.substr(0, 3000);
    EXPECT_FALSE(configured) << "no configuration is loaded during the test";
    ASSERT_TRUE(home) << last << program.output.substr(0, 4000);
    EXPECT_FALSE(file_exists(work_ + "/UNTESTED.TXT"));
    EXPECT_TRUE(file_exists(work_ + "/acf.ini"));
    EXPECT_NE(program.output.find("Initializing the quellmark"), std::string::npos);
}

}  // namespace
