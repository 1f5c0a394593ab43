// The front panel on the simulated board: the CPU of one full frame draw
// (Google Benchmark), then the time from a key press on the board to the
// changed frame the board shows, median, 95th percentile and worst over
// 1000 presses, with the panel's own three threads running, a stand-in for
// the control scan's board traffic (one command every 100 ms, whose replies
// carry the key-pending bit) and the LCD's time on the 400 kHz bus.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/temp_folder.h"
#include "core/globals.h"
#include "core/hw/cci_b.h"
#include "core/section.h"
#include "core/thread.h"
#include "panel/gui_port.h"
#include "panel/lcd.h"
#include "panel/window_registry.h"
#include "platform/plat.h"
#include "platform/sim/board/sim_board.h"
#include "platform/sim/sim_env.h"

namespace {

IniSection g_store;

void use_board() {
    plat::sim::board().Restart();
    plat::sim::board().SetWireLog(false);
    CI.Init();
}

// The full draw of the front window, as every screen change costs it.
void BM_FullFrameDraw(benchmark::State& state) {
    static bool built = false;
    if (!built) {
        LCDdriver.SetSender([](const char*) { return 0; });
        KplGUIBuild();
        gData.acf = &g_store;
        CurrentAccessLevel.store(1);
        PegAppInitialize(pPresentation);
        ChangeWindowTo(W_HELP);
        built = true;
    }
    for (auto _ : state) {
        LCDdriver.ForgetShadow();  // so that each draw also hands the frame on
        pPresentation->Draw();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FullFrameDraw);

int key_to_frame() {
    use_board();
    LCDdriver.SetSender([](const char* f) { return CI.LCD(f); });
    LCDdriver.Suspend();
    LCDdriver.ForgetShadow();
    // Rebuilt for the threads, on the board this time.
    gData.acf = &g_store;
    CurrentAccessLevel.store(1);
    ResetWindowRegistry();
    KplGUIStart();
    plat::sim::SimBoard& board = plat::sim::board();
    board.SetLcdBusTime(true);
    for (int i = 0; i < 500 && board.LcdFrames() == 0; ++i) Sleep(20);
    if (board.LcdFrames() == 0) {
        printf("no frame reached the board\n");
        return 1;
    }
    std::atomic<bool> stop{false};
    std::thread scan([&] {
        while (!stop.load()) {
            unsigned char v;
            CI.Test(v);
            Sleep(100);
        }
    });
    // F4 (Help) and F1 (Home) in turn: every press changes the screen.
    const int presses = 1000;
    std::vector<double> ms;
    for (int i = 0; i < presses; ++i) {
        uint32_t before = board.LcdFrames();
        uint64_t t0 = plat::monotonic_ms();
        board.PressKeys(i % 2 ? "/" : "+");
        uint64_t deadline = t0 + 5000;
        while (board.LcdFrames() == before && plat::monotonic_ms() < deadline) std::this_thread::sleep_for(std::chrono::microseconds(200));
        ms.push_back(static_cast<double>(plat::monotonic_ms() - t0));
        Sleep(static_cast<unsigned long>(7 + (i * 37) % 100));  // out of step with the board traffic
    }
    stop.store(true);
    scan.join();
    std::sort(ms.begin(), ms.end());
    printf("key press to changed frame over %d presses, LCD bus time in: median %.0f ms, p95 %.0f ms, worst %.0f ms\n",
           presses, ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Every stand-in, the draw's too, lives in the run's own folder.
    std::string folder = bench::MakeTempFolder("panel-bench");
    if (folder.empty()) {
        printf("no folder for the simulated board\n");
        return 1;
    }
    plat::sim::set_dir(folder);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    int status = key_to_frame();
    // Nothing more reaches the board: the board link is shut before the folder goes.
    CI.link.AVRCommsClose();
    if (!bench::RemoveTempFolder(folder)) status = 1;
    fflush(stdout);
    // The GUI threads have no orderly end.
    std::_Exit(status);
}
