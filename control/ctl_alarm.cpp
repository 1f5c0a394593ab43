/*
 * Each pass asks the verdict hook for the alarm state and limits, then switches the relay on if
 * the relay setting and an active alarm agree, and off otherwise.
 */
#include "control/ctl_alarm.h"

#include <new>

AlarmRelayVerdict (*CtlAlarm::verdict)() = nullptr;

void CtlAlarm::Process() {
    AlarmRelayVerdict v = verdict ? verdict() : AlarmRelayVerdict{};
    handLimit_ = v.handLimit;
    outputLimit_ = v.outputLimit;
    // Without a hook contactClosed is false, which counts as inverted.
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
