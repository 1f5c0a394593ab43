#include "control/scan_standins.h"

#include "control/acf_read.h"
#include "control/controls_lock.h"
#include "control/ctl_output.h"
#include "core/acf_vocab.h"
#include "core/globals.h"
#include "core/live_data.h"
#include "core/system_alarms.h"

namespace {
// Until the alarm scan exists, every alarm byte it looks at counts as a
// watched alarm, and the alarm relay keeps relay 8's time limits.
struct Verdict {
    AlarmRelayVerdict v{false, false, true, 0, 0};
    bool loaded = false;
};
Verdict& TheVerdict() {
    static Verdict verdict;
    return verdict;
}

void LoadVerdictSettings(AlarmRelayVerdict& v) {
    v.relaySwitch = AcfText(a_sCriticalAlarm, String("CriticalAlarmActionAlarmRelay")) == "yes";
    v.contactClosed = AcfText(String("Alarm"), String("AlarmActiveState")) == "Closed";
    v.outputLimit = RelayTimeLimit(a_fRelayXOutputTimeLimit, 7);
    v.handLimit = RelayTimeLimit(a_fRelayXHandTimeLimit, 7);
}
}  // namespace

namespace scan_standin {

void GraphLogUpdate() {}

void AlarmManagerInit() {
    Verdict& s = TheVerdict();
    LoadVerdictSettings(s.v);
    s.v.alarmActive = false;
    s.loaded = true;
    gFlags.change[kChgAlarms].store(0);
}

void AlarmManagerUpdate() {
    Verdict& s = TheVerdict();
    if (gFlags.TakeChange(kChgAlarms) || !s.loaded) {
        LoadVerdictSettings(s.v);
        s.loaded = true;
    }
    // The interlocks write their bytes under the controls lock, also from
    // start-up's thread.
    ControlsLock hold;
    bool active = false;
    for (int b = kAlarmScanFirst; b <= kAlarmScanLast && !active; ++b) active = SV.alarms.byte[b] != 0;
    s.v.alarmActive = active;
}

}  // namespace scan_standin

AlarmRelayVerdict GetAlarmRelayVerdict() {
    Verdict& s = TheVerdict();
    if (!s.loaded) {
        LoadVerdictSettings(s.v);
        s.loaded = true;
    }
    return s.v;
}
