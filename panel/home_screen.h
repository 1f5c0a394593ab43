// The home screen: the configured sensor channels' readings (one large
// reading, or two to four rows) and the alarm line. Every key but up, down
// and F1 to F4 opens the main menu.
#pragma once
#include "panel/kit/peg_controls.h"
#include "panel/kit/peg_live_window.h"
#include "panel/kit/peg_window.h"

class P7_Home : public PegLiveWindow<PegWindow> {
    using Live = PegLiveWindow<PegWindow>;

public:
    P7_Home(SIGNED x = 0, SIGNED y = 0);
    ~P7_Home() override;
    int Message(const PegMessage& mesg) override;
    void UpdateLiveData() override;
    void ShowAndHide();

protected:
    void BeforeShow() override;

private:
    void ShowValue(int entry);
    // The row (0-3) of configured entry k.
    int RowOf(int k) const { return count_ == 2 && k == 1 ? 2 : k; }
    void Show(PegThing* t, bool on);

    PegPrompt* noSensors_;
    PegPrompt* name_[4];   // by row 1-4
    PegPrompt* bigUnits_;
    PegPrompt* bigValue_;
    PegPrompt* bigTempUnits_;
    PegPrompt* bigTemp_;
    PegPrompt* channel_[4];
    PegPrompt* units_[4];
    PegPrompt* value_[4];
    PegBitmapButton* arrows_;
    PegTextBox* alarm_;
    int count_ = -1;
    int channels_[4] = {0, 0, 0, 0};
    PegRect alarmRect_;
    int types_[4] = {0, 0, 0, 0};
};
