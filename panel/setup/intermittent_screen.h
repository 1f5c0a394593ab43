// The screen of intermittent-sampling blowdown in its four kinds: set point,
// sample duration, hold and blowdown times and the hand time limit for all,
// then what starts a sample (interval or volume), the longest time before a
// sample and the proportional band as the kind has them.
#pragma once
#include "panel/setup/setup_frame.h"

class P32_OutputMode_Intermittent : public ModeScreen {
public:
    P32_OutputMode_Intermittent(SIGNED x = 0, SIGNED y = 0);

protected:
    void Refresh(int type) override;
    bool Store(WORD id, int type) override;

private:
    PegPrompt* setPointUnits_;
    PegPrompt* triggerCaption_;
    PegPrompt* triggerUnits_;
    PegPrompt* secondCaption_;
    PegPrompt* secondUnits_;
    PegPrompt* bandCaption_;
    PegPrompt* bandUnits_;
    PegString* setPoint_;
    PegString* durationMin_;
    PegString* durationSec_;
    PegString* holdMin_;
    PegString* holdSec_;
    PegString* blowdown_;
    PegString* trigger_;
    PegString* second_;
    PegString* band_;
};
