// One screen for three algorithms that share a layout: cycles of
// concentration (set point, dead band, alarm limits), feed for a share of a
// period, and dispersant on-time.
#pragma once
#include "panel/setup/setup_frame.h"

class P33_OutputMode_Misc1 : public ModeScreen {
public:
    P33_OutputMode_Misc1(SIGNED x = 0, SIGNED y = 0);

protected:
    void Refresh(int type) override;
    bool Store(WORD id, int type) override;

private:
    void Fill(int type);
    void Label(int type);

    // The type of the last refresh: an ENTER writes that type's keys.
    int type_ = 0;
    PegPrompt* outputCaption_;
    PegString* outputLimit_;
    PegPrompt* outputLabel_;
    PegPrompt* firstCaption_;
    PegString* first_;
    PegPrompt* firstUnit_;
    PegPrompt* secondCaption_;
    PegString* second_;
    PegPrompt* secondUnit_;
    PegPrompt* lowCaption_;
    PegString* low_;
    PegPrompt* lowUnit_;
    PegPrompt* highCaption_;
    PegString* high_;
    PegPrompt* highUnit_;
};
