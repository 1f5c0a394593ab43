// The whole program killed (SIGKILL, as a power cut) inside a feed after a
// relay, and started again: within the restore window the feed owed runs
// on at once; past it the unit starts from nothing. Relay 3 runs M (on
// 120 s, off 120 s) and relay 4 feeds 50 % of each of its on periods.
#include <gtest/gtest.h>

#include "tests/control/restart_fixture.h"

namespace {

class FeedRestartTest : public ProgramRestartTest {
protected:
    void SetUp() override {
        ProgramRestartTest::SetUp();
        EditConfig({{"R3Type=N\r", "R3Type=M\r"}, {"R4Type=N\r", "R4Type=K\r"}, {"R4AssnInput=\r", "R4AssnInput=R3\r"}},
                   "[FeedPctTimes]\r\nM3%ofPeriod=50\r\nM3TimePeriod=240\r\n\r\n"
                   "[FeedAfterRelays]\r\nK4PctTime=50\r\n\r\n");
    }

    // First run: cut inside relay 4's feed. Second run, after `down` seconds
    // more on the board's clock: whether relay 4 fed during relay 3's first
    // on period, which owes it nothing yet.
    bool FedAfterRestart(long down) {
        bool fed = false;
        auto first = RunUntil([&] { return On(Relay(Dump(), 4)); });
        EXPECT_EQ(first.signal, SIGKILL) << first.output.substr(0, 3000);
        if (down > 0) PowerOff(down);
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
    if (Skipped()) GTEST_SKIP() << testsupport::kEmulatedBuildSkip;
    EXPECT_TRUE(FedAfterRestart(0));
}

TEST_F(FeedRestartTest, ACutPastTheWindowStartsFromNothing) {
    if (Skipped()) GTEST_SKIP() << testsupport::kEmulatedBuildSkip;
    EXPECT_FALSE(FedAfterRestart(3600));
}

}  // namespace
