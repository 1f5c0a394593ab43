// Feeds that follow another relay: J on while its mapped relay is on in
// Auto, K and L after their source relay's Auto on periods. The source here
// is relay 1 running M, so its on periods are known.
#include <gtest/gtest.h>

#include "control/ctl_feed_after_relay.h"
#include "control/ctl_feed_with_relay.h"
#include "tests/control/feed_fixture.h"

namespace {

class RelayFeedTest : public FeedTest {
protected:
    void SetUp() override {
        FeedTest::SetUp();
        Source(1200);  // on 600 s, off 600 s
    }
    void Source(int period) {
        Relay(1, "M");
        Set("FeedPctTimes", "M1%ofPeriod", "50");
        Set("FeedPctTimes", "M1TimePeriod", std::to_string(period).c_str());
    }
    // Relay 2 feeds after relay 1: K at pct %, or L for fixed seconds.
    void FeedAfter(const char* type, const char* pct, const char* fixed = "0") {
        Relay(2, type, "R1");
        Set("FeedAfterRelays", "K2PctTime", pct);
        Set("FeedAfterRelays", "K2FxTmToFeed", fixed);
    }
    CtlFAR* Far() { return dynamic_cast<CtlFAR*>(output_mgr.Control(1)); }
};

TEST_F(RelayFeedTest, JFollowsItsMappedRelayOnlyInAuto) {
    Relay(3, "J");
    Set("FeedWithAnRelays", "J3MappedRelay", "R1");
    StartControls();
    Scan(1);
    EXPECT_TRUE(Coil(2));
    EXPECT_TRUE(SameEdges(Edges(2, 1500), {{600, false}, {1200, true}}));
    // The mapped relay in Hand (on) or Off: the feed is off.
    output_mgr.SetMode(0, HOA_Hand);
    Scan(1);
    EXPECT_TRUE(Coil(0));
    EXPECT_FALSE(Coil(2));
    output_mgr.SetMode(0, HOA_Auto);
    Scan(2);
    EXPECT_TRUE(Coil(2));
    output_mgr.SetMode(0, HOA_Off);
    Scan(1);
    EXPECT_FALSE(Coil(2));
    output_mgr.SetMode(0, HOA_Auto);
    Scan(2);
    EXPECT_TRUE(Coil(2));

    // No usable mapping: the feed goes off and stays off.
    for (const char* map : {"R3", "R9", "R0", "1", "", "Rx", "3R"}) {
        Change("FeedWithAnRelays", "J3MappedRelay", map);
        EXPECT_EQ(OnSeconds(2, 1300), 0) << map;
        EXPECT_EQ(dynamic_cast<CtlFWR*>(output_mgr.Control(2))->MappedRelay(), -1) << map;
    }
}

TEST_F(RelayFeedTest, KFeedsItsShareOfEachAutoOnPeriodOfTheSource) {
    FeedAfter("K", "50");
    StartControls();
    EXPECT_TRUE(SameEdges(Edges(1, 2250), {{600, true}, {900, false}, {1800, true}, {2100, false}}));
    // The source (off now) on in Hand for ten minutes adds nothing.
    output_mgr.SetMode(0, HOA_Hand);
    EXPECT_EQ(OnSeconds(1, 600), 0);
    output_mgr.SetMode(0, HOA_Off);
    EXPECT_EQ(OnSeconds(1, 300), 0);
    output_mgr.SetMode(0, HOA_Auto);  // a new on period of 600 s
    EXPECT_TRUE(SameEdges(Edges(1, 1000), {{600, true}, {900, false}}));
}

// Start-up releases the Hold before the first scan has read its inputs
// (seconds on the board): the source's first on period and the feed after it
// are timed from the coil, not from the release or the controls' creation.
TEST_F(RelayFeedTest, PeriodsStartedAtTheHoldReleaseRunTheirTimeOnTheCoil) {
    FeedAfter("K", "50");
    StartControls();
    plat::sim::clock_step_ms(5000);  // the first scan's input update
    int onSecs[2] = {0, 0};
    Quiet([&] {
        for (int i = 0; i < 1000; ++i) {
            Pass();
            for (int r = 0; r < 2; ++r) onSecs[r] += Coil(r);
        }
    });
    EXPECT_EQ(onSecs[0], 600);
    EXPECT_EQ(onSecs[1], 300);
}

TEST_F(RelayFeedTest, LFeedsItsFixedTimeAndFeedArrivingWhileFeedingExtendsIt) {
    Source(100);  // on 50 s, off 50 s
    FeedAfter("L", "10", "120");
    Set("Relays", "R2OutputTimeLimit", "1");  // L runs without the limit
    StartControls();
    Run(160);
    output_mgr.SetMode(0, HOA_Off);  // after two source periods
    EXPECT_TRUE(SameEdges(Edges(1, 300), {{130, false}}));  // 50 + 240 s of feed
    EXPECT_EQ(Rec(1).status, OS_Blank);
}

TEST_F(RelayFeedTest, AFeedWithoutASourceRelayNeverRuns) {
    for (const char* source : {"", "R2", "R9", "S1", "R"}) {
        FeedAfter("K", "100");
        Set("Relays", "R2AssnInput", source);
        StartControls();
        EXPECT_EQ(OnSeconds(1, 1300), 0) << source;
        EXPECT_EQ(Rec(1).status, OS_NoSensor) << source;
        EXPECT_STREQ(OutStText(Rec(1).status), "No Sensor Selected");
        output_mgr.DeleteControls();
    }
}

TEST_F(RelayFeedTest, ALockHoldsTheFeedAndItRunsItsRemainingTimeAfter) {
    FeedAfter("K", "50");
    InterlockOnInput1("R2");
    StartControls();
    Run(700);
    ASSERT_TRUE(Coil(1));
    SetInput(0, false);
    Run(1000);  // another source period ends meanwhile: 300 s more owed
    EXPECT_FALSE(Coil(1));
    EXPECT_EQ(Rec(1).status, OS_DIALockout);
    SetInput(0, true);
    EXPECT_TRUE(SameEdges(Edges(1, 600), {{0, true}, {500, false}}));
}

TEST_F(RelayFeedTest, AShortPowerLossKeepsTheSourceTimeAndTheFeedOwed) {
    FeedAfter("K", "50");
    StartControls();
    Run(300);  // the source has been on 300 s
    PowerLoss(200);
    // The source starts a new on period of 600 s at the restart: 900 s in all.
    EXPECT_TRUE(SameEdges(Edges(1, 1100), {{600, true}, {1050, false}}));

    // Inside a feed: the rest of it runs after the restart.
    Run(900);
    ASSERT_TRUE(Coil(1));
    EXPECT_NEAR(Far()->FeedOwed(), 100, 1);
    PowerLoss(60);
    EXPECT_TRUE(SameEdges(Edges(1, 500), {{1, true}, {101, false}}));
}

TEST_F(RelayFeedTest, APowerLossPastTheWindowStartsFromNothing) {
    FeedAfter("K", "50");
    StartControls();
    Run(300);
    PowerLoss(601);
    EXPECT_TRUE(SameEdges(Edges(1, 1000), {{600, true}, {900, false}}));
    Run(1000);
    ASSERT_TRUE(Coil(1));
    PowerLoss(900);
    EXPECT_TRUE(SameEdges(Edges(1, 500), {}));
}

TEST_F(RelayFeedTest, JComesBackAsSavedAfterAShortPowerLoss) {
    Relay(3, "J");
    Set("FeedWithAnRelays", "J3MappedRelay", "R5");  // never on: the record alone says on
    Relay(5, "M");
    Set("FeedPctTimes", "M5%ofPeriod", "100");
    Set("FeedPctTimes", "M5TimePeriod", "600");
    StartControls();
    Run(10);
    ASSERT_TRUE(Coil(2));
    std::vector<uint8_t> rec = FramAt(FRAM_Addr[2], 12);
    EXPECT_EQ(rec[0], 'J');
    EXPECT_EQ(rec[1], HOA_Auto);
    EXPECT_GT(GetLe32(rec.data() + 4), 0u);
    EXPECT_EQ(GetLe32(rec.data() + 8), 0u);
    Console();
    PowerLoss(30);
    std::string out = Console();
    EXPECT_NE(out.find("restoring feed(FWR) status..\nrestoring feed...\n"), std::string::npos) << out;
}

// Every control of these kinds at once: the configuration re-read the scan
// makes every 601 s, here made every 7 s as well, changes no edge.
TEST_F(RelayFeedTest, AReReadRestartsNothingThatIsRunning) {
    FeedAfter("K", "50");
    Relay(3, "J");
    Set("FeedWithAnRelays", "J3MappedRelay", "R1");
    Relay(4, "C", "S2");
    Set("TimeProportionals", "C4Setpoint", "1000");
    Set("TimeProportionals", "C4SamplePeriod", "7");
    Set("TimeProportionals", "C4PropBand", "100");
    Set("TimeProportionals", "C4CtlDir", "L");
    SetSensor(1, 1030);
    Relay(5, "D", "S2");
    Set("Relays", "R5AssnInput2", "S3");
    Set("CoCs", "D5SetPoint", "2.5");
    SetSensor(2, 400);
    Relay(6, "L", "R1");
    Set("FeedAfterRelays", "K6FxTmToFeed", "200");
    auto run = [&](bool rereads) {
        StartControls();
        std::vector<std::vector<Edge>> edges(8);
        std::vector<bool> last(8, false);
        long start = rtime();
        Quiet([&] {
            for (int i = 0; i < 3000; ++i) {
                if (rereads && i % 7 == 3) gFlags.SetAllChanged();
                Pass();
                for (int r = 0; r < 8; ++r)
                    if (Coil(r) != last[r]) {
                        last[r] = Coil(r);
                        edges[r].push_back({rtime() - start, last[r]});
                    }
            }
        });
        output_mgr.DeleteControls();
        return edges;
    };
    auto plain = run(false);
    auto reread = run(true);
    for (int r = 0; r < 6; ++r) {
        EXPECT_GE(plain[r].size(), r == 4 ? 1u : 4u) << "relay " << r + 1 << " did not run";
        EXPECT_TRUE(SameEdges(reread[r], plain[r])) << "relay " << r + 1;
    }
}

TEST(FeedAfterTimeTable, FixedTimeOrShareOfTheSource) {
    struct Row {
        long fixed, pct, source, feed;
    } rows[] = {{0, 50, 600, 300}, {0, 100, 600, 600}, {0, 33, 100, 33}, {120, 50, 600, 120},
                {120, 0, 0, 120},  {0, 0, 600, 0},     {0, -10, 600, 0}, {-5, 50, 600, 300},
                {0, 50, 0, 0},     {0, 200, 86400, 172800}};
    for (const Row& r : rows)
        EXPECT_EQ(FeedAfterTime(r.fixed, r.pct, r.source), r.feed) << r.fixed << " " << r.pct << " " << r.source;
}

}  // namespace
