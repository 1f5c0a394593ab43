// Board exchanges through the seam against the simulated board: what one
// command and one LCD frame cost the program's side of the link (framing,
// CRC, the data-ready poll, the device calls) with a board that answers at
// once. Runs in a folder of its own under the temporary folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/hw/cci_b.h"
#include "platform/sim/board/sim_board.h"
#include "platform/sim/sim_env.h"

namespace {

struct Board {
    Board() {
        // One folder, reused by every run: the board's files are all it holds.
        const char* base = getenv("TMPDIR");
        folder = std::string(base && *base ? base : "/tmp") + "/board-link-bench";
        plat::sim::make_dirs(folder);
        plat::sim::set_dir(folder);
        plat::sim::board().Restart();
        plat::sim::board().SetWireLog(false);
        CI.Init();
    }
    std::string folder;
};

Board& board() {
    static Board b;
    return b;
}

void BM_Watchdog(benchmark::State& state) {
    board();
    for (auto _ : state) benchmark::DoNotOptimize(CI.Watchdog());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Watchdog);

void BM_SensorRead(benchmark::State& state) {
    board();
    short a = 0, b = 0;
    for (auto _ : state) benchmark::DoNotOptimize(CI.SensorRead(0, a, b));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SensorRead);

void BM_ReadFram16(benchmark::State& state) {
    board();
    unsigned char data[16];
    for (auto _ : state) benchmark::DoNotOptimize(CI.ReadFRAM(1306, 16, data));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadFram16);

void BM_WriteFram16(benchmark::State& state) {
    board();
    unsigned char data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (auto _ : state) benchmark::DoNotOptimize(CI.WriteFRAM(1306, 16, data));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteFram16);

void BM_WatchdogWithWireLog(benchmark::State& state) {
    board();
    plat::sim::board().SetWireLog(true);
    for (auto _ : state) benchmark::DoNotOptimize(CI.Watchdog());
    plat::sim::board().SetWireLog(false);
    plat::sim::board().ClearWire();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WatchdogWithWireLog);

// One whole panel frame: the start command and eight 133-byte pages.
void BM_LcdFrame(benchmark::State& state) {
    board();
    char frame[kLcdFrameBytes];
    for (int i = 0; i < kLcdFrameBytes; ++i) frame[i] = static_cast<char>(i * 13);
    for (auto _ : state) benchmark::DoNotOptimize(CI.LCD(frame));
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * kLcdFrameBytes);
}
BENCHMARK(BM_LcdFrame);

}  // namespace
