// Report schedules are not in the program yet: arming them only says so.
#include "alarms/auto_report.h"
#include "core/trace.h"

int CStatusReport::CheckAndUpdate(int changed) {
    if (changed) Trace(3, "status report: schedule not available in this build");
    return 0;
}

int CUserlogReport::CheckAndUpdate(int changed) {
    if (changed) Trace(3, "data-log report: schedule not available in this build");
    return 0;
}
