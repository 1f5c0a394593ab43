// The simulated tower: its words go through the sensors' own curves back to
// its values, and the water answers the bleed relay.
#include "platform/sim/board/sim_plant.h"

#include <gtest/gtest.h>

#include <cmath>

#include "control/sensor_curves.h"
#include "platform/sim/board/sim_board.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_env.h"
#include "tests/support/test_support.h"

using plat::sim::SimPlant;

TEST(SimPlant, WordsReadBackThroughTheSensorCurves) {
    for (int e = 0; e < 4; ++e)
        for (double t : {5.0, 25.0, 37.5, 60.0}) {
            long c = 0;
            ASSERT_TRUE(plat::sim::TempCount(e, t, c)) << e << " " << t;
            EXPECT_NEAR(curves::TableTemp(curves::Table(static_cast<curves::TempElement>(e)), c), t, 0.1) << e;
        }
    for (double us : {100.0, 902.25, 1500.0, 3000.0, 20000.0}) {
        long c = 0;
        ASSERT_TRUE(plat::sim::CondCount(us, 1.0, c)) << us;
        EXPECT_NEAR(curves::CondFromMean(static_cast<float>(c), 1.0f), us, us * 1e-3) << us;
    }
    long c = 0;
    EXPECT_FALSE(plat::sim::CondCount(100000.0, 1.0, c));  // past the curve
    long ph = plat::sim::PhCount(8.0, 35.0, 59.2, 0.0);
    double mv = ph * curves::kPhMvPerCount;
    EXPECT_NEAR(7.0 + (0.0 - mv) / (59.2 + 0.1984 * 10.0), 8.0, 0.002);
    EXPECT_EQ(plat::sim::CountWord(20000), 0x3FFF);  // clamped to the rails
    EXPECT_EQ(plat::sim::CountWord(-20000), 0xC000);
}

TEST(SimPlant, ConductivityRisesWithEvaporationAndFallsWhileBleeding) {
    SimPlant plant;
    plant.Advance(0, 0);
    double c0 = plant.Conductivity();
    plant.Advance(3600 * 1000ull, 0x00);
    double risen = plant.BasinConductivity();
    EXPECT_NEAR(risen - c0, 300.0, 5.0);  // makeup 300 uS/cm, one volume an hour
    plant.Advance(2 * 3600 * 1000ull, 0x01);
    EXPECT_LT(plant.BasinConductivity(), risen - 200.0);
    EXPECT_NEAR(plant.Conductivity(), plant.BasinConductivity(), 20.0);
    // Meter pulses: makeup all the time, bleed only while the relay was on.
    SimPlant::Params p = plant.GetParams();
    unsigned makeup = plant.TakePulses(p.makeupCounter), bleed = plant.TakePulses(p.bleedCounter);
    EXPECT_NEAR(makeup, 3000, 2);  // 30000 L in 2 h at 10 L a pulse
    EXPECT_NEAR(bleed, 1000, 2);
    EXPECT_EQ(plant.TakePulses(p.makeupCounter), 0u);

    // Sensor 1 is a contacting cell with a thermistor; the thermistor circuit
    // is latched, with or without the self-test switch.
    const uint8_t normal = 0x0E;
    uint16_t w0 = 0, w1 = 0;
    ASSERT_TRUE(plant.SensorWords(0, normal, w0, w1));
    long want = 0;
    ASSERT_TRUE(plat::sim::TempCount(curves::kTherm10k, plant.Temperature(), want));
    EXPECT_EQ(w1, plat::sim::CountWord(want));
    EXPECT_NE(w0, 14000);
    EXPECT_FALSE(plant.SensorWords(1, normal, w0, w1));  // not wired
    ASSERT_TRUE(plant.SensorWords(0, normal | plat::sim::kLatchSelfTest, w0, w1));
    EXPECT_EQ(w0, 14000);
    EXPECT_EQ(plant.Control("set cond 1700"), "OK");
    EXPECT_NEAR(plant.Conductivity(), 1700.0, 1e-9);
    EXPECT_EQ(plant.Control("set cond nan").rfind("ERR", 0), 0u);
    EXPECT_EQ(plant.Control("set nothing 1").rfind("ERR", 0), 0u);
}

TEST(SimPlant, FeedPumpDosesTheBasinAndAMakeupCellReadsTheMakeupWater) {
    SimPlant plant;
    plant.Advance(0, 0);
    EXPECT_EQ(plant.Control("set feed_relay 3"), "OK");
    EXPECT_EQ(plant.Control("set feed_lph 0.5"), "OK");
    plant.Advance(3600 * 1000ull, 0x08);  // an hour of pumping, no bleed
    EXPECT_NEAR(plant.Product(), 50.0, 0.1);  // 0.5 L into 10000 L
    plant.Advance(2 * 3600 * 1000ull, 0x01);  // an hour of bleeding the basin volume
    EXPECT_NEAR(plant.Product(), 50.0 / std::exp(1.0), 0.5);
    EXPECT_NE(plant.Control("get").find(" product=18.39 "), std::string::npos) << plant.Control("get");

    uint16_t w0 = 0, w1 = 0;
    EXPECT_FALSE(plant.SensorWords(1, 0x0E, w0, w1));
    EXPECT_EQ(plant.Control("set makeup_sensor 1"), "OK");
    ASSERT_TRUE(plant.SensorWords(1, 0x0E, w0, w1));
    long want = 0;
    double t = plant.Temperature();
    ASSERT_TRUE(plat::sim::CondCount(300.0 * (1.0 + 0.02 * (t - 25.0)), 1.0, want));
    EXPECT_EQ(w0, plat::sim::CountWord(want));
    ASSERT_TRUE(plant.SensorWords(0, 0x0E, w0, w1));
    EXPECT_NE(w0, plat::sim::CountWord(want));  // the tower itself
}

TEST(SimPlant, BoardFeedsItsSensorChannelsFromTheAttachedPlant) {
    std::string dir = testsupport::make_temp_dir("plant");
    plat::sim::set_dir(dir);
    plat::sim::SimBoard& b = plat::sim::board();
    b.Restart();
    EXPECT_EQ(b.Plant(), nullptr);
    auto plant = std::make_shared<SimPlant>();
    b.AttachPlant(plant);
    EXPECT_EQ(b.Control("plant get").rfind("OK cond=1300.0", 0), 0u);
    EXPECT_EQ(b.Control("plant set cond 1500"), "OK");
    b.AttachPlant(nullptr);
    EXPECT_EQ(b.Control("plant get").rfind("ERR", 0), 0u);
    testsupport::remove_tree(dir);
}

TEST(SimPlant, FourTwentyInputFollowsTheMakeupFlowUnlessSetFromOutside) {
    SimPlant::Params p = SimPlant::TowerDefaults();
    p.makeupFlowInput = 2;
    p.makeupFlowFullLph = 40000.0;
    SimPlant plant(p);
    plant.Advance(1000, 0);
    uint16_t word = 0;
    EXPECT_FALSE(plant.AnalogWord(1, word));
    ASSERT_TRUE(plant.AnalogWord(2, word));
    auto mA = [](uint16_t w) { return static_cast<int16_t>(w) * 1.457 * 40.0 / 16384.0; };
    EXPECT_NEAR(mA(word), 4.0 + 16.0 * 10000.0 / 40000.0, 0.01);  // evaporation only
    plant.Advance(2000, 1);                                         // the bleed opens: more makeup
    ASSERT_TRUE(plant.AnalogWord(2, word));
    EXPECT_NEAR(mA(word), 4.0 + 16.0 * 20000.0 / 40000.0, 0.01);

}

TEST(SimPlant, ASampleLineSeesTheBasinOnlyWhileTheBleedIsOpen) {
    SimPlant plant;
    ASSERT_EQ(plant.Control("set sample_line 1"), "OK");
    ASSERT_EQ(plant.Control("set sample_drift -100"), "OK");
    plant.Advance(0, 0);
    double c0 = plant.Conductivity();
    plant.Advance(3600 * 1000ull, 0x00);
    // The basin rose 300 while the standing sample drifted down 100.
    EXPECT_NEAR(plant.BasinConductivity() - c0, 300.0, 5.0);
    EXPECT_NEAR(plant.Conductivity(), c0 - 100.0, 1.0);
    // A few minutes of blowdown bring the basin's water to the sensor, a
    // minute's lag behind it.
    plant.Advance(3600 * 1000ull + 600 * 1000ull, 0x01);
    EXPECT_NEAR(plant.Conductivity(), plant.BasinConductivity(), 20.0);
    // The meters follow the flows either way.
    SimPlant::Params p = plant.GetParams();
    EXPECT_NEAR(plant.TakePulses(p.bleedCounter), 167, 2);  // 10000 L/h for 600 s at 10 L a pulse
}
