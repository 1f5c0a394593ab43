// The whole program started in a fresh working folder that holds
// UNTESTED.TXT: the production test comes first, before any configuration,
// driven by keys on the simulated board (the black page on the LCD, the
// raw readings, the test relay and its LED); once it has ended the file is
// gone and start-up goes on (splash, configuration load) to Home. A unit
// that has once started for service keeps a mark in FRAM, after which the
// file no longer leads into the test.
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
    // The board's relay or LED mask ("OK 0x02 00000010" -> 0x02).
    int Mask(const char* what) {
        std::string r = simctl({what});
        return r.compare(0, 5, "OK 0x") == 0 ? std::stoi(r.substr(5, 2), nullptr, 16) : -1;
    }
    bool MaskIs(const char* what, int mask) {
        return Within(10000, [&] { return Mask(what) == mask; });
    }
    bool AllBlack() {
        std::string r = lcd_ = simctl({"lcd"});
        return r.size() >= 3 + 2048 && r.find_first_not_of("0\n", 3) == std::string::npos;
    }
    // The commissioned mark in the board's FRAM file.
    bool Commissioned() {
        std::string fram = testsupport::read_file(work_ + "/sim/board/fram.bin");
        return fram.size() > 2041 && static_cast<unsigned char>(fram[2040]) == 0x5A &&
               static_cast<unsigned char>(fram[2041]) == 0xA5;
    }
    std::string lcd_;
};

TEST_F(ProductionRouteTest, TestDrivenByKeysThenStartUpThenHome) {
    if (testsupport::emulated_build()) GTEST_SKIP() << testsupport::kEmulatedBuildSkip;
    FollowTheBuildsSpeed();
    testsupport::write_file(work_ + "/UNTESTED.TXT", "");
    testsupport::ProcessResult program;
    std::thread run([&] { program = runController({"CTRL_CLOCK_RATE=20"}, 120000, "Got keypress 5"); });

    // The black page lights every pixel; no configuration meanwhile.
    bool black = Within(60000, [&] { return AllBlack(); });
    bool configured = file_exists(work_ + "/acf.ini");

    // The I/O summary with the raw readings of the board.
    bool set = simctl({"sensor", "1", "0", "1000"}).compare(0, 2, "OK") == 0 &&
               simctl({"sensor", "1", "1", "32768"}).compare(0, 2, "OK") == 0;
    bool summary = black && Key("TAB") && Shows("Device  Status Device Status mV");
    bool readings = summary && Within(20000, [&] {
                        std::string s = Screen();
                        return s.find("text=\"89") != std::string::npos && s.find("OVR") != std::string::npos;
                    });
    std::string summaryScreen = Screen();

    // The test relay: up lights relay 2, down twice relay 8; its LED with it.
    bool up = summary && Key("8") && MaskIs("relays", 0x02) && MaskIs("leds", 0x02);
    bool down = up && Key("2") && Key("2") && MaskIs("relays", 0x80) && MaskIs("leds", 0x80);

    // The final page; ENTER ends the test.
    bool final = summary && Key("TAB") && Shows("Run As Quellmark?");
    bool stillTesting = file_exists(work_ + "/UNTESTED.TXT");
    bool markedEarly = Commissioned();
    bool home = final && Key("ENTER") && Shows("textbox id=702");
    std::string last = Screen();
    Key("5");
    run.join();

    ASSERT_TRUE(black) << lcd_.substr(0, 300) << "\n" << program.output.substr(0, 3000);
    EXPECT_FALSE(configured) << "no configuration is loaded during the test";
    EXPECT_TRUE(set);
    ASSERT_TRUE(summary) << last;
    EXPECT_TRUE(readings) << summaryScreen;
    EXPECT_TRUE(up) << Mask("relays");
    EXPECT_TRUE(down) << Mask("relays");
    ASSERT_TRUE(final) << last;
    EXPECT_TRUE(stillTesting);
    EXPECT_FALSE(markedEarly) << "not commissioned before the test has ended";
    ASSERT_TRUE(home) << last << program.output.substr(0, 4000);
    EXPECT_FALSE(file_exists(work_ + "/UNTESTED.TXT"));
    EXPECT_TRUE(file_exists(work_ + "/acf.ini"));
    EXPECT_NE(program.output.find("Initializing the quellmark"), std::string::npos);
    EXPECT_TRUE(Commissioned());
}

TEST_F(ProductionRouteTest, AfterANormalStartALaterTestFileIsIgnored) {
    const char kIgnored[] = "E: UNTESTED.TXT ignored: this unit is commissioned (file left in place)";
    auto first = runController({"CTRL_CLOCK_RATE=20"}, 120000, "Detected Model#:");
    ASSERT_NE(first.output.find("Detected Model#:"), std::string::npos) << first.output;
    EXPECT_TRUE(Commissioned()) << "marked at its first normal start";

    testsupport::write_file(work_ + "/UNTESTED.TXT", "");
    auto second = runController({"CTRL_CLOCK_RATE=20"}, 120000, "Detected Model#:");
    EXPECT_NE(second.output.find(kIgnored), std::string::npos) << second.output;
    EXPECT_NE(second.output.find("Initializing the quellmark"), std::string::npos) << second.output;
    EXPECT_NE(second.output.find("Detected Model#:"), std::string::npos) << second.output;
    EXPECT_TRUE(file_exists(work_ + "/UNTESTED.TXT")) << "the file is left in place";
}

}  // namespace
