// The start-up splash: the logo, "Starting up ..." and a bar that creeps
// forward until start-up has completed, then fills, shows "Completing" and
// builds all other windows. Shown after a production test.
#pragma once
#include "panel/kit/peg_controls.h"
#include "panel/kit/peg_window.h"

class P18_StartUp : public PegWindow {
public:
    P18_StartUp(SIGNED x = 0, SIGNED y = 0);
    ~P18_StartUp() override;
    int Message(const PegMessage& mesg) override;

    static constexpr WORD kStatusPrompt = 1802, kSecondPrompt = 1801;
    long Progress() const { return bar_->Value(); }

private:
    void Step(int ticks);

    PegPrompt* status_;
    PegProgressBar* bar_;
    PegPrompt* second_;
    int ticks_ = 0;
};
