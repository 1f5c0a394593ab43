// Algorithm D: cycles of concentration, the assigned input (the tower
// water's conductivity) over a second sensor (the makeup water's). The ratio
// is published and its high and low alarms kept in every mode; in Auto the
// relay switches on it like an on/off setpoint with a dead band.
#pragma once
#include "control/ctl_output.h"

// The ratio, or -1000000.0 when either reading is not a value or the makeup
// reads 0 (or the ratio is no finite value).
float CyclesOf(float tower, float makeup, bool haveMakeup);

class CtlCoC : public CtlOutput {
public:
    CtlCoC(int relay, char letter);
    ~CtlCoC() override;

    void Init() override;
    void Reset() override;
    void ReadACF() override;
    void Background() override;
    void Process() override;
    int Save(void*, unsigned) override { return 0; }
    void Restore(void*, unsigned) override {}

private:
    float* secondInput_ = nullptr;
    float setpoint_ = 0.0f;
    float deadBand_ = 0.0f;
    int forceHigher_ = 0;
    float highAlarm_ = 0.0f;
    float lowAlarm_ = 0.0f;
};

CtlOutput* NewCtlCoC(int relay, char letter);
