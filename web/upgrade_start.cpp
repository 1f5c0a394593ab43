/*
 * Starts a software upgrade from a browser request or a USB stick. Both routes claim the shared
 * system state before launching the engine's thread, so a start is refused while that state is
 * anything but normal. The USB route runs in a thread of its own: it remounts the stick, looks for
 * an upgrade archive, makes the claim and then starts a poller that republishes the engine's
 * status. An engine that returns, or whose thread cannot start, leads to a restart.
 */
#include "web/upgrade_start.h"

#include <glob.h>

#include <string>

#include "core/globals.h"
#include "core/netutil.h"
#include "core/sysutil.h"
#include "core/thread.h"
#include "core/trace.h"
#include "core/upgrade_status.h"
#include "platform/plat.h"
#include "web/request_layer.h"
#include "web/upgrade_engine.h"

void (*UpgradeRestart)(int16_t code) = Exit;
int (*UpgradeStartThread)(void (*body)(void*), unsigned stack, void* arg) = _beginthread;
int gUsbSettleSeconds = 5;

namespace {
constexpr unsigned kUpgradeStack = 20480;

// 0 → 12, once: false when an upgrade already runs.
bool claimUpgrade() {
    // A failed exchange overwrites idle with the state it found, so the expected value has to be a
    // fresh local on each call.
    int16_t idle = kStateNormal;
    return gFlags.systemState.compare_exchange_strong(idle, kStateUpgrading);
}

// The state is already 12 and the scan has stopped the outputs: without the
// engine's thread nothing would ever end it.
void startOrRestart(void (*body)(void*), unsigned stack) {
    if (UpgradeStartThread(body, stack, nullptr) != 0) {
        Trace(1, "SWup upgrade thread not started");
        UpgradeRestart(18);
    }
}

void status(const char* text, const char* format = "SWup %s") {
    SetSoftwareUpgradeStatus(text);
    Trace(1, format, text);
}

void failed() {
    gFlags.systemState = kStateUpgradeEnded;
    printf("Software Upgrade Failed Rebooting.\n");
    UpgradeRestart(18);
}
}  // namespace

bool StartWebUpgrade(REQ_INPUTS& in) {
    if (!claimUpgrade()) return false;
    // Recorded after the claim, so a refused request cannot overwrite who started the running
    // upgrade, and before the thread that may need it.
    gData.upgradingClientType = ConnectionType(&in);
    gData.upgradingClientAddr = in.clientAddress.s_addr;
    startOrRestart(StartSwUpgrade, kUpgradeStack);
    return true;
}

// A return from the engine counts as failure whatever the cause, so control falls through to
// failed().
void StartSwUpgrade(void*) {
    RunSoftwareUpgrade();
    printf("Done processing script..\nStopped proc..\n");
    failed();
}

void StartUsbSwUpgrade(void*) {
    RunLocalSoftwareUpgrade();
    printf("Done processing script..\nStopped proc..\n");
    failed();
}

int StartUSBUpgrade() { return UpgradeStartThread(StartUSBUpgradeThread, kUpgradeStack, nullptr); }

bool CheckLocalUpgradePossible() {
    // Mount's own wait ends a mount that hangs and counts it as failed.
    if (!MountUsbDrive()) {
        status("USB Flash drive mount failed.");
        return false;
    }
    status("USB Flash drive mount success.\n");
    Sleep(static_cast<unsigned long>(gUsbSettleSeconds) * 1000);
    std::string pattern = plat::path("/mnt/usb") + "/*.exe";
    glob_t g;
    bool found = false;
    if (glob(pattern.c_str(), 0, nullptr, &g) == 0) {
        status("Checking for the upgrade file..", "SWup: %s");
        // Stops at the first file whose archive offset is above zero; an .exe name alone is not
        // enough.
        for (size_t i = 0; i < g.gl_pathc && !found; ++i) found = UpgradeArchiveOffset(g.gl_pathv[i]) > 0;
    }
    globfree(&g);
    status(found ? "Upgrade file found." : "Upgrade file does not exist.");
    return found;
}

void StartUSBUpgradeThread(void*) {
    create_dir(plat::path("/mnt/usb").c_str());
    UnmountUsbDrive();
    Sleep(static_cast<unsigned long>(gUsbSettleSeconds) * 1000);
    // The check comes before the claim, so a missing stick or file leaves the system state as it
    // was.
    if (!CheckLocalUpgradePossible()) return;
    if (!claimUpgrade()) return;
    startOrRestart(StartUsbSwUpgrade, kUpgradeStack);
    UpgradeStartThread(UpdateLocalUpdateStatus, 1024, nullptr);
}

void ShowLocalUpgradeStatus(const char* text, std::string& shown) {
    if (shown == text) return;
    shown = text;
    status(text);
}

void UpdateLocalUpdateStatus(void*) {
    std::string shown;
    for (;;) {
        Sleep(10000);
        if (gFlags.systemState.load() == kStateUpgradeEnded || gFlags.upgradeRebootWarn.load() == 1)
            gFlags.systemState = kStateNormal;
        String text;
        if (LocalSoftwareUpgradeStatus(text)) ShowLocalUpgradeStatus(text.c_str(), shown);
    }
}
