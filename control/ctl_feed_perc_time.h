// Algorithm M: a fixed duty cycle with no input, on for a percentage of a
// period (in seconds) and off for the rest, over and over. It has no output
// time limit.
#pragma once
#include "control/ctl_output.h"

// Seconds on of a period: none at 0 % or below, all of it at 100 % or more.
int PercentOnTime(long percent, int period);

class CtlFeedPercTime : public CtlOutput {
public:
    // The longest period; a longer one would restart the control every scan.
    static constexpr long kMaxPeriod = 86399;

    CtlFeedPercTime(int relay, char letter);

    void Init() override;
    void Reset() override;
    void ReadACF() override;
    void Process() override;
    int Save(void*, unsigned) override { return 0; }
    void Restore(void*, unsigned) override {}

private:
    int onTime_ = 0;
    int offTime_ = 0;
    long started_ = 0;
    bool periodBad_ = false;
};

CtlOutput* NewCtlFeedPercTime(int relay, char letter);
