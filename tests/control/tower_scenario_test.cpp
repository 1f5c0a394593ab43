// The control side in this process against the simulated tower: sensor 1
// reads the tower's conductivity, relay 1 (the default on/off setpoint,
// 1500 uS/cm, dead band 50, force lower) bleeds it. The clock is stepped
// 100 ms per scan and the acquisition runs every fifth scan, as on the board.
#include <algorithm>

#include "control/controls_lock.h"
#include "control/interlocks.h"
#include "control/output_mgr.h"
#include "control/sensor_links.h"
#include "core/acf_trigger.h"
#include "core/event_log.h"
#include "core/system_alarms.h"
#include "platform/plat.h"
#include "tests/control/sensor_fixture.h"

using namespace sensortest;

namespace {
class TowerTest : public SensorTest {
protected:
    void SetUp() override {
        SensorTest::SetUp();
        Set("Diagnostics", "EventLogSize", "200");
        HW.bootTime = plat::time();
        HW.lastUpTime = HW.bootTime - 100000;  // a cold start
        plant_ = std::make_shared<plat::sim::SimPlant>();
        plant_->Control("set cond 1420");
        sim().AttachPlant(plant_);
        plat::sim::clock_set_rate(0.0);
        // Start-up of the control side, in the controller's order.
        ctl_hold.store(1);
        InputManager.Init();
        output_mgr.Initialize();
        Interlocks.Init();
        Interlocks.Update();
        for (int r = 0; r < 8; ++r) output_mgr.Unlock(r, IL_Hold);
        ctl_hold.store(0);
    }
    void TearDown() override {
        output_mgr.DeleteControls();
        sim().AttachPlant(nullptr);
        SensorTest::TearDown();
    }

    struct Record {
        double minRead = 1e9, maxRead = -1e9, minBasin = 1e9, maxBasin = -1e9, worstTrack = 0;
        int switchOns = 0;
        long onScans = 0, scans = 0;
    };

    // Runs the scans for a number of simulated seconds; records after `settle` seconds.
    Record Run(double seconds, double settle = 0) {
        Record r;
        bool wasOn = (sim().Relays() & 1) != 0;
        long steps = static_cast<long>(seconds * 10);
        for (long i = 0; i < steps; ++i) {
            plat::sim::clock_step_ms(100);
            if (i % 5 == 0) ADC.ADCPass(static_cast<int>((i / 5) % 8));
            InputManager.Update();
            {
                ControlsLock hold;
                Interlocks.Update();
                output_mgr.Update();
            }
            bool on = (sim().Relays() & 1) != 0;
            if (i < settle * 10) {
                wasOn = on;
                continue;
            }
            double read = DD.sensor[0].value;
            r.minRead = std::min(r.minRead, read);
            r.maxRead = std::max(r.maxRead, read);
            double basin = plant_->BasinConductivity();
            r.minBasin = std::min(r.minBasin, basin);
            r.maxBasin = std::max(r.maxBasin, basin);
            r.worstTrack = std::max(r.worstTrack, std::fabs(read - plant_->Conductivity()));
            if (on && !wasOn) ++r.switchOns;
            r.onScans += on;
            ++r.scans;
            wasOn = on;
        }
        return r;
    }

    // How far past the dead band the lags carry the water: the sample line's
    // mixing time and the 10 s of the sensor's 20-sample mean, at the rates
    // the model moves at the two ends of the band.
    double Below() {
        auto p = plant_->GetParams();
        double fall = (p.bleedLph * (1450.0 - p.makeupUScm) - p.evaporationLph * p.makeupUScm) / p.volumeL / 3600.0;
        return (p.mixSeconds + 10.0) * fall;
    }
    double Above() {
        auto p = plant_->GetParams();
        return (p.mixSeconds + 10.0) * p.evaporationLph * p.makeupUScm / p.volumeL / 3600.0;
    }

    std::shared_ptr<plat::sim::SimPlant> plant_;
};
}  // namespace

TEST_F(TowerTest, BleedRelayHoldsTheConductivityInItsDeadBandForHours) {
    Record r = Run(5 * 3600.0, 1800.0);
    // Evaporation raises 300 uS/cm an hour; bleeding lowers about 850 at the
    // setpoint, so the relay cycles every quarter of an hour or so.
    EXPECT_GE(r.switchOns, 12);
    EXPECT_GT(r.onScans, r.scans / 6);
    EXPECT_LT(r.onScans, r.scans / 2);
    // Reading and basin stay in the dead band plus what the lags add (the
    // basin also by what the reading strays from it, bounded below).
    EXPECT_GE(r.minRead, 1450.0 - Below());
    EXPECT_LE(r.maxRead, 1500.0 + Above());
    EXPECT_GE(r.minBasin, 1450.0 - Below() - r.worstTrack);
    EXPECT_LE(r.maxBasin, 1500.0 + Above() + r.worstTrack);
    EXPECT_LT(r.maxRead - r.minRead, 50.0 + Below() + Above());
    EXPECT_GT(r.maxRead - r.minRead, 45.0);  // it does use the band
    // Through the thermistor and the compensation the reading is the tower's.
    EXPECT_LT(r.worstTrack, 6.0);
    EXPECT_NEAR(DD.sensor[0].temperature, plant_->Temperature(), 0.2);
}

TEST_F(TowerTest, CalibrationLocksTheBleedUntilPostCalOrTheTimeOut) {
    Run(600.0);
    CSensor* s = Sensor[0];
    ASSERT_NE(s, nullptr);
    CtlOutput* bleed = output_mgr.Control(0);
    ASSERT_NE(bleed, nullptr);
    plant_->Control("set cond 1600");  // demand: the relay would bleed
    ASSERT_TRUE(s->PreCal(kCalOwnerWeb));
    EXPECT_NE(bleed->LockMask() & (1 << IL_Sensor1Cal), 0);
    Record r = Run(120.0);
    EXPECT_EQ(r.onScans, 0);  // locked in Auto: off
    EXPECT_TRUE(s->PostCal(kCalOwnerWeb));
    EXPECT_EQ(bleed->LockMask() & (1 << IL_Sensor1Cal), 0);
    r = Run(30.0);
    EXPECT_GT(r.onScans, 0);

    // A caller that goes away: the time-out releases the relay.
    plant_->Control("set cond 1600");
    ASSERT_TRUE(s->PreCal(kCalOwnerWeb));
    r = Run(1790.0);
    EXPECT_EQ(r.onScans, 0);
    r = Run(40.0);
    EXPECT_FALSE(SensorCalInterlocked(0));
    EXPECT_EQ(bleed->LockMask() & (1 << IL_Sensor1Cal), 0);
    EXPECT_GT(r.onScans, 0);
}

TEST_F(TowerTest, ATypeChangeKeepsTheBleedControlWorking) {
    Run(1800.0);
    // The installer fits a high-temperature cell: its object is replaced at
    // the next re-read, and relay 1 goes on holding the conductivity.
    auto params = plat::sim::SimPlant::TowerDefaults();
    params.channels[0].kind = 'H';
    params.startUScm = plant_->Conductivity();
    plant_ = std::make_shared<plat::sim::SimPlant>(params);
    sim().AttachPlant(plant_);
    Set("Sensors", "S1Type", "H");
    Set("HConds", "H1CellConstant", "1.0");
    Set("HConds", "H1UserCondCorrection", "1.0");
    Set("HConds", "H1TempComp", "0.02");
    TriggerACFReadAndWrite();
    Record r = Run(3 * 3600.0, 1200.0);
    EXPECT_EQ(Sensor[0]->Type(), kSensorHCond);
    EXPECT_EQ(Temp[0]->Element(), k1000RTD);
    EXPECT_TRUE(Temp[0]->ElementPresent());
    EXPECT_GE(r.switchOns, 6);
    EXPECT_GE(r.minRead, 1450.0 - Below());
    EXPECT_LE(r.maxRead, 1500.0 + Above());
}

TEST_F(TowerTest, CyclesOfConcentrationHoldTheTowerAndAFeedPumpDosesAfterTheBleed) {
    // Sensor 2 reads the makeup water (300 uS/cm); relay 1 bleeds on the
    // cycles (setpoint 5, dead band 0.2) and relay 2 feeds a product for a
    // tenth of each bleed.
    plant_->Control("set makeup_sensor 1");
    plant_->Control("set feed_relay 1");
    Set("Sensors", "S2Type", "C");
    for (auto kv : {std::make_pair("C2Units", "m"), std::make_pair("C2CellConstant", "1.0"),
                    std::make_pair("C2TempComp", "0.02"), std::make_pair("C2UserCondCorrection", "1.0")})
        Set("CConds", kv.first, kv.second);
    Set("Relays", "R1Type", "D");
    Set("Relays", "R1AssnInput2", "S2");
    Set("CoCs", "D1SetPoint", "5");
    Set("CoCs", "D1Deadband", "0.2");
    Set("CoCs", "D1HighAlarm", "6");
    Set("CoCs", "D1LowAlarm", "3");
    Set("Relays", "R2Type", "K");
    Set("Relays", "R2AssnInput", "R1");
    Set("FeedAfterRelays", "K2PctTime", "10");
    TriggerACFReadAndWrite();
    Run(1800.0);
    ASSERT_NEAR(DD.sensor[1].value, 300.0, 3.0);
    Record r = Run(3 * 3600.0);
    EXPECT_GE(r.switchOns, 6);
    // Cycles 4.8 to 5.0 of 300 uS/cm, with what the lags add.
    EXPECT_GE(r.minRead, 1440.0 - Below());
    EXPECT_LE(r.maxRead, 1500.0 + Above());
    EXPECT_NEAR(DD.cycles[0], DD.sensor[0].value / DD.sensor[1].value, 1e-3);
    EXPECT_EQ(SV.alarms.byte[AlarmByteOf(kAlarmCyclesHigh1, 1)] + SV.alarms.byte[AlarmByteOf(kAlarmCyclesLow1, 1)], 0);
    // The pump ran about a tenth as long as the bleed: 1 L/h of product
    // against a bleed of the whole basin an hour holds about 10 mg/L.
    EXPECT_GT(plant_->Product(), 4.0);
    EXPECT_LT(plant_->Product(), 20.0);
}

TEST_F(TowerTest, AnIntermittentBlowdownHoldsTheTowerThroughItsSampleLine) {
    // The sensor sits on the blowdown line: it sees the basin only while
    // relay 1 samples or blows down, and drifts in between. Every 10 minutes
    // a 2-minute sample, a minute's hold, then 5 minutes of blowdown while
    // the held reading is above 1500.
    plant_->Control("set sample_line 1");
    Set("Relays", "R1Type", "E");
    Set("IntermittentBlowdowns", "E1SetPoint", "1500");
    Set("IntermittentBlowdowns", "E1IntTime", "10");
    Set("IntermittentBlowdowns", "E1SampDur", "120");
    Set("IntermittentBlowdowns", "E1HoldTime", "60");
    Set("IntermittentBlowdowns", "E1MaxTime", "5");
    TriggerACFReadAndWrite();
    Run(3600.0);
    Record r = Run(4 * 3600.0);
    // A sample at least every 13 minutes, most followed by a blowdown.
    EXPECT_GE(r.switchOns, 4 * 60 / 13);
    EXPECT_GE(r.minBasin, 1400.0);
    EXPECT_LE(r.maxBasin, 1600.0);
    EXPECT_GT(r.onScans, r.scans / 6);
    EXPECT_LT(r.onScans, r.scans * 2 / 3);
}
