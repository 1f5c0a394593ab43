// The screen of the feeds that follow flow or another relay: the time limits
// for every kind, the on-time per unit volume and the unit volume for a flow
// based feed, the share of the other relay's on-time or the fixed feed time
// for a feed after a relay.
#pragma once
#include "panel/setup/setup_frame.h"

class P24_OutputMode_Flow : public ModeScreen {
public:
    P24_OutputMode_Flow(SIGNED x = 0, SIGNED y = 0);

protected:
    void Refresh(int type) override;
    bool Store(WORD id, int type) override;

private:
    PegPrompt* modeCaption_;
    PegPrompt* minLabel_;
    PegPrompt* secLabel_;
    PegPrompt* volumeCaption_;
    PegPrompt* volumeUnit_;
    PegString* minutes_;  // minutes, or the percentage for a feed by share
    PegString* seconds_;
    PegString* volume_;
};
