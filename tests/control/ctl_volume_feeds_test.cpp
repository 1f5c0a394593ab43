// The controls that count water meters through the scan on the stopped
// clock: flow-based feed, mass-balance feed and bleed volume from makeup.
#include <gtest/gtest.h>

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
        ContactMeter(1);
        Relay(1, "I", r.input);
        Flow("I1UnitVolume2Tigger", r.volume);
        Flow("I1OutputOnTime", r.secs);
        StartControls();
        Run(3);
        Pulses(1, 100000);
        EXPECT_EQ(OnSeconds(0, 100), 0);
        Quiet([] { output_mgr.DeleteControls(); });
        ResetGlobals();
        ResetInputObjects();
    }
}

}  // namespace
