// The main menu: one button per panel function, taller than the display and
// scrolled by the focus. The system-information entry appears only after the
// service gesture.
#pragma once
#include "panel/kit/peg_controls.h"
#include "panel/kit/peg_window.h"

class P1_main : public PegDecoratedWindow {
public:
    P1_main(SIGNED x = 0, SIGNED y = 0);
    ~P1_main() override;
    int Message(const PegMessage& mesg) override;
    void ShowSystemInfo();
    void HideSystemInfo();
    PegTextButton* Remembered() const { return remembered_; }

    static constexpr int kButtons = 13;

private:
    PegTextButton* buttons_[kButtons] = {};
    PegTextButton* remembered_ = nullptr;
    PegTextButton* system_info_ = nullptr;
    PegTextButton* access_codes_ = nullptr;
    SIGNED x_, y_;
};
