// The alarms screen: the active alarms in their short panel form, one per
// line, refreshed every 2.4 s while shown, with a scroll bar beside the list
// when it is longer than the box.
#pragma once
#include "panel/kit/peg_controls.h"
#include "panel/kit/peg_live_window.h"
#include "panel/kit/peg_window.h"

class P8_Alarms : public PegLiveWindow<PegDecoratedWindow> {
    using Live = PegLiveWindow<PegDecoratedWindow>;

public:
    P8_Alarms(SIGNED x = 0, SIGNED y = 0);
    ~P8_Alarms() override;
    int Message(const PegMessage& mesg) override;
    void UpdateLiveData() override;

private:
    PegTextBox* box_;
    PegBitmapButton* bar_;
    PegRect narrow_;
};
