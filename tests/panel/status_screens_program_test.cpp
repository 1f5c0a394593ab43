// The whole program on the shipped defaults against the simulated tower,
// read back from the panel's control listing: Home follows the tower's
// conductivity, a high conductivity reaches the alarms screen, the output
// summary follows the bleed relay. Each screen is saved as a PNG in
// panel-screens/ of the test's folder for a person to look at.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/controller_folder.h"

namespace {

using testsupport::file_exists;
using testsupport::run_program;

class StatusScreensProgramTest : public testsupport::ControllerFolderTest {
protected:
    std::string Screen() { return simctl({"lcd", "controls"}); }
    // The shown text of control id, "?" when it is not on the LCD.
    std::string Text(int id) {
        std::string s = Screen(), at = " id=" + std::to_string(id) + " ";
        size_t p = s.find(at);
        if (p == std::string::npos) return "?";
        size_t q = s.find("text=\"", p) + 6;
        return s.substr(q, s.find("\"\n", q) - q);
    }
    std::string Focused() {
        std::string s = Screen();
        size_t p = s.find("focus=1");
        if (p == std::string::npos) return "?";
        size_t q = s.find("text=\"", p) + 6;
        return s.substr(q, s.find("\"\n", q) - q);
    }
    // The board refuses keys while its buffer is full; try again.
    bool Key(const char* key) {
        return Within(10000, [&] { return simctl({"key", key}).compare(0, 2, "OK") == 0; });
    }
    // From the main menu: TAB to the button, then ENTER. Each TAB is seen to
    // move the focus before the next, so keys never queue up past the button.
    bool Choose(const std::string& button) {
        std::string now = Focused();
        for (int i = 0; i < 40 && now != button; ++i) {
            std::string before = now;
            if (!Key("TAB")) return false;
            Within(3000, [&] { return (now = Focused()) != before && now != "?"; });
        }
        return Focused() == button && Key("ENTER");
    }
    void Png(const char* name) {
        mkdir(ShotDir().c_str(), 0755);
        std::string reply = simctl({"lcd", "png", ShotDir() + "/" + name, "4"});
        EXPECT_EQ(reply.compare(0, 2, "OK"), 0) << name << ": " << reply;
        EXPECT_TRUE(file_exists(ShotDir() + "/" + name)) << name;
    }
    static std::string ShotDir() {
        char cwd[4096];
        return std::string(getcwd(cwd, sizeof cwd) ? cwd : ".") + "/panel-screens";
    }
};

TEST_F(StatusScreensProgramTest, HomeAlarmsAndOutputSummaryFollowTheTower) {
    if (testsupport::emulated_build()) GTEST_SKIP() << testsupport::kEmulatedBuildSkip;
    FollowTheBuildsSpeed();
    testsupport::ProcessResult program;
    std::thread run([&] { program = runController({"CTRL_PLANT=tower", "CTRL_CLOCK_RATE=20"}, 120000, "Got keypress 5"); });

    // Home: the one conductivity channel as the large reading, changing.
    std::string first, later;
    bool home = Within(30000, [&] {
        first = Text(719);
        return first != "?" && first != "" && first != "Err" && first != "28736";
    });
    bool changed = home && Within(30000, [&] { return (later = Text(719)) != first && later != "?"; });
    std::string units = Text(718);
    if (home) Png("home.png");

    // A high conductivity: the alarm line on Home, then the alarms screen.
    std::string set = home ? simctl({"plant", "set", "cond", "4000"}) : "";
    bool alarmed = home && Within(30000, [&] { return Text(702).find("High") != std::string::npos; });
    bool menu = alarmed && Key("ESC") && Within(10000, [&] { return Text(100) != "?"; });
    std::string menuScreen = Screen();
    bool alarms = menu && Within(10000, [&] { return Focused() != "?"; }) && Choose("Alarms") &&
                  Within(10000, [&] { return Text(801).find("High") != std::string::npos; });
    std::string alarmText = Text(801);
    if (alarms) Png("alarms.png");

    // The bleed relay on the output summary: on while high, off once low.
    bool summary = alarms && Key("ESC") && Within(10000, [&] { return Focused() != "?"; }) &&
                   Choose("Output Summary") && Within(10000, [&] { return Text(308) == "Bleed"; });
    std::string on, off;
    // On: the time it has been on, then its status word.
    bool switchedOn = summary && Within(20000, [&] { return (on = Text(349)).size() >= 8 && on[2] == ':'; });
    std::string onScreen = Screen();
    if (switchedOn) Png("output-summary.png");
    std::string low = switchedOn ? simctl({"plant", "set", "cond", "500"}) : "";
    bool switchedOff = switchedOn && Within(20000, [&] { return (off = Text(349)).compare(0, 3, "OFF") == 0; });
    std::string last = Screen();
    simctl({"key", "5"});
    run.join();

    ASSERT_TRUE(home) << program.output.substr(0, 3000);
    EXPECT_TRUE(changed) << first << " " << later;
    EXPECT_TRUE(units == "\\xE6S" || units == "mS" || units == "ppm") << units;
    EXPECT_EQ(set.compare(0, 2, "OK"), 0) << set;
    ASSERT_TRUE(alarmed) << last;
    ASSERT_TRUE(menu) << menuScreen;
    ASSERT_TRUE(alarms) << menuScreen;
    EXPECT_NE(alarmText.find("High"), std::string::npos) << alarmText;
    ASSERT_TRUE(summary) << last;
    EXPECT_TRUE(switchedOn) << on << "\n" << onScreen;
    EXPECT_EQ(low.compare(0, 2, "OK"), 0) << low;
    EXPECT_TRUE(switchedOff) << off << "\n" << last;
    EXPECT_EQ(Text(342), "?") << "the controller has ended";
}

}  // namespace
