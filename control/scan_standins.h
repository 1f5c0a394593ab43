// The scan's calls into the other components. Those not in the program yet
// do nothing (or the least their callers rely on) until the component lands
// and the body becomes the real call.
#pragma once

namespace scan_standin {

void GraphLogUpdate();                  // graph_log.Update()
void AlarmManagerInit();                // AlarmManager.Init()
void AlarmManagerUpdate();              // AlarmManager.UpdateAlarms()

}  // namespace scan_standin

// What the alarm relay reads of the alarm manager.
struct AlarmRelayVerdict {
    bool relaySwitch;    // [Critical Alarm] CriticalAlarmActionAlarmRelay is "yes"
    bool alarmActive;    // a watched alarm was active in the last alarm scan
    bool contactClosed;  // [Alarm] AlarmActiveState is "Closed"
    int outputLimit;     // s
    int handLimit;       // s
};
AlarmRelayVerdict GetAlarmRelayVerdict();
