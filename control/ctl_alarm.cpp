#include "control/ctl_alarm.h"

#include <new>

#include "alarms/alarm_manager.h"

void CtlAlarm::Process() {
    AlarmRelayVerdict v = AlarmManager.RelayVerdict();
    handLimit_ = v.handLimit;
    outputLimit_ = v.outputLimit;
    int invert = v.contactClosed ? 0 : 1;
    if (invert != inverted_) {
        // The coil keeps its state across the change of sense.
        if (on_)
            Off(OS_Blank);
        else
            On(OS_Blank);
        inverted_ = invert;
    }
    if (v.relaySwitch && v.alarmActive)
        On(OS_Blank);
    else
        Off(OS_Blank);
}

CtlOutput* NewCtlAlarm(int relay, char letter) { return new (std::nothrow) CtlAlarm(relay, letter); }
