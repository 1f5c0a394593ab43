// The FRAM store against a fresh simulated board, run in the test's folder
// (fram.log and reset.log have relative names).
#pragma once
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "core/hw/fram_layout.h"
#include "core/hw/hardware.h"
#include "tests/core/hw/board_fixture.h"

class FramTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        char buf[PATH_MAX];
        oldCwd_ = getcwd(buf, sizeof buf) ? buf : "/";
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        HW.tellUpDue.store(0);
    }
    void TearDown() override {
        if (chdir(oldCwd_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << oldCwd_;
        BoardTest::TearDown();
    }
    static std::vector<uint8_t> Fram(int address, int n) {
        std::vector<uint8_t> all = sim().Fram();
        return std::vector<uint8_t>(all.begin() + address, all.begin() + address + n);
    }
    std::string file(const char* name) const { return testsupport::read_file(dir_ + "/" + name); }

    std::string oldCwd_;
};
