// A working folder prepared like a new installation (the shipped defaults),
// in which a test runs the whole controller program.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace testsupport {

class ControllerFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        work_ = make_temp_dir("controller");
        ASSERT_FALSE(work_.empty());
        for (const char* f : {"dacf.ini", "filelist.txt", "ucf.ini"}) {
            std::string src = source_dir() + "/config/" + f;
            if (file_exists(src)) write_file(work_ + "/" + f, read_file(src));
        }
    }
    void TearDown() override {
        if (!getenv("CTRL_KEEP_TEST_DIRS")) remove_tree(work_);
    }
    // A test of the whole program's run over simulated time: its program's
    // clock follows the build's speed (the limits follow it in every test).
    void FollowTheBuildsSpeed() { follow_ = true; }
    // Runs the controller in the folder until `until` shows (or the time-out).
    ProcessResult runController(std::vector<std::string> env, int timeoutMs, const std::string& until = "") {
        env.push_back("CTRL_SIM_DIR=" + work_);
        // Controllers run side by side: each listens in a network of its own.
        return run_program({controller_binary()}, work_, follow_ ? scaled_env(env) : env, scaled_ms(timeoutMs), until,
                           true);
    }
    ProcessResult runControllerUntil(std::vector<std::string> env, int timeoutMs,
                                     const std::function<bool(const std::string& output)>& done) {
        env.push_back("CTRL_SIM_DIR=" + work_);
        return run_program_until({controller_binary()}, work_, follow_ ? scaled_env(env) : env, scaled_ms(timeoutMs),
                                 done, true);
    }
    // A simctl request to the running program's board; its reply.
    std::string simctl(const std::vector<std::string>& args) {
        std::string controller = controller_binary();
        std::vector<std::string> argv = {controller.substr(0, controller.rfind('/')) + "/tools/simctl", "--dir", work_};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, work_, {}, 10000).output;
    }
    // Polls done until it holds or ms have passed.
    template <class F>
    static bool Within(int ms, F done) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(scaled_ms(ms));
        while (std::chrono::steady_clock::now() < until) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    std::string work_;
    bool follow_ = false;
};

}  // namespace testsupport
