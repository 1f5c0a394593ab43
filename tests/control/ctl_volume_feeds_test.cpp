// The controls that count water meters through the scan on the stopped
// clock: flow-based feed, mass-balance feed and bleed volume from makeup.
#include <gtest/gtest.h>

#include "control/ctl_mass_balance.h"
#include "control/flow_meter.h"
#include "platform/sim/board/sim_board.h"
#include "tests/control/feed_fixture.h"

namespace {

class VolumeFeedTest : public FeedTest {
protected:
    // A contact meter of one volume unit per contact on digital input d.
    void ContactMeter(int d) {
        std::string n = std::to_string(d);
        Set("Digital Inputs", ("DI" + n + "Type").c_str(), "CO");
        Set("Contacts", ("C" + n + "Src").c_str(), n.c_str());
        Set("Contacts", ("CO" + n + "VolPerContact").c_str(), "1");
    }
    void Pulses(int d, unsigned n) { sim().AddPulses(plat::sim::SimBoard::BoardInput(d - 1), n); }
    void Flow(const char* key, const char* value) { Set("FlowBasedFeeds", key, value); }
    // Relay 1 as `setUp` leaves it must not switch on over `seconds`
    // however many contacts input 1 counts; its status then. The controls
    // and counts go back to the start for the next case.
    template <class F>
    int NeverFeeds(F setUp, unsigned contacts, int seconds) {
        setUp();
        StartControls();
        Run(3);
        Pulses(1, contacts);
        EXPECT_EQ(OnSeconds(0, seconds), 0);
        int status = SV.output[0].status;
        Quiet([] { output_mgr.DeleteControls(); });
        ResetGlobals();
        ResetInputObjects();
        return status;
    }
};

TEST_F(VolumeFeedTest, AFlowFeedRunsAFixedTimePerTriggerVolume) {
    ContactMeter(1);
    Relay(1, "I", "C1");
    Flow("I1UnitVolume2Tigger", "10");
    Flow("I1OutputOnTime", "30");
    StartControls();
    Run(5);
    EXPECT_FALSE(Coil(0));
    Pulses(1, 35);  // three triggers, 5 toward the next
    EXPECT_EQ(OnSeconds(0, 200), 90);
    EXPECT_FLOAT_EQ(DD.relayVolume[0], 5.0f);
    // A meter reset keeps the 5 counted: 5 more make a trigger.
    FlowDig[0].RequestReset();
    Run(3);
    Pulses(1, 5);
    EXPECT_EQ(OnSeconds(0, 100), 30);
    EXPECT_FLOAT_EQ(DD.relayVolume[0], 0.0f);
    // A trigger while feeding adds to the time owed.
    Pulses(1, 10);
    Run(20);
    Pulses(1, 10);
    EXPECT_EQ(OnSeconds(0, 100), 40);
}

TEST_F(VolumeFeedTest, AFlowFeedWithoutAUsableSettingNeverFeeds) {
    struct Row {
        const char* what;
        const char* input;
        const char* volume;
        const char* secs;
    } rows[] = {
        {"trigger volume 0", "C1", "0", "30"},   {"trigger volume negative", "C1", "-10", "30"},
        {"on time 0", "C1", "10", "0"},          {"on time negative", "C1", "10", "-30"},
        {"no input", "", "10", "30"},            {"a sensor as input", "S1", "10", "30"},
        {"meter digit past the inputs", "C9", "10", "30"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        NeverFeeds(
            [&] {
                ContactMeter(1);
                Relay(1, "I", r.input);
                Flow("I1UnitVolume2Tigger", r.volume);
                Flow("I1OutputOnTime", r.secs);
            },
            100000, 100);
    }
}

}  // namespace

namespace {

TEST(MassBalance, FeedFactorAndFeedSeconds) {
    struct Factor {
        float level, volume, density, rating, setting, want;
    } factors[] = {
        // level x volume x 8.34 x 86400 / (density x 10^6 x rating x setting/100)
        {100, 1000, 1.0f, 24, 100, 3002.4f}, {100, 1000, 1.0f, 24, 50, 6004.8f},
        {50, 500, 1.2f, 10, 100, 1501.2f},   {100, 100, 1.0f, 24, 100, 300.24f},
        {0, 1000, 1.0f, 24, 100, 0.0f},      {100, 1000, 0.0f, 24, 100, 0.0f},
        {100, 1000, 1.0f, 0, 100, 0.0f},     {100, 1000, 1.0f, 24, 0, 0.0f},
        {1e30f, 1e30f, 1e-30f, 1e-30f, 1, 0.0f},  // beyond any float: no rate
    };
    for (const Factor& f : factors) {
        SCOPED_TRACE(f.want);
        EXPECT_NEAR(MassBalanceFeedFactor(f.level, f.volume, f.density, f.rating, f.setting), f.want, f.want * 1e-5f);
    }
    struct Secs {
        float factor, cycles, setpoint;
        long want;
    } secs[] = {
        {3002.4f, 3, 2, 1000}, {3002.4f, 1, 2, 1501}, {300.24f, 3, 0, 100}, {3002.4f, 0, 0, -1},
        {3002.4f, -2, 0, -1},  {3002.4f, -2, -1, -1}, {1e9f, 1, 0, 86400},  {3002.4f, 0, 4, 750},
    };
    for (const Secs& s : secs) {
        SCOPED_TRACE(s.cycles);
        EXPECT_EQ(MassBalanceFeedSecs(s.factor, s.cycles, s.setpoint), s.want);
    }
}

class MassBalanceTest : public VolumeFeedTest {
protected:
    void Mb(const char* key, const char* value) { Set("MassBalances", key, value); }
    // Relay 1 on generic input 1 as the system conductivity over a fixed
    // makeup conductivity of 1000; 100 units of makeup earn 300.24 s at one cycle.
    void Relay1() {
        ContactMeter(1);
        Relay(1, "X", "G1");
        Set("Relays", "R1AssnInput2", "N");
        Mb("X1FixedMakeupCond", "1000");
        Mb("X1AccuSetpoint", "100");
        Mb("X1ProductLevel", "100");
        Mb("X1ProductDensity", "1");
        Mb("X1PumpRating", "24");
        Mb("X1PumpSetting", "100");
        Mb("X1MakeupWM1", "DA ");
        DD.genericValue[0] = 3000.0f;  // 3 cycles: 100 s per feed
    }
};

TEST_F(MassBalanceTest, EachMakeupVolumeFeedsForTheCycles) {
    Relay1();
    Mb("X1MakeupWM2", "DA ");  // the same meter again counts once
    Mb("X1CyclesSetPoint", "2");
    StartControls();
    Run(3);
    Pulses(1, 250);
    EXPECT_EQ(OnSeconds(0, 300), 200);
    EXPECT_FLOAT_EQ(DD.cycles[0], 3.0f);
    EXPECT_FLOAT_EQ(DD.relayVolume[0], 50.0f);
    // Below the cycles setpoint the setpoint sets the time; a meter reset
    // keeps the 50 counted.
    DD.genericValue[0] = 1000.0f;
    FlowDig[0].RequestReset();
    Run(3);
    Pulses(1, 50);
    EXPECT_EQ(OnSeconds(0, 300), 150);
}

TEST_F(MassBalanceTest, UnusableInputsShowTheirStatusAndFeedNothing) {
    struct Row {
        const char* what;
        const char* key;
        const char* value;
        int status;
    } rows[] = {
        {"makeup conductivity 0", "X1FixedMakeupCond", "0", OS_SensorError},
        {"no second input", "R1AssnInput2", "", OS_Invalid},
        {"second input a bad sensor", "R1AssnInput2", "S9", OS_Invalid},
        {"no makeup meter", "X1MakeupWM1", "", OS_Invalid},
        {"meter code too short", "X1MakeupWM1", "DA", OS_Invalid},
        {"meter code too long", "X1MakeupWM1", "DA  ", OS_Invalid},
        {"no system input", "R1AssnInput", "", OS_SensorError},
        {"density 0", "X1ProductDensity", "0", OS_Blank},
        {"pump rating 0", "X1PumpRating", "0", OS_Blank},
        {"pump setting 0", "X1PumpSetting", "0", OS_Blank},
        {"makeup volume 0", "X1AccuSetpoint", "0", OS_Blank},
        {"makeup volume negative", "X1AccuSetpoint", "-100", OS_Invalid},
        {"cycles 0", "X1FixedMakeupCond", "-1000", OS_Invalid},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        int status = NeverFeeds(
            [&] {
                Relay1();
                Set(r.key[0] == 'R' ? "Relays" : "MassBalances", r.key, r.value);
                if (std::string(r.what) == "cycles 0") DD.genericValue[0] = 0.0f;
            },
            1000, 100);
        EXPECT_EQ(status, r.status);
    }
}

}  // namespace

namespace {

class BleedVolumeTest : public VolumeFeedTest {
protected:
    void Bv(const char* key, const char* value) { Set("BleedVolOnMakupVol", key, value); }
    // Makeup on digital input 1, bleed on digital input 2: 25 of bleed per
    // 100 of makeup.
    void Relay1() {
        ContactMeter(1);
        ContactMeter(2);
        Relay(1, "Y");
        Bv("Y1MakupVol", "100");
        Bv("Y1BldVolPerMakupVol", "25");
        Bv("Y1MakupWM1", "DA ");
        Bv("Y1BldWM1", "DB ");
    }
    // Scans until the relay switches or `seconds` pass; true when it is on.
    bool After(int seconds) {
        Run(seconds);
        return Coil(0);
    }
};

TEST_F(BleedVolumeTest, EachMakeupUnitBleedsItsShare) {
    Relay1();
    StartControls();
    Run(3);
    Pulses(1, 250);  // two units: 50 owed
    EXPECT_TRUE(After(3));
    EXPECT_FLOAT_EQ(DD.relayVolume[0], 50.0f);
    Pulses(2, 30);
    EXPECT_TRUE(After(3));
    EXPECT_FLOAT_EQ(DD.relayVolume2[0], 30.0f);
    Pulses(2, 20);
    EXPECT_FALSE(After(3));
    // What was bled is paid in full: the next unit owes one share only.
    Pulses(1, 50);
    EXPECT_TRUE(After(3));
    Pulses(2, 25);
    EXPECT_FALSE(After(3));
    // A reset of the makeup meter keeps its counted part.
    FlowDig[0].RequestReset();
    Run(3);
    Pulses(1, 60);
    Run(3);
    EXPECT_FLOAT_EQ(DD.relayVolume[0], 60.0f);
    EXPECT_FALSE(Coil(0));
    Pulses(1, 40);
    EXPECT_TRUE(After(3));
}

TEST_F(BleedVolumeTest, WithoutItsMetersOrSharesTheValveStaysClosed) {
    struct Row {
        const char* what;
        const char* key;
        const char* value;
    } rows[] = {
        {"no bleed meter", "Y1BldWM1", ""},          {"bleed code of 2", "Y1BldWM1", "DB"},
        {"bleed code of 4", "Y1BldWM1", "DB  "},     {"makeup code of 2", "Y1MakupWM1", "DA"},
        {"no makeup meter", "Y1MakupWM1", ""},       {"makeup unit 0", "Y1MakupVol", "0"},
        {"makeup unit negative", "Y1MakupVol", "-100"}, {"share 0", "Y1BldVolPerMakupVol", "0"},
        {"bleed input not a meter", "Y1BldWM1", "DC "},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        int status = NeverFeeds(
            [&] {
                Relay1();
                Bv(r.key, r.value);
            },
            1000, 30);
        EXPECT_EQ(status, OS_Blank);
    }
}

}  // namespace

// A short power loss in the middle of a feed: the seconds still owed run on,
// and the part volume counted towards the next feed is kept.
TEST_F(VolumeFeedTest, AFlowFeedCutShortByAPowerLossRunsOnAndKeepsItsPartVolume) {
    ContactMeter(1);
    Relay(1, "I", "C1");
    Flow("I1UnitVolume2Tigger", "10");
    Flow("I1OutputOnTime", "30");
    StartControls();
    Run(3);
    Pulses(1, 15);  // one trigger, 5 toward the next
    Run(10);
    ASSERT_TRUE(Coil(0));
    PowerLoss(5);
    int rest = OnSeconds(0, 100);
    EXPECT_GE(rest, 18);
    EXPECT_LE(rest, 22);
    Pulses(1, 5);  // the 5 kept make the next trigger
    EXPECT_EQ(OnSeconds(0, 100), 30);
}

TEST_F(MassBalanceTest, AFeedCutShortByAPowerLossRunsOnAndKeepsItsPartVolume) {
    Relay1();
    StartControls();
    Run(3);
    Pulses(1, 150);  // one feed of 100 s, 50 toward the next
    Run(40);
    ASSERT_TRUE(Coil(0));
    PowerLoss(5);
    int rest = OnSeconds(0, 200);
    EXPECT_GE(rest, 58);
    EXPECT_LE(rest, 62);
    Pulses(1, 50);
    EXPECT_EQ(OnSeconds(0, 300), 100);
}
