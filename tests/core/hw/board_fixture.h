// A fresh simulated board in a fresh stand-in folder, with the link open and
// the clock running fast so that the link's 500 ms and 10 s waits are short.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "core/globals.h"
#include "core/hw/adc.h"
#include "core/hw/cci_b.h"
#include "platform/sim/board/sim_board.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_devices.h"
#include "tests/support/test_support.h"

class BoardTest : public testsupport::SimFolderTest {
protected:
    void SetUp() override {
        SimFolderTest::SetUp();
        plat::sim::clock_set_rate(1000.0);
        plat::sim::board().Restart();
        ASSERT_GE(CI.Init(), 0);
        plat::sim::board().ClearWire();
    }
    void TearDown() override {
        CI.link.AVRCommsClose();
        plat::sim::set_device_opener(nullptr);
        SimFolderTest::TearDown();
    }

    static plat::sim::SimBoard& sim() { return plat::sim::board(); }

    // Request packets the board received.
    static std::vector<std::vector<uint8_t>> Requests() {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& r : sim().Wire())
            if (r.write) out.push_back(r.bytes);
        return out;
    }
    static std::vector<std::vector<uint8_t>> RequestsWithCode(uint8_t code) {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& r : Requests())
            if (r.size() >= 3 && r[2] == code) out.push_back(r);
        return out;
    }
    static size_t Reads() {
        size_t n = 0;
        for (const auto& r : sim().Wire())
            if (!r.write) ++n;
        return n;
    }
    // The acquisition thread ends at the end of its pass once an upgrade runs.
    static void StopAcquisition(CADC& adc) {
        gFlags.systemState.store(kStateUpgrading);
        for (int i = 0; i < 1000 && adc.threadRunning.load(std::memory_order_acquire); ++i)
            plat::sim::clock_sleep_us(100000);
        EXPECT_FALSE(adc.threadRunning.load());
        gFlags.systemState.store(kStateNormal);
    }
    static void Fault(plat::sim::FaultKind kind, int count, int code = -1, int value = 0, int after = 0) {
        plat::sim::BoardFault f;
        f.kind = kind;
        f.count = count;
        f.code = code;
        f.value = value;
        f.after = after;
        sim().AddFault(f);
    }
};
