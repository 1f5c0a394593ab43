// One 8-byte record written to a ring log: both copies of the record file
// and both position files, each opened and closed, as every relay switch and
// interlock change does. Run in a scratch folder under the temporary folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/clog.h"
#include "core/globals.h"
#include "core/section.h"

namespace {

class BenchLog : public CLog {
public:
    BenchLog() : CLog("Bench", 8) {}
    int Update() override { return 1; }
    int Report(char*, int) override { return 0; }
};

// Runs the body inside a fresh folder with the log's size configured.
template <class Body>
void InScratchFolder(benchmark::State& state, const char* size, Body body) {
    char tmpl[] = "/tmp/ringlog-bench-XXXXXX";
    char old[PATH_MAX];
    if (!mkdtemp(tmpl) || !getcwd(old, sizeof old) || chdir(tmpl) != 0) {
        state.SkipWithError("no scratch folder");
        return;
    }
    IniSection store;
    store.acfset("Diagnostics", "BenchLogSize", size);
    IniSection* saved = gData.acf;
    gData.acf = &store;
    {
        BenchLog log;
        // The start-up lines of the log would break up the report.
        fflush(stdout);
        int out = dup(1), devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) dup2(devnull, 1);
        log.Init();
        fflush(stdout);
        if (out >= 0) dup2(out, 1);
        if (out >= 0) close(out);
        if (devnull >= 0) close(devnull);
        body(log);
    }
    gData.acf = saved;
    for (const char* f : {"Bench.log", "Bench.bak", "Bench.fp0", "Bench.fp1"}) unlink(f);
    if (chdir(old) != 0) state.SkipWithError("cannot return");
    rmdir(tmpl);
}

// Ring of 1000 records (the usual size of the event log): the loop runs
// over the growing file first, then over records written in place.
void RecordWrite(benchmark::State& state) {
    InScratchFolder(state, "1000", [&state](BenchLog& log) {
        unsigned char record[8] = {};
        uint32_t seq = 0;
        for (auto _ : state) {
            PutLe32(record, ++seq);
            if (!log.Write(record)) state.SkipWithError("write failed");
        }
        state.SetItemsProcessed(state.iterations());
    });
}
BENCHMARK(RecordWrite);

// A full ring of 64 records, so every write is an overwrite in place.
void RecordOverwrite(benchmark::State& state) {
    InScratchFolder(state, "64", [&state](BenchLog& log) {
        unsigned char record[8] = {};
        for (int i = 0; i < 64; ++i) log.Write(record);
        for (auto _ : state) {
            if (!log.Write(record)) state.SkipWithError("write failed");
        }
        state.SetItemsProcessed(state.iterations());
    });
}
BENCHMARK(RecordOverwrite);

}  // namespace
