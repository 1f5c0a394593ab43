// The scan's meter, 4-20 mA and contact-input updates with every channel
// configured, against the simulated board: eight 4-20 mA inputs (each a flow
// meter, a generic input and a level), nine digital-input meters (paddle-
// wheels, contact heads and counters), nine pump-stroke meters, nine level
// switches and nine generic inputs, and four 4-20 mA outputs. One iteration
// is one scan's share of them, the clock moving 100 ms after it; the board's
// side of each exchange is in the figure. The console goes to /dev/null and
// the report to stderr.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "control/contact_inputs.h"
#include "control/flow_meter.h"
#include "control/four20_in.h"
#include "control/four20_out.h"
#include "control/inputs_init.h"
#include "control/pump_stroke.h"
#include "core/globals.h"
#include "core/hw/adc.h"
#include "core/hw/cci_b.h"
#include "core/hw/hardware.h"
#include "core/live_data.h"
#include "core/section.h"
#include "platform/sim/board/sim_board.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_env.h"

namespace {

// Building one of these sets up the whole bench: board and link first, then the configuration in
// store, then the init calls that read it. gData.acf keeps pointing at store afterwards, so the
// object has to outlive every update that follows.
struct Unit {
    Unit() {
        const char* base = getenv("TMPDIR");
        folder = std::string(base && *base ? base : "/tmp") + "/input-updates-bench";
        plat::sim::make_dirs(folder);
        plat::sim::set_dir(folder);
        // The fast clock covers only the link's start in CI.Init. The rate then drops to 0, so
        // that time in the measured loop moves by its explicit 100 ms steps and not with the speed
        // of the host.
        plat::sim::clock_set_rate(1000.0);
        plat::sim::board().Restart();
        plat::sim::board().SetWireLog(false);
        plat::sim::board().SetProfile(plat::sim::kProfileFull);
        CI.Init();
        plat::sim::clock_set_rate(0.0);
        HW.hwFlags |= kHw420In | kHwDigitalIn | kHw420Out1 | kHw420Out2 | kHw420Out3 | kHw420Out4;
        // The source tree is found from this file's own path: /src/bench/input_updates_bench.cpp
        // gives /src, and so /src/config/dacf.ini. The path the build passes must therefore
        // contain "/bench/".
        std::string source = __FILE__;
        source = source.substr(0, source.rfind("/bench/"));
        // The defaults go in first, so the Set calls below land on top of them.
        store.readAllSections(String((source + "/config/dacf.ini").c_str()));
        Set("Hardware", "Digital_IN_Brd_present", "yes");
        for (int a = 1; a <= 8; ++a) {
            std::string n = std::to_string(a);
            Set("4-20mA inputs", "AI" + n + "Type", "F");
            Set("4-20mA inputs", "AI" + n + "4mACal", "4");
            Set("4-20mA inputs", "AI" + n + "20mACal", "20");
            Set("FlowMeters", "AFM" + n + "Src", n);
            Set("FlowMeters", "AFM" + n + "20ma", "100");
            Set("Generics", "G" + n + "Src", n);
            Set("Generics", "G" + n + "20ma", "100");
            Set("Levels", "AL" + n + "Src", n);
            Set("Levels", "AL" + n + "TnkEm", "4");
            Set("Levels", "AL" + n + "TnkFl", "20");
            Set("Levels", "AL" + n + "FlTnkVol", "1000");
            // Names count from 1 and board channels from 0, hence a - 1. The signal must be on the
            // board before the conversion that samples it. 12 mA lies halfway between the 4 and 20
            // set for the tank's empty and full points.
            plat::sim::board().SetAnalogInput(a - 1, 3374);  // about 12 mA
            ADC.ADCConversion420In(a - 1);
        }
        // Inputs 1-2, 3-5 and 6-9 take the three types, and each type numbers its own meters from
        // 1. Input 6 is thus counter 1, stored as C1Src = 6 in Counters, while C1Src in Contacts
        // is 3; only the section tells the two apart.
        const char* uses[9] = {"PW", "PW", "CO", "CO", "CO", "CU", "CU", "CU", "CU"};
        int paddle = 0, contact = 0, counter = 0;
        for (int d = 1; d <= 9; ++d) {
            std::string n = std::to_string(d), u = uses[d - 1];
            Set("Digital Inputs", "DI" + n + "Type", u);
            if (u == "PW") {
                std::string m = std::to_string(++paddle);
                Set("Paddlewheels", "PW" + m + "Src", n);
                Set("Paddlewheels", "PW" + m + "KFactor", "2");
            } else if (u == "CO") {
                std::string m = std::to_string(++contact);
                Set("Contacts", "C" + m + "Src", n);
                Set("Contacts", "CO" + m + "VolPerContact", "10");
            } else {
                std::string m = std::to_string(++counter);
                Set("Counters", "C" + m + "Src", n);
                Set("Counters", "CU" + m + "Count", "1");
                Set("Counters", "CU" + m + "RateUnits", "m");
            }
            // Whatever its meter type, each input also feeds a stroke meter, a level switch and a
            // generic input. The names wrap after R8, so the ninth meter shares R1 with the first.
            Set("ZozoDozos", "PF" + n + "Src", n);
            Set("ZozoDozos", "PF" + n + "Name", "R" + std::to_string((d - 1) % 8 + 1));
            Set("ZozoDozos", "PF" + n + "VPS", "5");
            Set("ZozoDozos", "PF" + n + "Alm", "5");
            Set("LevelSwitchs", "LS" + n + "Src", n);
            Set("GenericInputs", "GI" + n + "Src", n);
            Set("GenericInputs", "GI" + n + "ActiveWhen", "C");
            plat::sim::board().SetCounterRate(plat::sim::SimBoard::BoardInput(d - 1), 250);
        }
        for (int o = 1; o <= 4; ++o) {
            std::string n = std::to_string(o);
            Set("Hardware", "4-20_OUT" + n + "_present", "yes");
            // Output n follows generic input n from the first loop, and both put 100 at 20 mA.
            Set("Output 4-20mA", "4-20_Out" + n + "_Type", "G" + n);
            Set("Output 4-20mA", "4-20_Out" + n + "_20mA", "100");
        }
        for (int r = 0; r < 8; r += 2) SV.output[r].on = 1;  // half the pumps run
        // The store must be filled and published here before the two init calls.
        gData.acf = &store;
        InputsInit();
        Four20OutInit();
    }
    void Set(const char* section, const std::string& key, const std::string& value) {
        store.acfset(section, key.c_str(), value.c_str());
    }
    // Sums the counters of all 256 command codes. The total is a running one, so callers take the
    // difference of two readings.
    static uint64_t Commands() {
        uint64_t n = 0;
        for (int c = 0; c < 256; ++c) n += plat::sim::board().CommandCount(c);
        return n;
    }
    std::string folder;
    IniSection store;
};

// Built on the first call and kept until exit. Google Benchmark may enter the benchmark function
// several times while it settles the iteration count, and those entries share this one unit and
// its accumulated state.
Unit& unit() {
    static Unit u;
    return u;
}

void BM_InputUpdatesEveryChannel(benchmark::State& state) {
    unit();
    // Read after unit(), which keeps the setup's own board traffic out of the count.
    uint64_t before = Unit::Commands();
    for (auto _ : state) {
        Four20In.UpdateFour20In();
        for (CZozoDozoMeter& m : ZozoDozo) m.Update(false);
        for (CFlow& f : Flow420) f.Update();
        for (CFlow& f : FlowDig) f.Update();
        LevelSwitch.Update();
        GenericInput.Update();
        for (CFour20Out& o : Four20Out) o.Update();
        // With the clock rate at 0, this step is what lets time pass between scans.
        plat::sim::clock_step_ms(100);
    }
    // For example, 1200 commands over 100 iterations report 12 per scan.
    state.counters["board_cmds_per_scan"] =
        static_cast<double>(Unit::Commands() - before) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InputUpdatesEveryChannel)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Done before anything can print. The reporter writes to standard output by default, so it is
    // pointed at stderr below or the results would vanish too.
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
