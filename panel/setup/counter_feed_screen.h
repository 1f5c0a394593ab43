// The screens of a timer output and of a counter-based feed. Complete, but
// no window number and no relay type leads to them, so the panel does not
// build them.
#pragma once
#include "panel/setup/setup_frame.h"

// A header row only; its texts stay as built.
class P26_OutputMode_Timer : public ModeScreen {
public:
    P26_OutputMode_Timer(SIGNED x = 0, SIGNED y = 0);
    int Message(const PegMessage& mesg) override { return PegWindow::Message(mesg); }

protected:
    void Refresh(int) override {}
    bool Store(WORD, int) override { return false; }
};

// An on-time started after a number of counts, and the time limits.
class P27_OutputMode_Counter : public ModeScreen {
public:
    P27_OutputMode_Counter(SIGNED x = 0, SIGNED y = 0);

protected:
    void Refresh(int type) override;
    bool Store(WORD id, int type) override;

private:
    PegString* minutes_;
    PegString* seconds_;
    PegString* counts_;
};
