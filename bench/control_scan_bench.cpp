// One control-scan pass of a fully configured unit against the simulated
// board: eight relays in Auto (setpoint controls on the four sensors), all
// nine digital-input interlocks and eight relay interlocks set. The pass is
// timed without the scan's 100 ms sleep; the board answers at once from this
// process, so its side of each exchange is in the figure too, and the second
// benchmark gives one exchange's cost to take off. The console marks go to
// /dev/null and the report to stderr.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "alarms/alarm_manager.h"
#include "control/input_manager.h"
#include "control/interlocks.h"
#include "control/io_manager.h"
#include "control/output_mgr.h"
#include "core/globals.h"
#include "core/hw/adc.h"
#include "core/hw/cci_b.h"
#include "core/hw/hardware.h"
#include "core/live_data.h"
#include "core/section.h"
#include "platform/plat.h"
#include "platform/sim/board/sim_board.h"
#include "platform/sim/board/sim_plant.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_env.h"

namespace {

struct Unit {
    Unit() {
        const char* base = getenv("TMPDIR");
        folder = std::string(base && *base ? base : "/tmp") + "/control-scan-bench";
        plat::sim::make_dirs(folder);
        plat::sim::set_dir(folder);
        plat::sim::clock_set_rate(1000.0);
        plat::sim::board().Restart();
        plat::sim::board().SetWireLog(false);
        CI.Init();
        plat::sim::clock_set_rate(0.0);
        store.readAllSections(String((Source() + "/config/dacf.ini").c_str()));
        for (int r = 1; r <= 8; ++r) {
            std::string n = std::to_string(r);
            Set("Relays", "R" + n + "Type", "A");
            Set("Relays", "R" + n + "AssnInput", "S" + std::to_string((r - 1) % 4 + 1));
            Set("Relays", "R" + n + "IlMap", "R" + std::to_string(r % 8 + 1));
            Set("OnOffSetpoints", "A" + n + "SetPoint", "1500");
            Set("OnOffSetpoints", "A" + n + "DeadBand", "50");
            Set("OnOffSetpoints", "A" + n + "CtlDir", "L");
            Set("OnOffSetpoints", "A" + n + "OnDelay", "0");
        }
        for (int i = 1; i <= 9; ++i) {
            std::string n = std::to_string(i);
            Set("Interlocks", "I" + n + "Src", n);
            Set("Interlocks", "I" + n + "St", "O");
            Set("Interlocks", "I" + n + "Ops", "R1,R2,R3,R4,R5,R6,R7,R8");
            plat::sim::board().SetDigitalInput(plat::sim::SimBoard::BoardInput(i - 1), true);  // closed: not locking
        }
        Set("Diagnostics", "EventLogSize", "1000");
        gData.acf = &store;
        HW.bootTime = plat::time();
        HW.lastUpTime = 0;
        InputManager.Init();
        AlarmManager.InitScan();
        output_mgr.Initialize();
        Interlocks.Init();
        Interlocks.Update();
        for (int r = 0; r < NumRelays; ++r) output_mgr.Unlock(r, IL_Hold);
        ctl_hold.store(0);
        // Sensor 1 measures the board's channel as shipped; the relays on
        // sensors 2-4 follow the values set here.
        for (int s = 1; s < 4; ++s) DD.sensor[s].value = 1400.0f;
        for (int i = 0; i < 20; ++i) Pass();
    }
    void Set(const char* section, const std::string& key, const std::string& value) {
        store.acfset(section, key.c_str(), value.c_str());
    }
    // The relays run the timed and relay-linked feeds instead of setpoints:
    // C on sensors 1 and 2, D on sensor 3 over 4, M, J, K and L after relay 5.
    void Feeds(bool on) {
        static const char* const kTypes[8] = {"C", "C", "D", "M", "M", "J", "K", "L"};
        for (int r = 1; r <= 8; ++r) Set("Relays", "R" + std::to_string(r) + "Type", on ? kTypes[r - 1] : "A");
        Set("Relays", "R3AssnInput2", "S4");
        Set("Relays", "R7AssnInput", "R5");
        Set("Relays", "R8AssnInput", "R5");
        for (int r = 1; r <= 2; ++r) {
            std::string c = "C" + std::to_string(r);
            Set("TimeProportionals", c + "Setpoint", "1300");
            Set("TimeProportionals", c + "SamplePeriod", "1");
            Set("TimeProportionals", c + "PropBand", "200");
        }
        Set("CoCs", "D3SetPoint", "1");
        Set("CoCs", "D3HighAlarm", "6");
        for (int r = 4; r <= 5; ++r) {
            Set("FeedPctTimes", "M" + std::to_string(r) + "%ofPeriod", "50");
            Set("FeedPctTimes", "M" + std::to_string(r) + "TimePeriod", "10");
        }
        Set("FeedWithAnRelays", "J6MappedRelay", "R5");
        Set("FeedAfterRelays", "K7PctTime", "50");
        Set("FeedAfterRelays", "K8FxTmToFeed", "5");
        gFlags.SetAllChanged();
        for (int i = 0; i < 20; ++i) Pass();
    }
    // The shipped defaults on the simulated tower instead: the bleed on
    // sensor 1's conductivity opens and closes as the tower's water asks,
    // with the makeup and bleed meters counting.
    void Tower(bool on) {
        if (on) {
            tower.readAllSections(String((Source() + "/config/dacf.ini").c_str()));
            tower.acfset("Diagnostics", "EventLogSize", "1000");
            plat::sim::board().AttachPlant(std::make_shared<plat::sim::SimPlant>());
            for (int ch = 0; ch < 2; ++ch) ADC.EnableADCBuffer(0, ch);
            gData.acf = &tower;
            gFlags.SetAllChanged();
            // Into the plant's cycling: the water concentrates until the
            // bleed opens for the first time (at most five simulated hours).
            for (int i = 0; i < 180000 && !(HW.relayMask.load() & 1); ++i) TowerPass(i);
        } else {
            plat::sim::board().AttachPlant(nullptr);
            gData.acf = &store;
        }
        gFlags.SetAllChanged();
        for (int i = 0; i < 20; ++i) Pass();
    }
    // A scan, and every fifth one the acquisition pass (its own thread in
    // the program, every 500 ms) that brings the tower's water to sensor 1.
    static void TowerPass(int n) {
        Pass();
        if (n % 5 == 0) ADC.ADCPass(n / 5 % 8);
    }
    static std::string Source() {
        std::string source = __FILE__;
        return source.substr(0, source.rfind("/bench/"));
    }
    static void Pass() {
        IOManager.ScanPass();
        plat::sim::clock_step_ms(100);
    }
    static uint64_t Commands() {
        uint64_t n = 0;
        for (int c = 0; c < 256; ++c) n += plat::sim::board().CommandCount(c);
        return n;
    }
    std::string folder;
    IniSection store;
    IniSection tower;
};

Unit& unit() {
    static Unit u;
    return u;
}

void CountPerScan(benchmark::State& state, uint64_t before) {
    state.counters["board_cmds_per_scan"] =
        static_cast<double>(Unit::Commands() - before) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
}

void BM_ControlScanPass(benchmark::State& state) {
    unit();
    uint64_t before = Unit::Commands();
    for (auto _ : state) Unit::Pass();
    CountPerScan(state, before);
}
BENCHMARK(BM_ControlScanPass)->Unit(benchmark::kMicrosecond);

// A scan in which the six relays on sensors 2-4 switch (the readings cross
// the setpoint and back each pass): event records and relay interlock
// changes on top.
void BM_ControlScanPassSwitching(benchmark::State& state) {
    unit();
    uint64_t before = Unit::Commands();
    bool high = false;
    for (auto _ : state) {
        high = !high;
        for (int s = 1; s < 4; ++s) DD.sensor[s].value = high ? 1600.0f : 1400.0f;
        Unit::Pass();
    }
    for (int s = 1; s < 4; ++s) DD.sensor[s].value = 1400.0f;
    Unit::Pass();
    CountPerScan(state, before);
}
BENCHMARK(BM_ControlScanPassSwitching)->Unit(benchmark::kMicrosecond);

// The steady scan with the feed controls on the relays; the clock moves, so
// the timed ones switch as they would.
void BM_ControlScanPassFeedControls(benchmark::State& state) {
    unit().Feeds(true);
    uint64_t before = Unit::Commands();
    for (auto _ : state) Unit::Pass();
    CountPerScan(state, before);
    unit().Feeds(false);
}
BENCHMARK(BM_ControlScanPassFeedControls)->Unit(benchmark::kMicrosecond);

// The shipped defaults against the simulated tower, the clock moving as in
// the plant: the bleed switches when the conductivity crosses its setpoint.
void BM_ControlScanPassTower(benchmark::State& state) {
    unit().Tower(true);
    uint64_t before = Unit::Commands();
    int switches = 0;
    int n = 0;
    uint16_t relays = HW.relayMask.load();
    uint64_t acquisition = 0;  // the acquisition's commands are not the scan's
    for (auto _ : state) {
        Unit::Pass();
        if (++n % 5 == 0) {
            state.PauseTiming();
            uint64_t c = Unit::Commands();
            ADC.ADCPass(n / 5 % 8);
            acquisition += Unit::Commands() - c;
            state.ResumeTiming();
        }
        uint16_t now = HW.relayMask.load();
        switches += __builtin_popcount(static_cast<unsigned>(now ^ relays));
        relays = now;
    }
    CountPerScan(state, before + acquisition);
    state.counters["relay_switches"] = switches;
    unit().Tower(false);
}
BENCHMARK(BM_ControlScanPassTower)->Unit(benchmark::kMicrosecond);

// One board exchange (the relay command) with the board's side included.
void BM_OneBoardExchange(benchmark::State& state) {
    unit();
    for (auto _ : state) benchmark::DoNotOptimize(CI.Relay(0, 0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OneBoardExchange)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (!freopen("/dev/null", "w", stdout)) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
