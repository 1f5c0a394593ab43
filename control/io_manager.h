// The control scan: about every 100 ms one pass over the heartbeat and the
// watchdog, the inputs, the interlocks, the relay controls and the 4-20 mA
// outputs, the trend log, alarms, indices and reports, the hardware check,
// the housekeeping and the event log. It halts for good, every relay off,
// when a software upgrade starts or the program is about to reboot.
#pragma once
#include <ctime>

class CIOManager {
public:
    virtual ~CIOManager();

    // Starts the scan thread; 0 when it runs.
    int Init();
    // The scan loop; returns only when a test releases a stopped scan.
    void UpdateIO();
    // One pass, steps 1 to 20 (no stop check, no sleep).
    void ScanPass();
    void UpdateMisc();

    // The housekeeping counters and stamps as at start-up.
    static void ResetHousekeeping();
    // Lets a stopped scan thread end (tests start more than one scan).
    static void ReleaseStoppedScan();
    static bool Running();

    // The alarm and log side's turns in each pass, handed down at start-up:
    // after the outputs (trend log, alarms) and after the indices (reports).
    static void (*afterOutputs)();
    static void (*afterIndices)();
};

extern CIOManager IOManager;

void IOUpdateThread(void*);
// Reports a clock jump seen between two readings, on the console and in time.log.
void LogClockJump(time_t before, time_t after);
void WatchdogReload();
// The turning mark of the scan on the console ('\\' during a pass, '/'
// between), sent at once: the console is line-buffered and the mark ends
// with CR.
void ShowScanTurn(char mark);
void WatchdogInit();

// Exit code when the scan thread cannot be started.
constexpr int kExitNoControlScan = 25;
