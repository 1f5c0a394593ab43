// The SET POINTS list: the eight relays by name, each opening the setup
// screen of the algorithm its relay runs.
#pragma once
#include "panel/kit/peg_controls.h"
#include "panel/kit/peg_live_window.h"
#include "panel/kit/peg_window.h"

class P22_Setpoints : public PegLiveWindow<PegDecoratedWindow> {
    using Live = PegLiveWindow<PegDecoratedWindow>;

public:
    P22_Setpoints(SIGNED x = 0, SIGNED y = 0);
    int Message(const PegMessage& mesg) override;
    void UpdateLiveData() override;
    void ChangeToCurrentOutputModeWindow();

protected:
    void BeforeShow() override;

private:
    PegTextButton* buttons_[8];
    PegPrompt* names_[8];
    PegTextButton* remembered_;
};
