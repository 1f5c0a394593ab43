// The upgrade engines behind the upgrade threads and the status page: the
// network upgrade through the file-transfer service and the USB upgrade.
#include "web/upgrade_engine.h"

#include <atomic>

#include "core/thread.h"
#include "core/upgrade_status.h"
#include "net/fsu.h"
#include "net/local_upgrade.h"
#include "net/service.h"
#include "net/snc.h"
#include "net/software_upgrade.h"
#include "web/upgrade_start.h"

namespace {
// Each engine lives on its thread's stack; the pointer is set before the
// engine starts and cleared only when its reboot failed.
std::atomic<SoftwareUpgrade*> pSU{nullptr};
std::atomic<LocalSoftwareUpgrade*> pLSU{nullptr};

Fsu* FileTransfer() { return static_cast<Fsu*>(service_mgr.Slot(ServiceMgr::FSU)); }

template <class Engine>
void Run(Engine& engine, std::atomic<Engine*>& running, bool (Engine::*start)(), int (Engine::*script)()) {
    SoftwareUpgrade::reboot = UpgradeRestart;  // the threads' restart ends every upgrade
    running = &engine;
    bool started = (engine.*start)();
    if (started) (engine.*script)();
    // The status thread polls only now and then, and the restart follows at
    // once: the screens and the status page get the last word (a refusal
    // above all) before it.
    SetSoftwareUpgradeStatus(engine.Status().c_str());
    // A refusal stays on the panel long enough to be read before the restart.
    if (!started) Sleep(kUpgradeRefusalShowMs);
    engine.StopUpgrade();
    running = nullptr;
}
}  // namespace

void RunSoftwareUpgrade() {
    SoftwareUpgrade engine(&snc, FileTransfer());
    Run(engine, pSU, &SoftwareUpgrade::StartUpgrade, &SoftwareUpgrade::ProcessScript);
}

void RunLocalSoftwareUpgrade() {
    LocalSoftwareUpgrade engine(&snc, FileTransfer());
    Run(engine, pLSU, &LocalSoftwareUpgrade::StartUSBUpgrade, &LocalSoftwareUpgrade::ProcessSwupUSBScript);
}

bool SoftwareUpgradeStatus(String& text, int& percent) {
    SoftwareUpgrade* engine = pSU;
    if (!engine) return false;
    text = engine->Status();
    percent = engine->PercentDone();
    return true;
}

bool LocalSoftwareUpgradeStatus(String& text) {
    LocalSoftwareUpgrade* engine = pLSU;
    if (!engine) return false;
    text = engine->Status();
    return true;
}

int UpgradeArchiveOffset(const char* path) { return LocalSoftwareUpgrade::GetArchiveOffset(path); }
