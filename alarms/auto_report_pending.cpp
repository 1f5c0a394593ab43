// Report schedules are not in the program yet: a report takes its
// configuration-change byte as a real one would and says once that it has
// no schedule to follow.
#include "alarms/auto_report.h"

#include <atomic>

#include "core/globals.h"
#include "core/trace.h"

namespace {
int Pending(int changed, int flag, std::atomic<bool>& told, const char* name) {
    if (!changed) return 0;
    gFlags.change[flag].store(0);
    if (!told.exchange(true)) Trace(3, "%s: schedule not available in this build", name);
    return 0;
}
}  // namespace

int CStatusReport::CheckAndUpdate(int changed) {
    static std::atomic<bool> told{false};
    return Pending(changed, kChgStatusReport, told, "status report");
}

int CUserlogReport::CheckAndUpdate(int changed) {
    static std::atomic<bool> told{false};
    return Pending(changed, kChgDatalogReport, told, "data-log report");
}
