// One active data-log record built from the live values and written to its
// ring, and one graph-data request for a day of minute values: from the
// hour ring in memory, and from the minute files as the first request after
// a sample reads them. Run in a scratch folder under the temporary folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "alarms/datalog.h"
#include "alarms/graph_log.h"
#include "core/globals.h"
#include "core/live_data.h"
#include "core/section.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_env.h"

namespace {

// Runs the body inside a fresh folder with its own store and clock, with
// the logs' console lines out of the report.
template <class Body>
void InScratchFolder(benchmark::State& state, Body body) {
    char tmpl[] = "/tmp/datalog-bench-XXXXXX";
    char old[PATH_MAX];
    if (!mkdtemp(tmpl) || !getcwd(old, sizeof old) || chdir(tmpl) != 0) {
        state.SkipWithError("no scratch folder");
        return;
    }
    plat::sim::set_dir(tmpl);
    plat::sim::clock_start_at(1765784461, 0.0);
    IniSection store;
    store.acfset("Diagnostics", "ActiveLogSize", "1000");
    store.acfset("Graph/Trend", "GraphHrSize", "1440");
    store.acfset("Graph/Trend", "GraphMnSize", "1440");
    store.acfset("Graph/Trend", "GraphMnPeriod", "1");
    store.acfset("Sensors", "S1Type", "P");
    IniSection* saved = gData.acf;
    gData.acf = &store;
    fflush(stdout);
    int out = dup(1), devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, 1);
    body();
    fflush(stdout);
    if (out >= 0) dup2(out, 1), close(out);
    if (devnull >= 0) close(devnull);
    gData.acf = saved;
    if (chdir(old) != 0) state.SkipWithError("cannot return");
    std::string rm = std::string("rm -rf ") + tmpl;
    if (system(rm.c_str()) != 0) state.SkipWithError("scratch folder left");
}

void BM_DatalogRecordWrite(benchmark::State& state) {
    InScratchFolder(state, [&] {
        CDatalog log;
        log.Init(5);  // a record on every pass
        for (int i = 0; i < 4; ++i) DD.sensor[i].value = 1234.5f + i;
        char rec[CDatalog::kRecordLength + 8];
        for (auto _ : state) {
            int n = CDatalog::BuildRecord(rec, 1765784461);
            rec[n - 1] = '\r', rec[n] = '\n', rec[n + 1] = 0;
            benchmark::DoNotOptimize(log.LogActiveRecord(rec));
        }
    });
}
BENCHMARK(BM_DatalogRecordWrite);

// A day of one-minute samples in both tables.
template <class Request>
void TrendDay(benchmark::State& state, Request request) {
    InScratchFolder(state, [&] {
        GraphLog log;
        log.Init();
        for (int i = 0; i < 1440; ++i) {
            DD.sensor[0].value = 7.0f + (i % 50) * 0.01f;
            plat::sim::clock_step_ms(60000);
            log.Update();
        }
        for (auto _ : state) request(log);
    });
}

void BM_TrendDataDayFromMemory(benchmark::State& state) {
    TrendDay(state, [](GraphLog& log) {
        int length = 0;
        unsigned char* p = log.Data(0, 0, length);
        benchmark::DoNotOptimize(p);
        delete[] p;
    });
}
BENCHMARK(BM_TrendDataDayFromMemory);

void BM_TrendDataDayFromFiles(benchmark::State& state) {
    TrendDay(state, [](GraphLog& log) {
        log.FlushTable(1);
        int length = 0;
        unsigned char* p = log.Data(1, 0, length);
        benchmark::DoNotOptimize(p);
        delete[] p;
    });
}
BENCHMARK(BM_TrendDataDayFromFiles);

}  // namespace
