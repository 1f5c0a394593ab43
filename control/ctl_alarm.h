// Algorithm W: the controller's alarm relay, following the alarm manager's
// verdict on the watched alarms; inverted (energised while there is no
// alarm) unless the alarm contact is set to close on an alarm. Like N it
// reads no relay keys and keeps no state.
#pragma once
#include "control/ctl_none.h"

// What the alarm relay reads of the alarm manager.
struct AlarmRelayVerdict {
    bool relaySwitch;    // [Critical Alarm] CriticalAlarmActionAlarmRelay is "yes"
    bool alarmActive;    // a watched alarm was active in the last alarm scan
    bool contactClosed;  // [Alarm] AlarmActiveState is "Closed"
    int outputLimit;     // s
    int handLimit;       // s
};

class CtlAlarm : public CtlNone {
public:
    CtlAlarm(int relay, char letter) : CtlNone(relay, letter) {}

    int Message(int, int, int) override { return 0; }
    void Process() override;
    virtual int Algorithm() { return 0; }

    // The alarm manager's verdict, handed down at start-up; without one the
    // relay stays off.
    static AlarmRelayVerdict (*verdict)();
};

CtlOutput* NewCtlAlarm(int relay, char letter);
