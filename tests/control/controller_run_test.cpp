// The real controller against the simulated board, with the fast test clock:
// its control scan runs, serves a request file prepared before the start,
// stamps the alive time in FRAM and re-reads its configuration after 601 s.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/support/controller_folder.h"

namespace {

using testsupport::read_file;

using ControllerRunTest = testsupport::ControllerFolderTest;

TEST_F(ControllerRunTest, ScansServesRequestsStampsFramAndReReadsAfter601Seconds) {
    testsupport::write_file(work_ + "/control.req", "mode 2 hand\nalarm 3 1\nmessage all 10\n");
    auto r = runController({"CTRL_CLOCK_RATE=100"}, 120000, "ACF Settings Update.");
    const std::string& out = r.output;
    ASSERT_NE(out.find("ACF Settings Update.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("mgr: Creating control object (hold=1) for R1 (A) SetPoint\n"), std::string::npos) << out;
    EXPECT_NE(out.find("mgr: Creating control object (hold=1) for R8 (N) --none--\n"), std::string::npos);
    EXPECT_GT(out.find("ACF Settings Update."), out.find("Detected Model#:"));
    // Two console marks a pass: thousands of passes in the 601 s (fewer
    // under an emulator or on a busy machine, where a pass takes longer).
    size_t marks = 0;
    for (size_t at = out.find("\\\r/\r"); at != std::string::npos; at = out.find("\\\r/\r", at + 1)) ++marks;
    EXPECT_GT(marks, 300u);

    std::string dump = read_file(work_ + "/control.dump");
    EXPECT_NE(dump.find("request: mode 2 hand -> ok\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("request: message all 10 -> ok 8\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("R2 status=5 \"Hand\""), std::string::npos) << dump;
    EXPECT_NE(dump.find(" 3=1"), std::string::npos) << dump;
    size_t coils = dump.find("coils=0x");
    ASSERT_NE(coils, std::string::npos);
    EXPECT_TRUE(strtoul(dump.c_str() + coils + 8, nullptr, 16) & 0x02) << dump;

    // The alive stamp in FRAM (little-endian seconds at 1532) is recent.
    std::string fram = read_file(work_ + "/sim/board/fram.bin");
    ASSERT_GE(fram.size(), 1536u);
    uint32_t up = 0;
    for (int i = 0; i < 4; ++i) up |= static_cast<uint32_t>(static_cast<unsigned char>(fram[1532 + i])) << (8 * i);
    EXPECT_GT(up, 1700000000u);
    EXPECT_NE(up, 0xFFFFFFFFu);
}

}  // namespace
