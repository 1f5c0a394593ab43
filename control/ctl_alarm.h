// Algorithm W: the controller's alarm relay, following the alarm manager's
// verdict on the watched alarms; inverted (energised while there is no
// alarm) unless the alarm contact is set to close on an alarm. Like N it
// reads no relay keys and keeps no state.
#pragma once
#include "control/ctl_none.h"

class CtlAlarm : public CtlNone {
public:
    CtlAlarm(int relay, char letter) : CtlNone(relay, letter) {}

    int Message(int, int, int) override { return 0; }
    void Process() override;
    virtual int Algorithm() { return 0; }
};

CtlOutput* NewCtlAlarm(int relay, char letter);
