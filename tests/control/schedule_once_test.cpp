// One dose per event, whatever happens around it: each scheduled control
// (biocide alone, with a bleed lockout, a dispersant or a pre-bleed, and the
// spike) through a power loss at moments across its cycle, and through
// Off and Hand back to Auto inside and after the event's minute. The relay
// is on in Auto (the spike holds its point) for the event's time, within a
// scan, and no second cycle starts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/ctl_spike.h"
#include "core/system_alarms.h"
#include "tests/control/schedule_fixture.h"

namespace {

struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> bio;  // [BioTimers] keys of relay 1
    int additionEnd;  // s after the event
};

const Case kBiocides[] = {
    {"alone", {}, 20},
    {"bleed lockout", {{"R1BleedRelay", "R2"}, {"R1BldLckTm", "1"}}, 20},
    {"dispersant before", {{"R1DispAdd", "BB"}, {"R1DispRly", "R3"}}, 80},
    {"pre-bleed", {{"R1BleedRelay", "R2"}, {"R1PreBld", "TB"}, {"R1PreBldTm", "1"}}, 80},
};

// Power cuts, in seconds after the event; the board is off three seconds
// and start-up takes three more before the first scan.
constexpr int kCuts[] = {0, 2, 10, 19, 30, 45, 59, 70, 79, 90};
// Away from Auto and back, in seconds after the event.
struct Away {
    HOA_e mode;
    int at, back;
} const kAways[] = {{HOA_Off, 25, 30}, {HOA_Hand, 25, 30}, {HOA_Off, 85, 90}, {HOA_Hand, 85, 90}};

class ScheduledOnceTest : public ScheduleTest {
protected:
    void SetUp() override {
        ScheduleTest::SetUp();
        Relay(2, "A", "G2");  // bleeds above 5000: stays off
        Set("OnOffSetpoints", "A2SetPoint", "5000");
        Relay(3, "V");
        Set("Dispersants", "V3OT", "1");
    }
    void Biocide(const Case& c) {
        Relay(1, "R");
        Set("BioTimers", "R1AAA", "y,10,0,A,20");
        for (const char* k : {"R1BleedRelay", "R1BldLckTm", "R1DispAdd", "R1DispRly", "R1PreBld", "R1PreBldTm"})
            Set("BioTimers", k, "");
        for (auto& kv : c.bio) Set("BioTimers", kv.first, kv.second);
    }
    // Spikes to 500 on Tuesdays at 10:00 for a minute; the reading is there at once.
    void Spike() {
        Relay(1, "O", "G1");
        Set("SpikeWeeklySetpoints", "O1SetPoint", "300");
        Set("SpikeWeeklySetpoints", "O1SpikePoint", "500");
        Set("SpikeWeeklySetpoints", "O1DeadBand", "10");
        Set("SpikeWeeklySetpoints", "O1CtlDir", "H");
        Set("SpikeWeeklySetpoints", "R1W1D3A", "y,10,0,A,60");
    }
    // A cold start five seconds before the event.
    void Begin() {
        SetClock(Local(2026, 6, 9, 9, 59, 55));  // a Tuesday
        HW.bootTime = plat::time();
        HW.lastUpTime = HW.bootTime - 100000;
        ctl_hold.store(1);
        StartControls();
        Inputs();
    }
    static void Inputs() {
        DD.genericValue[0] = 600.0f;
        DD.genericValue[1] = 1000.0f;
    }
    // Seconds after the event, negative before it.
    static long Since() { return static_cast<long>(plat::time()) - Local(2026, 6, 9, 10, 0, 0); }
    // One second: counts the relay's Auto on-time (the spike's held seconds).
    void Second(bool spike) {
        Quiet([] { Pass(); });
        if (Rec(0).mode != HOA_Auto) return;
        if (spike) {
            auto* s = dynamic_cast<CtlSpike*>(output_mgr.Control(0));
            held_ += s && s->Phase() == 2;
            valveOpened_ |= Coil(0);
        } else {
            held_ += Coil(0);
        }
    }
    void RunTo(long since, bool spike) {
        while (Since() < since) Second(spike);
    }
    void Cut() {
        Quiet([] { output_mgr.DeleteControls(); });
        plat::sim::clock_step_ms(3000);
        HW.bootTime = plat::time();
        HW.lastUpTime = HW.bootTime - 3;
        ctl_hold.store(1);
        StartControls();
        Inputs();
        plat::sim::clock_step_ms(3000);
    }
    void TearDownControls() {
        Quiet([] { output_mgr.DeleteControls(); });
        memset(SV.alarms.byte, 0, sizeof SV.alarms.byte);
    }
    uint8_t Skipped(bool spike) const {
        return SV.alarms.byte[AlarmByteOf(spike ? kAlarmSpikeSkipped1 : kAlarmBiocideSkipped1, 1)];
    }

    int held_ = 0;
    bool valveOpened_ = false;
};

TEST_F(ScheduledOnceTest, APowerCutAnywhereInTheCycleDosesTheEventOnce) {
    for (int control = 0; control <= 4; ++control) {
        bool spike = control == 4;
        for (int cut : kCuts) {
            SCOPED_TRACE(std::string(spike ? "spike" : kBiocides[control].name) + ", cut at " + std::to_string(cut) + " s");
            spike ? Spike() : Biocide(kBiocides[control]);
            Begin();
            held_ = 0;
            valveOpened_ = false;
            RunTo(cut, spike);
            Cut();
            RunTo(240, spike);
            EXPECT_NEAR(held_, spike ? 60 : 20, 1);
            EXPECT_EQ(Skipped(spike), 0);
            EXPECT_FALSE(valveOpened_);
            TearDownControls();
        }
    }
}

TEST_F(ScheduledOnceTest, BackToAutoInsideOrAfterTheMinuteDosesNoMore) {
    const char* names[] = {"Hand", "Off", "Auto"};
    for (int control = 0; control <= 4; ++control) {
        bool spike = control == 4;
        for (const Away& a : kAways) {
            SCOPED_TRACE(std::string(spike ? "spike" : kBiocides[control].name) + ", " + names[a.mode] + " at " +
                         std::to_string(a.at) + " s");
            spike ? Spike() : Biocide(kBiocides[control]);
            Begin();
            held_ = 0;
            valveOpened_ = false;
            RunTo(a.at, spike);
            Quiet([&] { output_mgr.SetMode(0, a.mode); });
            RunTo(a.back, spike);
            Quiet([] { output_mgr.SetMode(0, HOA_Auto); });
            RunTo(240, spike);
            // Leaving Auto ends the cycle: what it dosed before stays all it doses.
            int end = spike ? 60 : kBiocides[control].additionEnd;
            int dosed = spike ? 60 : 20;
            int want = a.at >= end ? dosed : a.at <= end - dosed ? 0 : dosed - (end - a.at);
            EXPECT_NEAR(held_, want, 1);
            EXPECT_FALSE(valveOpened_);
            TearDownControls();
        }
    }
}

}  // namespace
