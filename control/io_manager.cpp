/*
 * Runs the control scan on its own thread. Init starts the thread, whose loop in UpdateIO repeats
 * ScanPass and a 100 ms sleep until an upgrade or a stop is flagged, then switches the outputs off
 * and waits to be released. Within a pass the inputs come before the interlocks, and those before
 * the outputs, so the outputs act on fresh readings. UpdateMisc keeps slower jobs going by
 * counting calls and comparing times in hk.
 */
#include "control/io_manager.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <ctime>

#include "control/averages.h"
#include "control/contact_inputs.h"
#include "control/controls_lock.h"
#include "control/ctl_requests.h"
#include "control/flow_meter.h"
#include "control/four20_in.h"
#include "control/four20_out.h"
#include "control/input_manager.h"
#include "control/interlocks.h"
#include "control/live_snapshot.h"
#include "control/output_mgr.h"
#include "control/pump_stroke.h"
#include "control/rsi_lsi.h"
#include "core/delete_file.h"
#include "core/event_log.h"
#include "core/globals.h"
#include "core/hw/cci_b.h"
#include "core/hw/hardware.h"
#include "core/sysutil.h"
#include "core/thread.h"
#include "core/timer.h"
#include "core/trace.h"
#include "platform/lock_rule.h"
#include "platform/plat.h"

CIOManager IOManager;
void (*CIOManager::afterOutputs)() = nullptr;
void (*CIOManager::afterIndices)() = nullptr;

namespace {
constexpr int kPumpStrokeMeters = 9;
constexpr int kAnalogFlowMeters = 8;
constexpr int kDigitalFlowMeters = 9;
constexpr int kAnalogOutputs = 4;
constexpr int kClockCheckEvery = 64;
constexpr int kClockJumpLimit = 30;
constexpr int kClockChecks = 6;
constexpr int kAverageStartCalls = 30;
constexpr long kAveragePeriod = 600;
constexpr long kRereadPeriod = 600;
constexpr long kTimeLogLimit = 950;
const char* const kTimeLog = "time.log";

// Housekeeping state; only the scan thread touches it.
struct Housekeeping {
    int calls = 0;
    bool slowTick = false;
    int averageDelay = kAverageStartCalls;
    long lastAverage = 0;
    long lastReread = 0;  // 0 until the first call stamps it
};
Housekeeping hk;

// Atomic because Init and the static calls may use them from threads other than the scan.
std::atomic<bool> running{false};
std::atomic<bool> release{false};

bool Stopping() {
    return gFlags.systemState.load() == kStateUpgrading || gFlags.stop.load() != 0;
}

// Pin C3 toggles every scan; a missing port only skips the heartbeat. The
// ports stay open from scan to scan (opening them was a third of a scan);
// one that fails is opened afresh at the next.
struct GpioPort {
    const char* path;
    int fd = -1;
    // Reads the byte, applies change and writes it back; false on a failure.
    template <class F>
    bool Apply(F change) {
        if (fd < 0) fd = plat::open(path, O_RDWR);
        if (fd < 0) return false;
        unsigned char b = 0;
        if (plat::read(fd, &b, 1) == 1) {
            b = change(b);
            if (plat::write(fd, &b, 1) == 1) return true;
        }
        // Closing here and marking the port unopened is what makes the next scan try it afresh.
        plat::close(fd);
        fd = -1;
        return false;
    }
};
GpioPort heartbeatDirection{"/dev/gpioDC"};
GpioPort heartbeatData{"/dev/gpioC"};

void Heartbeat() {
    // 0x08 is bit 3. The data port is left alone if its direction could not be written.
    if (!heartbeatDirection.Apply([](unsigned char b) { return static_cast<unsigned char>(b & ~0x08); })) return;
    heartbeatData.Apply([](unsigned char b) { return static_cast<unsigned char>(b ^ 0x08); });
}

void FormatLocal(time_t t, char* out, size_t n) {
    struct tm tmv;
    if (!localtime_r(&t, &tmv) || strftime(out, n, "%m-%d-%y %I:%M:%S %p", &tmv) == 0) out[0] = '\0';
}
}  // namespace

void LogClockJump(time_t before, time_t after) {
    char a[32], b[32], line[128];
    FormatLocal(before, a, sizeof a);
    FormatLocal(after, b, sizeof b);
    snprintf(line, sizeof line, "Before: %s   After: %s  Delta: %d\n", a, b, static_cast<int>(after - before));
    fputs(line, stdout);
    struct stat st;
    // Checked before appending, so the file can exceed the limit by one line before it is deleted
    // and begun again.
    if (stat(kTimeLog, &st) == 0 && st.st_size > kTimeLogLimit) delete_file(kTimeLog);
    if (FILE* f = fopen(kTimeLog, "ae")) {
        fputs(line, f);
        fclose(f);
    }
}

CIOManager::~CIOManager() {}

void IOUpdateThread(void*) {
    // The scan turns every 100 ms whatever the storage does.
    plat::forbid_flush_here("control scan");
    IOManager.UpdateIO();
    _endthread();
}

void WatchdogReload() { CI.Watchdog(); }
void WatchdogInit() {}

int CIOManager::Init() {
    // Both flags and the request queue are set up before the thread exists; setting running
    // afterwards could overwrite the false of a scan that had already ended.
    release.store(false);
    running.store(true);
    ControlRequestsInit();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        if (_beginthread(IOUpdateThread, 8192, nullptr) == 0) return 0;
        Trace(1, "control scan thread not started (attempt %d)", attempt);
    }
    running.store(false);
    // Without the scan no output is controlled and the board's watchdog is
    // never fed: start again.
    Exit(kExitNoControlScan);
    return 1;
}

void ShowScanTurn(char mark) {
    char text[3] = {mark, '\r', '\0'};
    fputs(text, stdout);
    fflush(stdout);
}

void CIOManager::ScanPass() {
    Heartbeat();
    ShowScanTurn('\\');
    CI.Watchdog();
    HW.TellUp(false);
    InputManager.Update();
    Four20In.UpdateFour20In();
    // slowTick was set by UpdateMisc in the previous pass and is cleared only after all nine
    // meters have seen it.
    for (int k = 0; k < kPumpStrokeMeters; ++k) ZozoDozo[k].Update(hk.slowTick);
    for (int j = 0; j < kAnalogFlowMeters; ++j) Flow420[j].Update();
    for (int i = 0; i < kDigitalFlowMeters; ++i) FlowDig[i].Update();
    hk.slowTick = false;
    LevelSwitch.Update();
    GenericInput.Update();
    {
        ControlsLock hold;
        Interlocks.Update();
        output_mgr.Update();
    }
    {
        // The calibration interlocks lock the outputs from other threads too.
        ControlsLock hold;
        for (int j = 0; j < kAnalogOutputs; ++j) Four20Out[j].Update();
    }
    // The hook may be null, as it is until one is handed down.
    if (afterOutputs) afterOutputs();
    Index.Update();
    if (afterIndices) afterIndices();
    HW.CheckHardware();
    UpdateMisc();
    EventLog.Update();
    ControlRequestsServe();
    // Comes last, so other threads see the results of a whole pass.
    PublishLiveSnapshot();
}

void CIOManager::UpdateIO() {
    for (;;) {
        ScanPass();
        // Checked after the pass, so even a scan started with a stop pending makes one pass.
        if (Stopping()) break;
        while (gFlags.systemState.load() == kStateUpgradeEnded) Sleep(5000);
        ShowScanTurn('/');
        Sleep(100);
    }
    // A stop that is not an upgrade skips the loop below, and this thread then no longer feeds the
    // watchdog.
    output_mgr.AllOff();
    // The board must not reset itself while the upgrade runs.
    while (gFlags.systemState.load() == kStateUpgrading) {
        WatchdogReload();
        Sleep(5000);
    }
    while (!release.load()) Sleep(1000);
    // Running() stays true while a stopped scan waits, and turns false only on release.
    running.store(false);
}

void CIOManager::UpdateMisc() {
    // True on the first call and then on each 64th, roughly every 6.4 seconds or more given the
    // 100 ms sleep.
    if (hk.calls++ % kClockCheckEvery == 0) {
        hk.slowTick = true;
        for (int i = 0; i < kClockChecks; ++i) {
            time_t first = plat::time();
            time_t second = plat::time();
            long delta = static_cast<long>(second - first);
            // Two readings taken back to back should agree. The first pair within 30 seconds,
            // forwards or backwards, ends the check; otherwise up to six jumps are logged.
            if (delta <= kClockJumpLimit && delta >= -kClockJumpLimit) break;
            LogClockJump(first, second);
        }
    }
    long now = rtime();
    if (hk.averageDelay > 0) {
        // The 30th call backdates the stamp by a full period, so the first averages are due on the
        // 31st call and not ten minutes later.
        if (--hk.averageDelay == 0) hk.lastAverage = now - kAveragePeriod;
    } else if (now - hk.lastAverage >= kAveragePeriod) {
        hk.lastAverage = now;
        AveData.UpdateAverages();
    }
    if (hk.lastReread == 0) {
        hk.lastReread = now;
    } else if (now - hk.lastReread > kRereadPeriod) {
        // Has the settings reread even if no change was reported: Interlock::Update, for one,
        // rereads when its flag is set.
        gFlags.SetAllChanged();
        hk.lastReread = now;
        printf("ACF Settings Update.\n");
    }
}

// hk has no lock, so call this only while no scan is running.
void CIOManager::ResetHousekeeping() { hk = Housekeeping(); }

void CIOManager::ReleaseStoppedScan() { release.store(true); }

bool CIOManager::Running() { return running.load(); }
