// Every relay letter through every mode change at moments across its
// cycle, from a thread of its own as the web and panel make them: each
// change and the scans after it come back, and the relay does what the new
// mode says.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/control/schedule_fixture.h"

namespace {

struct Key {
    const char* section;
    const char* key;
    const char* value;
};

struct LetterSetup {
    const char* letter;
    const char* input;
    std::vector<Key> keys;
};

// Relay 1 runs the letter; relay 2 bleeds (A) for the pre-bleeds, relay 3
// doses dispersant (V), relay 4 runs a percent-time feed (M) that the
// relay-linked feeds follow. Inputs read so that each control has work.
const std::vector<LetterSetup>& Setups() {
    static const std::vector<LetterSetup> rows = {
        {"A", "G1", {{"OnOffSetpoints", "A1SetPoint", "1000"}, {"OnOffSetpoints", "A1CtlDir", "L"}}},
        {"B", "G1", {{"OnOff2ndSetpoints", "B1SetPoint", "1000"}, {"OnOff2ndSetpoints", "B1CtlDir", "L"},
                     {"OnOff2ndSetpoints", "B1DeadBand", "5"}}},
        {"C", "G1", {{"TimeProportionals", "C1Setpoint", "1000"}, {"TimeProportionals", "C1SamplePeriod", "1"},
                     {"TimeProportionals", "C1PropBand", "3000"}, {"TimeProportionals", "C1CtlDir", "L"}}},
        {"D", "G1", {{"Relays", "R1AssnInput2", "G2"}, {"CoCs", "D1SetPoint", "2.0"}, {"CoCs", "D1Deadband", "0.1"}}},
        {"E", "G1", {{"IntermittentBlowdowns", "E1SampDur", "30"}, {"IntermittentBlowdowns", "E1HoldTime", "10"},
                     {"IntermittentBlowdowns", "E1IntTime", "1"}, {"IntermittentBlowdowns", "E1SetPoint", "2000"},
                     {"IntermittentBlowdowns", "E1MaxTime", "1"}}},
        // The sensor is switched off: the control disables itself on every reset.
        {"E", "S1", {{"IntermittentBlowdowns", "E1SampDur", "30"}, {"IntermittentBlowdowns", "E1HoldTime", "10"},
                     {"IntermittentBlowdowns", "E1IntTime", "1"}, {"IntermittentBlowdowns", "E1SetPoint", "2000"}}},
        {"F", "G1", {{"IntermittentBlowdowns", "E1SampDur", "30"}, {"IntermittentBlowdowns", "E1HoldTime", "10"},
                     {"IntermittentBlowdowns", "E1SetPoint", "2000"}, {"IntermittentBlowdowns", "E1MaxTime", "1"},
                     {"IntermittentBlowdowns", "E1WtrMtrInput", "DA "}, {"IntermittentBlowdowns", "E1Vol2TrigSamp", "10"},
                     {"IntermittentBlowdowns", "E1MxTmBfrSamp", "1"}}},
        {"G", "G1", {{"IntermittentBlowdowns", "E1SampDur", "30"}, {"IntermittentBlowdowns", "E1HoldTime", "10"},
                     {"IntermittentBlowdowns", "E1IntTime", "1"}, {"IntermittentBlowdowns", "E1SetPoint", "2000"},
                     {"IntermittentBlowdowns", "E1MaxTime", "1"}, {"IntermittentBlowdowns", "G1SensorBand", "1000"}}},
        {"H", "G1", {{"IntermittentBlowdowns", "E1SampDur", "30"}, {"IntermittentBlowdowns", "E1HoldTime", "10"},
                     {"IntermittentBlowdowns", "E1SetPoint", "2000"}, {"IntermittentBlowdowns", "E1MaxTime", "1"},
                     {"IntermittentBlowdowns", "G1SensorBand", "1000"},
                     {"IntermittentBlowdowns", "E1WtrMtrInput", "DA "}, {"IntermittentBlowdowns", "E1Vol2TrigSamp", "10"},
                     {"IntermittentBlowdowns", "E1MxTmBfrSamp", "1"}}},
        {"I", "C1", {{"FlowBasedFeeds", "I1UnitVolume2Tigger", "10"}, {"FlowBasedFeeds", "I1OutputOnTime", "20"}}},
        {"J", "", {{"FeedWithAnRelays", "J1MappedRelay", "R4"}}},
        {"K", "R4", {{"FeedAfterRelays", "K1PctTime", "50"}}},
        {"L", "R4", {{"FeedAfterRelays", "K1FxTmToFeed", "20"}}},
        {"M", "", {{"FeedPctTimes", "M1%ofPeriod", "50"}, {"FeedPctTimes", "M1TimePeriod", "40"}}},
        {"N", "", {}},
        {"O", "G1", {{"SpikeWeeklySetpoints", "O1SetPoint", "1000"}, {"SpikeWeeklySetpoints", "O1SpikePoint", "3000"},
                     {"SpikeWeeklySetpoints", "O1DeadBand", "10"}, {"SpikeWeeklySetpoints", "O1CtlDir", "H"}}},
        {"P", "G1", {{"SpikeWeeklySetpoints", "O1SetPoint", "1000"}, {"SpikeWeeklySetpoints", "O1SpikePoint", "3000"},
                     {"SpikeWeeklySetpoints", "O1DeadBand", "10"}, {"SpikeWeeklySetpoints", "O1CtlDir", "H"}}},
        {"Q", "G1", {{"SpikeWeeklySetpoints", "O1SetPoint", "1000"}, {"SpikeWeeklySetpoints", "O1SpikePoint", "3000"},
                     {"SpikeWeeklySetpoints", "O1DeadBand", "10"}, {"SpikeWeeklySetpoints", "O1CtlDir", "H"}}},
        {"R", "", {}},
        {"S", "", {}},
        {"T", "", {}},
        {"U", "", {}},
        {"V", "", {{"Dispersants", "V1OT", "1"}}},
        {"W", "", {}},
        {"X", "G1", {{"Relays", "R1AssnInput2", "N"}, {"MassBalances", "X1FixedMakeupCond", "1000"},
                     {"MassBalances", "X1AccuSetpoint", "10"}, {"MassBalances", "X1ProductLevel", "100"},
                     {"MassBalances", "X1ProductDensity", "1"}, {"MassBalances", "X1PumpRating", "24"},
                     {"MassBalances", "X1PumpSetting", "100"}, {"MassBalances", "X1MakeupWM1", "DA "}}},
        {"Y", "", {{"BleedVolOnMakupVol", "Y1MakupVol", "10"}, {"BleedVolOnMakupVol", "Y1BldVolPerMakupVol", "25"},
                   {"BleedVolOnMakupVol", "Y1MakupWM1", "DA "}, {"BleedVolOnMakupVol", "Y1BldWM1", "DB "}}},
    };
    return rows;
}

// Seconds after the start (and after the event, two seconds in) at which
// the modes change: inside pre-bleeds, dispersant additions, additions,
// lockouts, samples, holds, blowdowns, feeds and waits.
constexpr int kMoments[] = {0, 3, 12, 33, 45, 70, 95, 125, 150, 185};

class ModeChangeTest : public ScheduleTest {
protected:
    void Configure(const LetterSetup& row) {
        Relay(1, row.letter, row.input);
        for (const Key& k : row.keys) Set(k.section, k.key, k.value);
        // The scheduled letters: an event at 08:00 on every schedule they
        // read, with a pre-bleed, a dispersant addition and a lockout.
        for (const char* e : {"R1AAA", "R1W1D3A", "R1W2D3A", "R1W3D3A", "R1W4D3A"}) {
            Set("BioTimers", e, "y,8,0,A,20");
            Set("SpikeWeeklySetpoints", e, "y,8,0,A,60");
        }
        Set("BioTimers", "R1BleedRelay", "R2");
        Set("BioTimers", "R1PreBld", "TB");
        Set("BioTimers", "R1PreBldTm", "1");
        Set("BioTimers", "R1BldLckTm", "1");
        Set("BioTimers", "R1DispAdd", "BB");
        Set("BioTimers", "R1DispRly", "R3");
        Relay(2, "A", "G2");
        Set("OnOffSetpoints", "A2SetPoint", "5000");
        Relay(3, "V");
        Set("Dispersants", "V3OT", "1");
        Relay(4, "M");
        Set("FeedPctTimes", "M4%ofPeriod", "50");
        Set("FeedPctTimes", "M4TimePeriod", "30");
        Set("Digital Inputs", "DI1Type", "CO");
        Set("Contacts", "C1Src", "1");
        Set("Contacts", "CO1VolPerContact", "1");
        Set("Digital Inputs", "DI2Type", "CO");
        Set("Contacts", "C2Src", "2");
        Set("Contacts", "CO2VolPerContact", "1");
    }
    // A cold start two seconds before the event, the inputs set.
    void ColdStart() {
        if (output_mgr.Control(0)) Quiet([] { output_mgr.DeleteControls(); });
        SetClock(Local(2026, 6, 9, 7, 59, 58));  // a Tuesday
        HW.bootTime = plat::time();
        HW.lastUpTime = HW.bootTime - 100000;
        ctl_hold.store(1);
        StartControls();
        DD.genericValue[0] = 2500.0f;
        DD.genericValue[1] = 1000.0f;
    }
    // One pass and a second; the meters count on so that volume controls feed.
    void Second() {
        sim().AddPulses(plat::sim::SimBoard::BoardInput(0), 1);
        sim().AddPulses(plat::sim::SimBoard::BoardInput(1), 1);
        Quiet([] { Pass(); });
        progress_.fetch_add(1);
    }

    // Runs body on a thread of its own; fails (and ends the program, as a
    // thread stuck on a lock cannot be joined) when it makes no progress
    // for a long time on the running machine.
    template <class F>
    void Watched(F body) {
        std::promise<void> done;
        std::future<void> finished = done.get_future();
        std::thread t([&] {
            body();
            done.set_value();
        });
        long seen = -1;
        auto still = std::chrono::steady_clock::now();
        while (finished.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
            long now = progress_.load();
            if (now != seen) {
                seen = now;
                still = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - still > std::chrono::seconds(60)) {
                fprintf(stderr, "The scan did not come back: %s\n", where_.c_str());
                fflush(stderr);
                std::_Exit(1);
            }
        }
        t.join();
    }

    std::atomic<long> progress_{0};
    std::string where_;
};

TEST_F(ModeChangeTest, EveryLetterComesBackFromEveryModeChangeAtEveryMoment) {
    // Auto, Off, Hand, Auto, Hand, Off, Auto: each change from every mode to
    // every other once.
    const HOA_e order[] = {HOA_Off, HOA_Hand, HOA_Auto, HOA_Hand, HOA_Off, HOA_Auto};
    const char* names[] = {"Hand", "Off", "Auto"};
    for (const LetterSetup& row : Setups()) {
        SCOPED_TRACE(std::string(row.letter) + " on '" + row.input + "'");
        Configure(row);
        Watched([&] {
            for (int moment : kMoments) {
                ColdStart();
                for (int s = 0; s < moment; ++s) Second();
                HOA_e from = HOA_Auto;
                for (HOA_e to : order) {
                    where_ = std::string(row.letter) + " on '" + row.input + "' at " + std::to_string(moment) + " s: " +
                             names[from] + " to " + names[to];
                    Quiet([&] { output_mgr.SetMode(0, to); });
                    progress_.fetch_add(1);
                    Second();
                    Second();
                    EXPECT_EQ(Rec(0).mode, to) << where_;
                    if (to != HOA_Auto) {
                        EXPECT_EQ(Coil(0), to == HOA_Hand) << where_ << ", status " << Rec(0).status;
                    }
                    from = to;
                }
            }
        });
    }
}

}  // namespace
