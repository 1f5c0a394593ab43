// The spike relays' screen: set point, dead band and spike set point, the
// time limits, and the button to the relay's event schedule.
#pragma once
#include "panel/setup/setup_frame.h"

class P34_OutputMode_Spike : public ModeScreen {
public:
    P34_OutputMode_Spike(SIGNED x = 0, SIGNED y = 0);

protected:
    void Refresh(int type) override;
    bool Store(WORD id, int type) override;

private:
    PegPrompt* spikeUnits_;
    PegPrompt* deadBandUnits_;
    PegPrompt* setPointUnits_;
    PegString* spikePoint_;
    PegString* deadBand_;
    PegString* setPoint_;
};
