// The output summary: each relay's name, label and status text, and each
// 4-20 mA output's source name, label and current ("Not Installed:" without
// its board). Taller than the panel; the window scrolls with the focus.
#pragma once
#include "panel/kit/peg_controls.h"
#include "panel/kit/peg_live_window.h"
#include "panel/kit/peg_window.h"

class P3_Output_Summary : public PegLiveWindow<PegDecoratedWindow> {
    using Live = PegLiveWindow<PegDecoratedWindow>;

public:
    P3_Output_Summary(SIGNED x = 0, SIGNED y = 0);
    ~P3_Output_Summary() override;
    int Message(const PegMessage& mesg) override;
    void UpdateLiveData() override;
    void Remove420mANotPresent();

protected:
    void BeforeShow() override;
    void AfterShow() override;

private:
    void ReadNames();
    void MarkAbsentOutputs();

    PegBitmapButton* upperMarker_;
    PegBitmapButton* lowerMarker_;
    PegString* relayName_[8];
    PegPrompt* relayLabel_[8];
    PegPrompt* relayStatus_[8];
    PegString* outName_[4];
    PegPrompt* outLabel_[4];
    PegPrompt* outValue_[4];
    PegPrompt* outUnits_[4];
};
