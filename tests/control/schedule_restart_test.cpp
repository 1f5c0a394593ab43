// The whole program killed (SIGKILL, as a power cut) inside each timed
// phase of a biocide cycle and started again. Relay 3 runs a daily event at
// 08:00 with a 2-minute pre-bleed and a 2-minute lockout on relay 4.
// Within the restore window each phase goes on; past it nothing runs.
#include <gtest/gtest.h>

#include "tests/control/restart_fixture.h"

namespace {

class ScheduleRestartTest : public ProgramRestartTest {
protected:
    void SetUp() override {
        ProgramRestartTest::SetUp();
        EditConfig({{"R3Type=N\r", "R3Type=R\r"}},
                   "[BioTimers]\r\nR3AAA=y,8,0,A,180\r\nR3BleedRelay=R4\r\nR3PreBld=TB\r\nR3PreBldTm=2\r\n"
                   "R3BldLckTm=3\r\n\r\n");
    }
    // The first run starts the calendar a little before the event.
    std::vector<std::string> FirstRun() { return {"TZ=UTC", "CTRL_CLOCK_START=2026-06-09 07:58:00"}; }
    static std::vector<std::string> Again() { return {"TZ=UTC"}; }
    static bool Has(const std::string& line, const char* text) { return line.find(text) != std::string::npos; }
    static bool BioLocked(const std::string& line) {
        size_t at = line.find("locks=");
        return at != std::string::npos && (strtoul(line.c_str() + at + 6, nullptr, 16) & (1u << 14));
    }
};

TEST_F(ScheduleRestartTest, EachPhaseGoesOnAfterAPowerCut) {
    if (Skipped()) GTEST_SKIP() << testsupport::kEmulatedBuildSkip;
    // Cut in the pre-bleed.
    auto run = RunUntil([&] { return Has(Relay(Dump(), 4), "letter=+"); }, FirstRun());
    ASSERT_EQ(run.signal, SIGKILL) << run.output.substr(0, 3000);
    // Again: the pre-bleed is back on relay 4; cut in the addition.
    bool preBleed = false;
    run = RunUntil(
        [&] {
            std::string d = Dump();
            std::string r3 = Relay(d, 3), r4 = Relay(d, 4);
            if (Has(r4, "letter=+") && On(r4) && Has(r3, "status=48")) preBleed = true;
            return preBleed && On(r3);
        },
        Again());
    EXPECT_TRUE(preBleed) << run.output.substr(0, 3000);
    // Again: the addition is running; cut in the lockout.
    bool adding = false;
    run = RunUntil(
        [&] {
            std::string d = Dump();
            std::string r3 = Relay(d, 3);
            if (On(r3) && Has(r3, "status=53") && Has(r3, "cyc=1")) adding = true;
            return adding && BioLocked(Relay(d, 4));
        },
        Again());
    EXPECT_TRUE(adding) << run.output.substr(0, 3000);
    // Again: the lockout holds relay 4 and ends.
    bool locked = false;
    bool ended = false;
    run = RunUntil(
        [&] {
            std::string d = Dump();
            std::string r3 = Relay(d, 3), r4 = Relay(d, 4);
            if (BioLocked(r4) && Has(r3, "status=52")) locked = true;
            ended = locked && !BioLocked(r4) && Has(r3, "cyc=0");
            return ended;
        },
        Again());
    EXPECT_TRUE(locked) << run.output.substr(0, 3000);
    EXPECT_TRUE(ended);
}

TEST_F(ScheduleRestartTest, PastTheRestoreWindowTheCycleIsGone) {
    if (Skipped()) GTEST_SKIP() << testsupport::kEmulatedBuildSkip;
    auto run = RunUntil([&] { return On(Relay(Dump(), 3)); }, FirstRun());
    ASSERT_EQ(run.signal, SIGKILL) << run.output.substr(0, 3000);
    PowerOff(3600);
    // Ten dumps of the restarted program: relay 3 stays idle.
    int dumps = 0;
    bool idle = true;
    run = RunUntil(
        [&] {
            std::string r3 = Relay(Dump(), 3);
            if (r3.empty()) return false;
            if (On(r3) || !Has(r3, "cyc=0")) idle = false;
            return ++dumps >= 10;
        },
        Again());
    EXPECT_EQ(dumps, 10) << run.output.substr(0, 3000);
    EXPECT_TRUE(idle);
}

}  // namespace
