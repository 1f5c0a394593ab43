// Algorithm W: the controller's alarm relay, following the alarm manager's
// verdict on the watched alarms; inverted (energised while there is no
// alarm) unless the alarm contact is set to close on an alarm.
#pragma once
#include "control/ctl_output.h"

class CtlAlarm : public CtlOutput {
public:
    CtlAlarm(int relay, char letter) : CtlOutput(relay, letter) {}

    void Init() override {}
    void ReadACF() override {}
    void Reset() override {}
    void Restore(void*, unsigned) override {}
    int Save(void*, unsigned) override { return 0; }
    int Message(int, int, int) override { return 0; }
    void Process() override;
    virtual int Algorithm() { return 0; }
};

CtlOutput* NewCtlAlarm(int relay, char letter);
