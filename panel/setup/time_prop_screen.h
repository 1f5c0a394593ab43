// The screen of time-proportional control: set point, sample period and
// proportional band, and the time limits. One layout for every relay.
#pragma once
#include "panel/setup/setup_frame.h"

class P25_OutputMode_Timeprop : public ModeScreen {
public:
    P25_OutputMode_Timeprop(SIGNED x = 0, SIGNED y = 0);

protected:
    void Refresh(int type) override;
    bool Store(WORD id, int type) override;

private:
    PegPrompt* setPointUnits_;
    PegPrompt* bandUnits_;
    PegString* setPoint_;
    PegString* period_;
    PegString* band_;
};
