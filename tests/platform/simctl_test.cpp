// The command-line tool against a running program that owns a simulated
// board: it sees the relays switch, presses keys the program reads, and
// saves the LCD image.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "tests/support/test_support.h"

namespace {

using testsupport::ProcessResult;
using testsupport::run_program;

std::string tool(const char* name) {
    std::string controller = testsupport::controller_binary();
    return controller.substr(0, controller.rfind('/')) + "/tools/" + name;
}

// Every test talks to its simulated board through dir_: simctl gets it as --dir, the program as
// CTRL_SIM_DIR.
class SimctlTest : public testsupport::SimFolderTest {
protected:
    ProcessResult Simctl(std::vector<std::string> args) {
        args.insert(args.begin(), {tool("simctl"), "--dir", dir_});
        return run_program(args, dir_, {}, 20000);
    }
    // Asks until the reply starts with `want` or the time is up.
    bool WaitFor(const std::vector<std::string>& args, const std::string& want, int ms = 30000) {
        // The limit is looked at only between requests, so one slow request, itself allowed 20
        // seconds, can carry the wait past it.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            last_ = Simctl(args).output;
            if (last_.compare(0, want.size(), want) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // The latest reply, kept so that a failed wait can show what came instead.
    std::string last_;
};

TEST_F(SimctlTest, SeesRelaysSwitchPressesKeysAndSavesTheLcd) {
    ProcessResult program;
    // run_program blocks until its program ends, so it runs in a thread while the test sends
    // requests. The thread writes `program`, which may be read only after the join.
    std::thread run([&] {
        program = run_program({tool("boardtest"), "relays", "0x05", "lcd", "border", "wait-key", "relays", "0x0A",
                               "wait-key", "relays", "0"},
                              dir_, {"CTRL_SIM_DIR=" + dir_}, 60000);
    });
    // The program stops at its first wait-key with the relays still at 0x05, so these checks
    // cannot miss the state.
    EXPECT_TRUE(WaitFor({"relays"}, "OK 0x05 00000101")) << last_;
    EXPECT_TRUE(WaitFor({"leds"}, "OK 0x05")) << last_;

    std::string png = dir_ + "/panel.png";
    ProcessResult saved = Simctl({"lcd", "png", png, "2"});
    EXPECT_EQ(saved.exit_code, 0) << saved.output;
    std::string data = testsupport::read_file(png);
    // The PNG signature (8 bytes) and the header chunk (25) make 33, so a longer file has
    // something after them.
    ASSERT_GT(data.size(), 33u);
    EXPECT_EQ(data.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    // The width is big-endian in bytes 16 to 19. 256 is 00 00 01 00, so byte 18 is 1 and byte 19
    // is 0.
    EXPECT_EQ(static_cast<uint8_t>(data[19]), 0);  // width 256, high bytes
    EXPECT_EQ(static_cast<uint8_t>(data[18]), 1);
    std::string picture = Simctl({"lcd", "txt"}).output;
    EXPECT_NE(picture.find("\n################"), std::string::npos);  // the border's top row

    EXPECT_EQ(Simctl({"key", "ENTER"}).exit_code, 0);
    EXPECT_TRUE(WaitFor({"relays"}, "OK 0x0A 00001010")) << last_;
    // Read while the program sits at its second wait-key: 0x05 is no longer the current state and
    // must come from the log.
    std::string log = Simctl({"relaylog"}).output;
    EXPECT_NE(log.find(" 0x05\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" 0x0A\n"), std::string::npos) << log;
    EXPECT_EQ(Simctl({"key", "1"}).exit_code, 0);
    // The key 1 just sent ends the last wait-key. Without it the join would last until the
    // program's 60 second limit.
    run.join();
    EXPECT_EQ(program.exit_code, 0) << program.output;
    EXPECT_NE(program.output.find("key 3\n"), std::string::npos) << program.output;
    EXPECT_NE(program.output.find("key 1\n"), std::string::npos) << program.output;

    // With the program gone nobody answers; bad commands are told apart.
    EXPECT_EQ(Simctl({"relays"}).exit_code, 2);
}

TEST_F(SimctlTest, KeysHeldBeforeTheProgramStartsAreSeenAtPowerUp) {
    // No program runs yet, so the hold must succeed alone and still be there when the program
    // starts in the same folder.
    ProcessResult held = Simctl({"hold", "UP", "DOWN"});
    EXPECT_EQ(held.exit_code, 0) << held.output;
    ProcessResult program =
        run_program({tool("boardtest"), "powerup-keys"}, dir_, {"CTRL_SIM_DIR=" + dir_}, 30000);
    EXPECT_EQ(program.exit_code, 0) << program.output;
    EXPECT_NE(program.output.find("held '82'"), std::string::npos) << program.output;
}

TEST_F(SimctlTest, RefusedCommandsExitWithOne) {
    ProcessResult program;
    std::thread run([&] {
        program = run_program({tool("boardtest"), "wait-key"}, dir_, {"CTRL_SIM_DIR=" + dir_}, 60000);
    });
    // Once this is answered the program is up. Asked earlier, the refused command could give 2,
    // for no answer, instead of 1.
    EXPECT_TRUE(WaitFor({"hw"}, "OK 0x0000")) << last_;
    ProcessResult bad = Simctl({"di", "12", "closed"});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_EQ(bad.output.compare(0, 3, "ERR"), 0);
    ProcessResult dump = Simctl({"fram", "dump", dir_ + "/fram.img"});
    EXPECT_EQ(dump.exit_code, 0) << dump.output;
    EXPECT_EQ(testsupport::read_file(dir_ + "/fram.img").size(), 2048u);
    // Any failure to deliver this key shows below, as the program would then be killed at its
    // limit.
    Simctl({"key", "5"});
    run.join();
    EXPECT_EQ(program.exit_code, 0) << program.output;
}

}  // namespace
