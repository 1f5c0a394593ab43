// The biocide timer relays' screen: the hand time limit and the button to
// the relay's event schedule, where the on-times are set.
#pragma once
#include "panel/setup/setup_frame.h"

class P29_TimerMode : public ModeScreen {
public:
    P29_TimerMode(SIGNED x = 0, SIGNED y = 0);

protected:
    void Refresh(int) override {}
    bool Store(WORD, int) override { return false; }
};
