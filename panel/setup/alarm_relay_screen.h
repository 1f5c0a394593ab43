// The alarm relay's screen: its two time limits, nothing of the alarm itself.
#pragma once
#include "panel/setup/setup_frame.h"

class P28_OutputMode_Alarm : public ModeScreen {
public:
    P28_OutputMode_Alarm(SIGNED x = 0, SIGNED y = 0);

protected:
    void Refresh(int) override {}
    bool Store(WORD, int) override { return false; }
};
