// The whole program run in a controller folder, its relays read from the
// status dump, and its power cut (SIGKILL) when a condition holds.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/controller_folder.h"

class ProgramRestartTest : public testsupport::ControllerFolderTest {
protected:
    static bool Skipped() { return testsupport::emulated_build(); }
    void SetUp() override {
        ControllerFolderTest::SetUp();
        FollowTheBuildsSpeed();
    }

    // Replaces each text of dacf.ini (all must be there) and appends more.
    void EditConfig(std::vector<std::pair<std::string, std::string>> edits, const std::string& more) {
        std::string acf = testsupport::read_file(work_ + "/dacf.ini");
        for (auto& kv : edits) {
            size_t at = acf.find(kv.first);
            ASSERT_NE(at, std::string::npos) << kv.first;
            acf.replace(at, kv.first.size(), kv.second);
        }
        testsupport::write_file(work_ + "/dacf.ini", acf + more);
    }
    // The program's status dump, "" when none came.
    std::string Dump() {
        std::string dump = work_ + "/control.dump";
        remove(dump.c_str());
        testsupport::write_file(work_ + "/control.req", "dump\n");
        for (int i = 0; i < testsupport::scaled_ms(400) && !testsupport::file_exists(dump); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return testsupport::read_file(dump);
    }
    // A relay's line of one dump.
    static std::string Relay(const std::string& dump, int n) {
        size_t at = dump.find("R" + std::to_string(n) + " status=");
        return at == std::string::npos ? "" : dump.substr(at, dump.find('\n', at) - at);
    }
    static bool On(const std::string& line) { return line.find(" on=1 ") != std::string::npos; }

    // Runs the program until `done` holds for the dumps (or 60 s pass),
    // then cuts its power.
    template <class F>
    testsupport::ProcessResult RunUntil(F done, std::vector<std::string> env = {}) {
        testsupport::ProcessResult program;
        env.push_back("CTRL_PLANT=off");
        env.push_back("CTRL_CLOCK_RATE=60");
        std::thread run([&] { program = runController(env, 90000, "PowerCut"); });
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(testsupport::scaled_ms(60000));
        while (std::chrono::steady_clock::now() < until && !done()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        testsupport::write_file(work_ + "/control.req", "set [Test] PowerCut=1\n");
        run.join();
        return program;
    }
    // The board's clock moved on by `seconds` while the power is off.
    void PowerOff(long seconds) {
        std::string rtc = work_ + "/sim/board/rtc_offset";
        long long offset = testsupport::file_exists(rtc) ? atoll(testsupport::read_file(rtc).c_str()) : 0;
        testsupport::write_file(rtc, std::to_string(offset + seconds) + "\n");
    }
};
