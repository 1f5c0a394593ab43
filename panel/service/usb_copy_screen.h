// Copy to USB: the user log onto the stick in the panel's USB socket as
// logs/User.csv, the copy's report in a text box.
#pragma once
#include "panel/kit/peg_controls.h"
#include "panel/kit/peg_live_window.h"
#include "panel/kit/peg_window.h"
#include "panel/service/status_follow.h"

class P41_USBdisk : public PegLiveWindow<PegDecoratedWindow> {
    using Live = PegLiveWindow<PegDecoratedWindow>;

public:
    P41_USBdisk(SIGNED x = 0, SIGNED y = 0);
    int Message(const PegMessage& mesg) override;
    void UpdateLiveData() override;

    static constexpr WORD kCaption = 551, kBox = 552, kCopy = 553;

protected:
    void BeforeShow() override;

private:
    PegTextBox* box_;
    char copyStatus_[128] = "";
    StatusFollower follow_;
};
