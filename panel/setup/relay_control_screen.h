// RELAY CONTROL: per relay its name, live status and a HAND/OFF/AUTO choice
// applied at once through the output manager.
#pragma once
#include "panel/kit/peg_controls.h"
#include "panel/kit/peg_live_window.h"
#include "panel/kit/peg_window.h"

class P4_Relays : public PegLiveWindow<PegDecoratedWindow> {
    using Live = PegLiveWindow<PegDecoratedWindow>;

public:
    P4_Relays(SIGNED x = 0, SIGNED y = 0);
    int Message(const PegMessage& mesg) override;
    void UpdateLiveData() override;
    // mode: 0 hand, 1 off, 2 auto; any other value clears all three.
    void SetRadioButtonGroup(int mode, PegRadioButton* hand, PegRadioButton* off, PegRadioButton* autoMode);

protected:
    void BeforeShow() override;

private:
    void LoadNames();

    PegString* names_[8];
    PegPrompt* status_[8];
    PegRadioButton* buttons_[8][3];  // hand, off, auto
};
