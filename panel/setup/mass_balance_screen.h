// The mass-balance feed's screen: the time limits, the product level and
// the accumulator set point in the liquid unit.
#pragma once
#include "panel/setup/setup_frame.h"

class P43_OutputMode_MB : public ModeScreen {
public:
    P43_OutputMode_MB(SIGNED x = 0, SIGNED y = 0);

protected:
    void Refresh(int type) override;
    bool Store(WORD id, int type) override;

private:
    PegString* accuSetpoint_;
    PegString* productLevel_;
    PegPrompt* accuUnit_;
};
