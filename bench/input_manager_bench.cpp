// One input-manager pass (the sensor part of every 100 ms control scan) with
// four sensors fitted: contacting conductivity, electrodeless conductivity,
// pH and ORP, each with its temperature element, against the simulated
// board. "Link" counts the board exchanges of the pass (element and
// measure-mode latches); "NoLink" runs with the link closed, which leaves
// the conversions, alarms and status alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "control/ctl_output.h"
#include "control/input_manager.h"
#include "control/sensor.h"
#include "control/temp.h"
#include "core/acf_archive.h"
#include "core/globals.h"
#include "core/hw/adc.h"
#include "core/hw/cci_b.h"
#include "core/hw/hardware.h"
#include "core/section.h"
#include "platform/sim/board/front_ends.h"
#include "platform/sim/board/sim_board.h"
#include "platform/sim/board/sim_plant.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_env.h"

namespace {

const char kConfig[] =
    "[Global Units]\nTempUnits=C\n"
    "[Sensors]\nS1Type=C\nS2Type=E\nS3Type=P\nS4Type=O\n"
    "S1HiAlarm=2000\nS1LoAlarm=100\nS3HiAlarm=9\nS3LoAlarm=6\nS1CalReminder=30\nS1CalDate=01/01/07\n"
    "S1TempHiAlarm=60\nS3TempLoAlarm=5\n"
    "[CConds]\nC1Units=m\nC1UserCondCorrection=1.0\nC1CellConstant=1.0\nC1TempComp=0.02\n"
    "[EConds]\nE2Range=10000\nE2Units=m\nE2UserCondCorrection=1.0\nE2TempComp=0.02\nE2SensorGain10mS=1.0\n"
    "[Phs]\nP3Slope=59.2\nP3Offset=0\n"
    "[Orps]\nO4Slope=1.0\nO4Offset=0\n";

struct Rig {
    Rig() {
        const char* base = getenv("TMPDIR");
        folder = std::string(base && *base ? base : "/tmp") + "/input-manager-bench";
        plat::sim::make_dirs(folder);
        plat::sim::set_dir(folder);
        plat::sim::clock_set_rate(1000.0);
        plat::sim::SimBoard& b = plat::sim::board();
        b.Restart();
        b.SetProfile(plat::sim::kProfileFull);
        b.SetWireLog(false);
        CI.Init();
        HW.hwFlags = kHwSensor2 | kHwSensor3 | kHwSensor4;
        gData.acfFile = (folder + "/acf.ini").c_str();
        gData.bacfFile = (folder + "/bacf.ini").c_str();
        FILE* f = fmemopen(const_cast<char*>(kConfig), sizeof kConfig - 1, "r");
        store.readAllSections(f, 1);
        gData.acf = &store;
        // Element signals and sensor readings the four kinds take as valid.
        const int elements[4] = {2, 3, 0, 0};
        const long sensor[4] = {3826, 1500, 647, 3277};
        for (int s = 0; s < 4; ++s) {
            double mv = 0.0;
            plat::sim::fe::ElementMv(elements[s], 30.0, mv);
            b.SetSensorWord(s, 0, plat::sim::CountWord(sensor[s]));
            b.SetSensorWord(s, 1, plat::sim::CountWord(plat::sim::fe::Counts(mv)));
            for (int c = 0; c < 2; ++c) ADC.EnableADCBuffer(s, c);
            ADC.ADCConversion(s);
        }
        ctl_hold.store(0);  // past start-up: every sensor measures
        InputManager.Init();
        InputManager.Update();  // builds the objects (element detection, flush request)
        for (int i = 0; i < 10000 && Acf.busy(); ++i) plat::sim::clock_sleep_us(10000);
    }
    std::string folder;
    IniSection store;
};

Rig& rig() {
    static Rig r;
    return r;
}

void BM_InputManagerUpdate_Link(benchmark::State& state) {
    rig();
    uint32_t before = plat::sim::board().CommandCount(kCiSensorLatch2);
    for (auto _ : state) InputManager.Update();
    uint32_t latches = plat::sim::board().CommandCount(kCiSensorLatch2) - before;
    state.counters["latches_per_pass"] = static_cast<double>(latches) / static_cast<double>(state.iterations());
    state.counters["S1"] = DD.sensor[0].value;
    state.counters["S3"] = DD.sensor[2].value;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InputManagerUpdate_Link);

void BM_InputManagerUpdate_NoLink(benchmark::State& state) {
    rig();
    CI.link.AVRCommsClose();
    for (auto _ : state) InputManager.Update();
    state.SetItemsProcessed(state.iterations());
    CI.Init();
}
BENCHMARK(BM_InputManagerUpdate_NoLink);

}  // namespace
