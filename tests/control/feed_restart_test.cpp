// The whole program killed (SIGKILL, as a power cut) inside a feed after a
// relay, and started again: within the restore window the feed owed runs
// on at once; past it the unit starts from nothing. Relay 3 runs M (on
// 600 s, off 600 s) and relay 4 feeds 50 % of each of its on periods.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/controller_folder.h"

namespace {

using testsupport::file_exists;
using testsupport::read_file;
using testsupport::write_file;

class FeedRestartTest : public testsupport::ControllerFolderTest {
protected:
    void SetUp() override {
        ControllerFolderTest::SetUp();
        std::string acf = read_file(work_ + "/dacf.ini");
        for (auto kv : {std::make_pair("R3Type=N\r", "R3Type=M\r"), std::make_pair("R4Type=N\r", "R4Type=K\r")}) {
            size_t at = acf.find(kv.first);
            ASSERT_NE(at, std::string::npos) << kv.first;
            acf.replace(at, strlen(kv.first), kv.second);
        }
        size_t at = acf.find("R4AssnInput=\r");
        ASSERT_NE(at, std::string::npos);
        acf.replace(at, 13, "R4AssnInput=R3\r");
        acf += "[FeedPctTimes]\r\nM3%ofPeriod=50\r\nM3TimePeriod=1200\r\n\r\n"
               "[FeedAfterRelays]\r\nK4PctTime=50\r\n\r\n";
        write_file(work_ + "/dacf.ini", acf);
    }

    // The program's status dump, "" when none came.
    std::string Dump() {
        std::string dump = work_ + "/control.dump";
        remove(dump.c_str());
        write_file(work_ + "/control.req", "dump\n");
        for (int i = 0; i < 400 && !file_exists(dump); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return read_file(dump);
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
    testsupport::ProcessResult RunUntil(F done) {
        testsupport::ProcessResult program;
        std::thread run([&] { program = runController({"CTRL_PLANT=off", "CTRL_CLOCK_RATE=60"}, 90000, "PowerCut"); });
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until && !done()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        write_file(work_ + "/control.req", "set [Test] PowerCut=1\n");
        run.join();
        return program;
    }

    // First run: cut inside relay 4's feed. Second run, after `down` seconds
    // more on the board's clock: whether relay 4 fed during relay 3's first
    // on period, which owes it nothing yet.
    bool FedAfterRestart(long down) {
        bool fed = false;
        auto first = RunUntil([&] { return On(Relay(Dump(), 4)); });
        EXPECT_EQ(first.signal, SIGKILL) << first.output.substr(0, 3000);
        if (down > 0) {
            std::string rtc = work_ + "/sim/board/rtc_offset";
            long long offset = file_exists(rtc) ? atoll(read_file(rtc).c_str()) : 0;
            write_file(rtc, std::to_string(offset + down) + "\n");
        }
        bool sourceOn = false;
        auto second = RunUntil([&] {
            std::string dump = Dump();
            std::string r3 = Relay(dump, 3), r4 = Relay(dump, 4);
            if (On(r3)) sourceOn = true;
            if (On(r3) && On(r4)) fed = true;
            return sourceOn && !On(r3) && !r3.empty();
        });
        EXPECT_TRUE(sourceOn) << second.output.substr(0, 3000);
        EXPECT_EQ(second.signal, SIGKILL);
        return fed;
    }
};

TEST_F(FeedRestartTest, ACutInsideTheFeedResumesItWithinTheWindow) {
    if (std::string(CTRL_TEST_EMULATOR).size() || getenv("CTRL_SANITIZE_RUN"))
        GTEST_SKIP() << "timing of a whole program run is not meaningful under an emulator";
    EXPECT_TRUE(FedAfterRestart(0));
}

TEST_F(FeedRestartTest, ACutPastTheWindowStartsFromNothing) {
    if (std::string(CTRL_TEST_EMULATOR).size() || getenv("CTRL_SANITIZE_RUN"))
        GTEST_SKIP() << "timing of a whole program run is not meaningful under an emulator";
    EXPECT_FALSE(FedAfterRestart(3600));
}

}  // namespace
