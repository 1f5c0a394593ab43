// Sensor channels against the simulated board: the shipped defaults as the
// live store, every sensor board fitted, acquisition passes run by the test
// (the acquisition thread is not started) and a fresh input manager.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "control/ctl_output.h"
#include "control/input_manager.h"
#include "control/sensor.h"
#include "control/temp.h"
#include "core/acf_archive.h"
#include "core/globals.h"
#include "core/hw/adc.h"
#include "core/hw/cci_b.h"
#include "core/hw/hardware.h"
#include "core/live_data.h"
#include "core/section.h"
#include "platform/sim/board/sim_board.h"
#include "platform/sim/board/sim_plant.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_devices.h"
#include "tests/support/config_store.h"
#include "tests/support/curve_counts.h"
#include "tests/support/test_support.h"
#include "tests/support/work_folder.h"

namespace sensortest {

constexpr uint16_t kOpen = 0x4000;  // an invalid converter word
constexpr float kInvalid = -1000000.0f;
constexpr float kNA = -1000001.0f;

// Converter count for millivolts of a signal.
inline long MvCount(double mv) { return std::lround(mv * 16384.0 / 1457.0); }

class SensorTest : public testsupport::WorkFolderTest {
protected:
    void SetUp() override {
        WorkFolderTest::SetUp();
        plat::sim::clock_set_rate(1000.0);
        plat::sim::board().Restart();
        plat::sim::board().SetProfile(plat::sim::kProfileFull);
        ASSERT_GE(CI.Init(), 0);
        HW.hwFlags = kHwSensor2 | kHwSensor3 | kHwSensor4 | kHw420In | kHwDigitalIn;
        static bool named = false;
        if (!named) {  // a flush may be writing: the names never change after this
            gData.acfFile = "acf.ini";
            gData.bacfFile = "bacf.ini";
            named = true;
        }
        // Stores stay alive: a delayed flush of an earlier test may still hold one.
        stores().push_back(std::make_unique<IniSection>());
        store_ = stores().back().get();
        std::string defaults = testsupport::read_file(testsupport::source_dir() + "/config/dacf.ini");
        FILE* f = fmemopen(const_cast<char*>(defaults.data()), defaults.size(), "r");
        ASSERT_NE(f, nullptr);
        ASSERT_GT(store_->readAllSections(f, 1), 0);
        testsupport::use_store(store_);
        DD = DynamicData();
        SV = StatusData();
        for (auto& c : gFlags.change) c.store(0);
        for (int s = 0; s < 4; ++s)
            for (int c = 0; c < 2; ++c) ADC.EnableADCBuffer(s, c);
        ctl_hold.store(0);  // start-up is over: the sensors measure
        DropObjects();
        InputManager.Init();
    }
    void TearDown() override {
        DropObjects();
        plat::sim::clock_set_rate(1000.0);
        for (int i = 0; i < 10000 && Acf.busy(); ++i) plat::sim::clock_sleep_us(10000);
        CI.link.AVRCommsClose();
        WorkFolderTest::TearDown();
    }
    // Never destroyed: a delayed flush may still be writing one at exit.
    static std::vector<std::unique_ptr<IniSection>>& stores() {
        static auto* s = new std::vector<std::unique_ptr<IniSection>>();
        return *s;
    }
    static void DropObjects() {
        for (int i = 0; i < kSensorChannels; ++i) {
            delete Sensor[i];
            delete Temp[i];
            Sensor[i] = nullptr;
            Temp[i] = nullptr;
        }
    }
    static plat::sim::SimBoard& sim() { return plat::sim::board(); }

    void Set(const char* section, const char* key, const char* value) { store_->acfset(section, key, value); }
    std::string Get(const char* section, const char* key) { return store_->getFieldValue(section, key).c_str(); }
    std::string FileForm() {
        String s;
        store_->getACFString(s);
        return s.c_str();
    }
    // Both converter words of a channel, taken by one acquisition pass after
    // an invalid one, so the ring holds only the new reading.
    void Feed(int ch, long sensorCount, uint16_t tempWord) {
        sim().SetSensorWord(ch, 0, kOpen);
        sim().SetSensorWord(ch, 1, kOpen);
        ADC.ADCConversion(ch);
        sim().SetSensorWord(ch, 0, plat::sim::CountWord(sensorCount));
        sim().SetSensorWord(ch, 1, tempWord);
        ADC.ADCConversion(ch);
    }
    void FeedTemp(int ch, long sensorCount, int element, double celsius) {
        long t = 0;
        ASSERT_TRUE(testsupport::CurveTempCount(element, celsius, t)) << celsius;
        Feed(ch, sensorCount, plat::sim::CountWord(t));
    }
    // Reconfigures a channel and lets the next scan build its objects.
    void Channel(int ch, const char* letter) {
        std::string key = "S" + std::to_string(ch + 1) + "Type";
        Set("Sensors", key.c_str(), letter);
        gFlags.change[kChgSensorTypes].store(1);
    }
    void Reread(int ch) {
        gFlags.change[kChgSensor1 + ch].store(1);
        gFlags.change[kChgTemp1 + ch].store(1);
    }
    static void Scan() { InputManager.Update(); }
    static const SensorData& Rec(int ch) { return DD.sensor[ch]; }
    static uint8_t Alarm(int first, int ch) { return SensorAlarm(first, ch); }

    IniSection* store_ = nullptr;
};

}  // namespace sensortest
