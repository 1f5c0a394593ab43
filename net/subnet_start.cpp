/*
 * Runs the sub-network's periodic pass on its own thread and starts the upgrade checks from it.
 * DoSubnetMiscTask either starts the loop or, through the shared atomic flags, asks the running
 * loop for an early pass. A pass refreshes ADDM, updates the dead-device alarm and, unless this
 * unit is a slave, hands the server check to a further thread so that the loop never waits for it.
 */
#include "control/live_word.h"
#include "net/subnet_start.h"

#include <atomic>
#include <cstdio>
#include <ctime>

#include "control/controls_lock.h"
#include "core/globals.h"
#include "core/live_data.h"
#include "core/system_alarms.h"
#include "core/thread.h"
#include "net/addm.h"
#include "net/fsu.h"
#include "net/service.h"
#include "net/snc.h"
#include "net/software_upgrade.h"

int subnet_task_period = 600;

namespace {
std::atomic<bool> task_running{false};
std::atomic<bool> pass_requested{false};
// One upgrade check at a time: a slow upgrade server never piles them up.
std::atomic<bool> check_running{false};

bool Upgrading() { return gFlags.systemState.load() == kStateUpgrading; }
}  // namespace

int DoSubnetMiscTask() {
    if (task_running.exchange(true)) {
        pass_requested = true;
        return 0;
    }
    // task_running was already claimed above, so a failed start must give it back or no later call
    // could start the loop.
    if (_beginthread(SubnetMiscTask, 1024, nullptr) != 0) {
        task_running = false;
        return 1;
    }
    return 0;
}

void SubnetMiscTask(void*) {
    while (!Upgrading()) {
        // Cleared before the work, so a request arriving during the pass survives and cuts the
        // next pause short.
        pass_requested = false;
        service_mgr.Message(ServiceMgr::ADDM, ServiceMgr::kOutsideKind, ServiceMgr::kAddmRefresh, 0);
        if (auto* addm = static_cast<Addm*>(service_mgr.Slot(ServiceMgr::ADDM))) {
            if (addm->IsQmMaster()) {
                ControlsLock hold;  // the scan reads the alarm bytes under it
                LiveStoreByte(SV.alarms.byte[kAlarmDeadDevice], addm->PurgeResult() ? 1 : 0);
            }
            if (!addm->IsQmSlave()) {
                printf("Checking for upgrade through ethernet..%d\n", static_cast<int>(time(nullptr)));
                _beginthread(UpgradeCheck, 8192, nullptr);
            }
        }
        // Sleeping in one-second steps lets a request or an upgrade end the pause within about a
        // second.
        for (int s = 0; s < subnet_task_period && !pass_requested && !Upgrading(); ++s) Sleep(1000);
    }
    task_running = false;
}

void UpgradeCheck(void*) {
    if (check_running.exchange(true)) {
        printf("Upgrade check still running, none started\n");
        return;
    }
    Sleep(5000);
    SoftwareUpgrade check(&snc, static_cast<Fsu*>(service_mgr.Slot(ServiceMgr::FSU)));
    check.CheckForUpgrade();
    check_running = false;
}
