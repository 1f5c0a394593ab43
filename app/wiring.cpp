/*
 * Fills the function hooks of lower modules with plain functions and captureless lambdas, so those
 * modules can call upwards without including the headers of what they call.
 */
#include "app/wiring.h"

#include "alarms/alarm_manager.h"
#include "alarms/auto_report.h"
#include "alarms/graph_log.h"
#include "alarms/userlog_copy.h"
#include "control/ctl_alarm.h"
#include "control/input_manager.h"
#include "control/io_manager.h"
#include "core/globals.h"
#include "core/hw/hardware.h"
#include "core/netutil.h"
#include "net/ppp_manager.h"
#include "panel/panel_start.h"

void WireServices() {
    CHardware::modemProbe = [] { return PPPManager.DetectModem(); };
    userLogWriter = CopyUserLogTo;
    CInputManager::firstPassDone = CompletePEGStartup;
    CtlAlarm::verdict = [] { return AlarmManager.RelayVerdict(); };
    CIOManager::afterOutputs = [] {
        graph_log.Update();
        AlarmManager.UpdateAlarms();
    };
    // The status report gets its whole change word, the data-log report only the kChangeReportBit
    // part, so other bits set there do not start it.
    CIOManager::afterIndices = [] {
        StatusReport.CheckAndUpdate(gFlags.change[kChgStatusReport].load());
        DatalogReport.CheckAndUpdate(gFlags.change[kChgDatalogReport].load() & kChangeReportBit);
    };
}
