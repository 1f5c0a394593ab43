// Algorithm C: the relay is on for a part of every sample period, in
// proportion to how far the input lies past the setpoint within the
// proportional band. Time spent locked shifts the period instead of
// restarting it, unless the lock outlasted a whole period.
#pragma once
#include "control/ctl_output.h"

// Seconds on in a period: all of it past the band, none at or behind the
// setpoint; the band must be positive for the share in between.
int TimePropOnTime(int period, float error, float band);

class CtlTimeProp : public CtlOutput {
public:
    CtlTimeProp(int relay, char letter);

    void Init() override;
    void Reset() override;
    void ReadACF() override;
    void Background() override;
    void Process() override;
    int Save(void*, unsigned) override { return 0; }
    void Restore(void*, unsigned) override {}

    int Period() const { return period_; }

private:
    void StartPeriod(long now);

    float setpoint_ = 0.0f;
    int period_ = 0;  // s; 0 when the setting is unusable
    float band_ = 0.0f;
    long cycleStart_ = 0;
    int forceHigher_ = 1;
    long lockStart_ = 0;
};

CtlOutput* NewCtlTimeProp(int relay, char letter);
