// The whole program on the simulated board: logins at each level, a code
// change and the idle log-out, driven through the board's keypad and read
// back from the panel's control listing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/access_code.h"
#include "core/clog.h"
#include "core/section.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_env.h"
#include "tests/support/controller_folder.h"

namespace {

using testsupport::read_file;
using testsupport::run_program;

const char kTextSet[] = " 0123456789";

class PanelAccessProgramTest : public testsupport::ControllerFolderTest {
protected:
    std::string Screen() { return simctl({"lcd", "controls"}); }
    // A text shown, or the home screen (known by its alarm line).
    bool Shows(const std::string& text) {
        std::string want = text == kHome ? std::string("textbox id=702 ") : "text=\"" + text + "\"";
        return Screen().find(want) != std::string::npos;
    }
    static constexpr const char* kHome = "(home)";
    template <class F>
    static bool Within(int ms, F done) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::scaled_ms(ms));
        while (std::chrono::steady_clock::now() < until) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // The controls on the LCD without the frame count.
    std::string Controls() {
        std::string s = Screen();
        return s.compare(0, 9, "OK frames") == 0 ? s.substr(s.find('\n') + 1) : "";
    }
    void Send(const std::vector<std::string>& keys) {
        if (keys.empty()) return;
        std::vector<std::string> args = {"key"};
        args.insert(args.end(), keys.begin(), keys.end());
        std::string reply;
        ASSERT_TRUE(Within(10000, [&] { return (reply = simctl(args)).compare(0, 2, "OK") == 0; })) << reply;
        ASSERT_TRUE(Within(10000, [&] { return (reply = simctl({"status"})).find(" keys=0 ") != std::string::npos; }))
            << reply;
    }
    // Presses the keys in order, a few at a time (the board keeps 32). Each
    // ENTER waits for what it changes on the screen, so the next keys reach
    // the control it gives the focus to.
    void Press(const std::vector<std::string>& keys) {
        std::vector<std::string> chunk;
        for (const std::string& k : keys) {
            if (k != "ENTER") {
                chunk.push_back(k);
                if (chunk.size() == 8) Send(chunk), chunk.clear();
                continue;
            }
            Send(chunk);
            chunk.clear();
            std::string before = Controls();
            Send({k});
            EXPECT_TRUE(Within(10000, [&] { return Controls() != before; })) << "ENTER changed nothing on\n" << before;
        }
        Send(chunk);
    }
    // The keys that cycle a digit code into a field whose cursor stands after
    // its first character, then ENTER.
    static std::vector<std::string> Code(const char* code) {
        std::vector<std::string> keys;
        for (const char* c = code; *c; ++c) {
            if (c != code) keys.push_back("RIGHT");
            for (const char* s = kTextSet; *s && *s != *c; ++s) keys.push_back("UP");
        }
        keys.push_back("ENTER");
        return keys;
    }
    void Expect(const std::string& text, const char* step) {
        bool seen = Within(20000, [&] { return Shows(text); });
        EXPECT_TRUE(seen) << step << ": no \"" << text << "\" on\n" << Screen();
        if (!seen) failed_ = true;
    }
    // The program's clock runs fast; a result shown for 5 s is read at the
    // real rate.
    void Rate(double rate) {
        std::string own = plat::sim::dir();
        plat::sim::set_dir(work_);
        plat::sim::clock_set_rate(rate);
        plat::sim::set_dir(own);  // this process keeps its own clock
    }
    bool failed_ = false;
};

TEST_F(PanelAccessProgramTest, LoginsAtEachLevelACodeChangeAndTheIdleLogOut) {
    if (testsupport::emulated_build()) GTEST_SKIP() << testsupport::kEmulatedBuildSkip;
    FollowTheBuildsSpeed();
    std::string acf = read_file(work_ + "/dacf.ini");
    // Codes written into the file in the clear, as an installer might.
    for (auto kv : {std::make_pair("UserName=", "UserName=tower"), std::make_pair("LevelOneAccessCode=", "LevelOneAccessCode=9753"),
                    std::make_pair("LevelTwoAccessCode=", "LevelTwoAccessCode=1357"),
                    std::make_pair("LevelThreeAccessCode=", "LevelThreeAccessCode=2468")}) {
        size_t at = acf.find(std::string("\n") + kv.first);
        ASSERT_NE(at, std::string::npos) << kv.first;
        acf.replace(at + 1, strlen(kv.first), kv.second);
    }
    testsupport::write_file(work_ + "/dacf.ini", acf);

    testsupport::ProcessResult program;
    // The stop: a key without a panel meaning, only traced.
    std::thread run([&] {
        program = runController({"CTRL_PLANT=off", "CTRL_CLOCK_RATE=60"}, 120000, "Got keypress 5");
    });
    auto step = [&](const std::vector<std::string>& keys, const std::string& text, const char* what) {
        if (failed_) return;
        Press(keys);
        Expect(text, what);
    };
    Expect(kHome, "start");
    auto code = [](const char* c, std::vector<std::string> k) {
        for (const std::string& key : Code(c)) k.push_back(key);
        k.push_back("ENTER");  // "Continue"
        return k;
    };
    step({"F2"}, "Please enter password", "calibration asks for a code");
    step(code("2468", {}), "Master or Cal/HOA password required!", "level three");
    // After a refused login the focus is on "Continue": two TABs to the field.
    step(code("1357", {"TAB", "TAB"}), "CALIBRATION", "level two");
    step({"F1"}, kHome, "home");
    step({"ESC"}, "MAIN", "menu");
    step({"TAB", "TAB", "TAB", "TAB", "TAB", "TAB", "ENTER"}, "Please enter password", "set points ask");
    step(code("9753", {}), "SET POINTS", "level one");
    step({"ESC"}, "MAIN", "back in the menu");
    step({"TAB", "TAB", "TAB", "ENTER"}, "ACCESS CODES", "access codes");
    std::vector<std::string> change = {"TAB"};
    for (const std::string& k : Code("9753")) change.push_back(k);
    for (const std::string& k : Code("8642")) change.push_back(k);
    Rate(1);
    step(change, "Success", "code change");
    Rate(60);
    // No key: the panel logs out after 480 s and shows Home.
    if (!failed_) Expect(kHome, "idle log-out");
    step({"F2"}, "Please enter password", "logged out");
    step(code("9753", {}), "Wrong password! ", "old code");
    step(code("8642", {"TAB", "TAB"}), "CALIBRATION", "new code");
    simctl({"key", "5"});
    run.join();
    ASSERT_FALSE(failed_) << program.output.substr(program.output.size() > 4000 ? program.output.size() - 4000 : 0);

    // The codes are kept hashed only; the new one is what the web login
    // checks with the same call.
    std::string written = read_file(work_ + "/acf.ini");
    for (const char* plain : {"9753", "1357", "2468", "8642"}) EXPECT_EQ(written.find(plain), std::string::npos);
    EXPECT_EQ(program.output.find("8642"), std::string::npos);
    IniSection store;
    ASSERT_EQ(store.readAllSections(String((work_ + "/acf.ini").c_str())), 1);
    EXPECT_EQ(access_code::PanelLevel(store, "8642"), 5);
    EXPECT_EQ(access_code::WebLevel(access_code::PanelLevel(store, "8642")), 1);
    EXPECT_EQ(access_code::PanelLevel(store, "9753"), 2);
    EXPECT_EQ(access_code::PanelLevel(store, "1357"), 4);

    std::string log = read_file(work_ + "/Access.log");
    std::vector<std::pair<std::string, int>> records;
    for (size_t i = 0; i + 28 <= log.size(); i += 28) {
        auto r = reinterpret_cast<const unsigned char*>(log.data() + i);
        if (GetLe32(r) == 0) continue;
        EXPECT_EQ(GetLe32(r + 4), 4u);
        records.emplace_back(std::string(reinterpret_cast<const char*>(r + 8)), static_cast<int>(GetLe32(r + 20)));
    }
    std::vector<std::pair<std::string, int>> expect = {{"", 3}, {"", 2}, {"", 1}, {"L1 changed", 1}, {"", 0}, {"", 1}};
    EXPECT_EQ(records, expect);
}

}  // namespace
