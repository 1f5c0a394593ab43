// The set point screen of the two on/off algorithms: set point, dead band and
// the time limits, and for the second-set-point kind the on delay and the
// second set point.
#pragma once
#include "panel/setup/setup_frame.h"

class P23_OutputMode_OnOff : public ModeScreen {
public:
    P23_OutputMode_OnOff(SIGNED x = 0, SIGNED y = 0);

protected:
    void Refresh(int type) override;
    bool Store(WORD id, int type) override;

private:
    PegPrompt* setPointUnits_;
    PegPrompt* deadBandUnits_;
    PegPrompt* onDelayCaption_;
    PegPrompt* minLabel_;
    PegPrompt* secLabel_;
    PegPrompt* secondCaption_;
    PegPrompt* secondUnits_;
    PegString* setPoint_;
    PegString* deadBand_;
    PegString* onDelayMin_;
    PegString* onDelaySec_;
    PegString* secondSetPoint_;
};
