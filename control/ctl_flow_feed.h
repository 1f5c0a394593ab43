// Algorithm I: feed in proportion to water flow. The assigned input is a
// meter total; each trigger volume that passes adds a fixed on time, and the
// relay feeds until the time owed has run.
#pragma once
#include "control/ctl_output.h"

class CtlFBF : public CtlOutput {
public:

    CtlFBF(int relay, char letter);

    void Init() override;
    void Reset() override;
    void ReadACF() override;
    void Process() override;
    int Save(void* buffer, unsigned size) override;
    void Restore(void* buffer, unsigned size) override;

private:
    float Total() const { return inputValue_ ? *inputValue_ : kValueInvalid; }

    float triggerVolume_ = 0;
    long secsPerTrigger_ = 0;
    float volumeBase_ = kValueInvalid;
    float lastReading_ = kValueInvalid;
    float pendingVolume_ = 0;  // counted before a restart, before the base is known
};

CtlOutput* NewCtlFBF(int relay, char letter);
