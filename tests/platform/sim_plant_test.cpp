// The simulated tower: its front ends' words read back through the sensors'
// curves to its values, and the water answers the bleed relay.
#include "platform/sim/board/sim_plant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "control/sensor_curves.h"
#include "platform/sim/board/front_ends.h"
#include "platform/sim/board/sim_board.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_env.h"
#include "tests/support/test_support.h"

using plat::sim::SimPlant;

// The plant's front ends are circuits of their own; the sensors' curves must
// read their words back to the physical values, within what the curves, fitted
// to real parts, stray from an ideal part.
TEST(SimPlant, TheSensorCurvesReadTheFrontEndCircuitsBack) {
    namespace fe = plat::sim::fe;
    struct Element {
        int element;
        std::vector<double> celsius;
        double within;  // C
    } elements[] = {
        {fe::kPt100, {0.0, 20.0, 45.0, 70.0, 100.0}, 3.0},  // its table has a 6 mV step at 65-70 C
        {fe::kPt1000, {5.0, 50.0, 110.0, 160.0, 200.0}, 0.7},  // its table starts at the edge of 0 C
        {fe::kNtc10k, {20.0, 25.0, 33.0, 40.0, 45.0}, 0.15},
        {fe::kNtc10k, {5.0, 60.0, 70.0}, 1.0},
        {fe::kNtc100k, {5.0, 25.0, 50.0, 80.0, 95.0}, 2.1},
    };
    for (const Element& e : elements)
        for (double t : e.celsius) {
            double mv = 0.0;
            ASSERT_TRUE(fe::ElementMv(e.element, t, mv));
            float read = curves::TableTemp(curves::Table(static_cast<curves::TempElement>(e.element)),
                                           static_cast<float>(fe::Counts(mv)));
            EXPECT_NEAR(read, t, e.within) << "element " << e.element << " at " << t << " C";
        }
    // An open element is far outside every table's range.
    double open = 0.0;
    ASSERT_TRUE(fe::ElementMv(fe::kNtc10k, -60.0, open));
    EXPECT_EQ(curves::ElementTemp(curves::kTherm10k, static_cast<float>(fe::Counts(open)), false), curves::kInvalid);

    struct Cond {
        double uScm, cell, within;  // relative
    } conds[] = {{100.0, 1.0, 0.02},   {300.0, 1.0, 0.005},  {902.25, 1.0, 0.002}, {1500.0, 1.0, 0.002},
                 {3000.0, 1.0, 0.002}, {300.0, 0.1, 0.03},   {10000.0, 1.0, 0.03}, {20000.0, 10.0, 0.002},
                 {20000.0, 1.0, 0.07}};  // the curve's top segment reads strong currents low
    for (const Cond& c : conds) {
        long count = 0;
        ASSERT_TRUE(fe::CellCounts(c.uScm, c.cell, count)) << c.uScm;
        float read = curves::CondFromMean(static_cast<float>(count), static_cast<float>(c.cell));
        EXPECT_NEAR(read, c.uScm, c.uScm * c.within) << c.uScm << " uS/cm, cell " << c.cell;
    }
    long count = 0;
    ASSERT_TRUE(fe::CellCounts(100000.0, 1.0, count));
    EXPECT_EQ(curves::CondFromMean(static_cast<float>(count), 1.0f), curves::kInvalid);  // past the curve
    EXPECT_FALSE(fe::CellCounts(0.0, 1.0, count));

    // pH 8 at 35 C: the electrode by Nernst, read back by the sensor's mV
    // per count and its own temperature slope.
    double mv = fe::PhElectrodeMv(8.0, 35.0, 59.16, 0.0);
    EXPECT_NEAR(mv, -59.16 * 308.15 / 298.15, 0.01);
    double read = fe::ElectrodeCounts(mv) * curves::kPhMvPerCount;
    EXPECT_NEAR(read, mv, 0.05);
    EXPECT_NEAR(7.0 + (0.0 - read) / (59.16 + 0.1984 * 10.0), 8.0, 0.002);
    EXPECT_NEAR(fe::ElectrodeCounts(650.0) * curves::kPhMvPerCount, 650.0, 0.05);  // ORP
    // 4-20 mA: the sensor side's mA per count against the shunt.
    for (double mA : {4.0, 12.0, 20.0})
        EXPECT_NEAR(fe::LoopCounts(mA) * (1.0 / 16384.0) * 1457.0 / 1000.0 * 40.0, mA, 0.003) << mA;

    EXPECT_EQ(fe::Counts(1e6), fe::kRailHigh);  // the converter's rails
    EXPECT_EQ(fe::Counts(-1e6), fe::kRailLow);
    EXPECT_EQ(fe::Counts(NAN), fe::kRailHigh);
    EXPECT_EQ(plat::sim::CountWord(20000), 0x3FFF);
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
    double mv = 0.0;
    ASSERT_TRUE(plat::sim::fe::ElementMv(plat::sim::fe::kNtc10k, plant.Temperature(), mv));
    EXPECT_EQ(w1, plat::sim::CountWord(plat::sim::fe::Counts(mv)));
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
    ASSERT_TRUE(plat::sim::fe::CellCounts(300.0 * (1.0 + 0.02 * (t - 25.0)), 1.0, want));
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
