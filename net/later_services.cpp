/*
 * Stands in for a service by answering its start command with a trace and its stop command by
 * setting ended.
 */
#include "net/later_services.h"

PlannedService::PlannedService(ServiceMgr::ServiceName name, const char* what, int start, int stop)
    : Service(name), what_(what), start_(start), stop_(stop) {}

int PlannedService::Message(int, int command, int) {
    if (command == start_) Trace(0, "%s not available in this build", what_);
    else if (command == stop_) ended = 1;
    return 0;
}

bool MasterUpgrade() {
    auto* fsu = static_cast<Fsu*>(service_mgr.Slot(ServiceMgr::FSU));
    // An empty slot counts as no upgrade.
    return fsu && fsu->upgrade_available;
}
