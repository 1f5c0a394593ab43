// Hardware detection against the simulated board, from a clean flags word.
#pragma once
#include <string>

#include "core/hw/hardware.h"
#include "tests/core/hw/board_fixture.h"

class HardwareTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        HW.hwFlags = 0;  // detection only ever adds flags
        HW.relayMask.store(0);
    }
    static std::string Detect(uint16_t bits) {
        sim().SetProfile(bits);
        HW.hwFlags = 0;
        testing::internal::CaptureStdout();
        HW.DetectHardware();
        return testing::internal::GetCapturedStdout();
    }
};
