// The FRAM store against a fresh simulated board, run in the test's folder
// (fram.log and reset.log have relative names).
#pragma once
#include <string>
#include <vector>

#include "core/hw/fram_layout.h"
#include "core/hw/hardware.h"
#include "tests/core/hw/board_fixture.h"
#include "tests/support/work_folder.h"

class FramTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        ASSERT_TRUE(cwd_.Enter(dir_));
        HW.tellUpDue.store(0);
    }
    void TearDown() override {
        if (!cwd_.Leave()) ADD_FAILURE() << "cannot return to " << cwd_.old();
        BoardTest::TearDown();
    }
    static std::vector<uint8_t> Fram(int address, int n) {
        std::vector<uint8_t> all = sim().Fram();
        return std::vector<uint8_t>(all.begin() + address, all.begin() + address + n);
    }
    std::string file(const char* name) const { return testsupport::read_file(dir_ + "/" + name); }

    testsupport::WorkingDir cwd_;
};
