// FRAM across a killed program: the values a run wrote are read back by the
// next run against the same simulated board files, and a pair cut between
// its value and its complement is caught rather than used.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "tests/support/test_support.h"

namespace {

using testsupport::ProcessResult;
using testsupport::run_program;

std::string framtool() {
    std::string controller = testsupport::controller_binary();
    return controller.substr(0, controller.rfind('/')) + "/tools/framtool";
}

class FramPowerLossTest : public testsupport::SimFolderTest {
protected:
    ProcessResult Run(std::vector<std::string> steps, const std::string& stopWhen = "") {
        steps.insert(steps.begin(), framtool());
        return run_program(steps, dir_, {"CTRL_SIM_DIR=" + dir_}, 30000, stopWhen);
    }
};

TEST_F(FramPowerLossTest, ValuesWrittenBeforeAKillReadBackAfterIt) {
    // A flow total, a relay record and the baud rate, then the power goes.
    ProcessResult first = Run({"write2", "1526", "1458", "0000803F", "write2", "1306", "1178",
                               "410200000A000000FFFFFFFF01020304", "write2", "804", "800", "00960000", "hold"},
                              "holding");
    ASSERT_EQ(first.signal, SIGKILL) << first.output;
    EXPECT_EQ(first.output.find("failed"), std::string::npos) << first.output;

    ProcessResult next = Run({"read2", "1526", "1458", "4", "read2", "1306", "1178", "16", "read2", "804", "800", "4"});
    EXPECT_EQ(next.exit_code, 0) << next.output;
    EXPECT_EQ(next.output, "ok 0000803F\nok 410200000A000000FFFFFFFF01020304\nok 00960000\n");
}

TEST_F(FramPowerLossTest, PairCutMidWriteIsNeverTakenForAValue) {
    for (int cut = 0; cut < 3; ++cut) {
        std::string want = "written " + std::to_string(100 + 37 * cut) + "\n";
        ProcessResult writer = Run({"count", "1390", "1386"}, want);
        ASSERT_EQ(writer.signal, SIGKILL) << writer.output.substr(0, 200);

        ProcessResult reader = Run({"read2", "1390", "1386", "4"});
        if (reader.output.rfind("ok ", 0) == 0) {
            // Agreeing: one of the values written (little-endian counter).
            unsigned long v = std::strtoul(reader.output.substr(3, 8).c_str(), nullptr, 16);
            unsigned long n = ((v & 0xFF) << 24) | ((v & 0xFF00) << 8) | ((v >> 8) & 0xFF00) | (v >> 24);
            EXPECT_GE(n, 100u + 37u * cut) << reader.output;
            EXPECT_EQ(reader.exit_code, 0);
        } else {
            // Cut between value and complement: refused and logged.
            EXPECT_NE(reader.output.find("FRAM Read Error @ 1390"), std::string::npos) << reader.output;
            EXPECT_NE(reader.output.find("error\n"), std::string::npos);
            EXPECT_EQ(reader.exit_code, 1);
            EXPECT_GE(testsupport::read_file(dir_ + "/fram.log").size(), 12u);
        }
    }
}

}  // namespace
