// The software upgrade screens: the start screen (an upgrade from the USB
// stick, its check followed in a text box) and the upgrade-in-progress
// screen the panel keeps in front while an upgrade runs.
#pragma once
#include "panel/kit/peg_controls.h"
#include "panel/kit/peg_live_window.h"
#include "panel/kit/peg_window.h"
#include "panel/service/status_follow.h"

class P40_SWUpStart : public PegLiveWindow<PegDecoratedWindow> {
    using Live = PegLiveWindow<PegDecoratedWindow>;

public:
    P40_SWUpStart();
    int Message(const PegMessage& mesg) override;
    void UpdateLiveData() override;

    static constexpr WORD kBox = 4001, kCaption = 4002, kCancel = 4003, kStart = 4004;

protected:
    void BeforeShow() override;

private:
    PegTextButton* start_;
    PegTextButton* cancel_;
    PegTextBox* box_;
    StatusFollower follow_;
};

class P21_SWUpgrade : public PegLiveWindow<PegWindow> {
    using Live = PegLiveWindow<PegWindow>;

public:
    P21_SWUpgrade(SIGNED x = 0, SIGNED y = 0);
    int Message(const PegMessage& mesg) override;
    void UpdateLiveData() override;

    static constexpr WORD kBox = 2101;

protected:
    void BeforeShow() override;

private:
    PegTextBox* box_;
    StatusFollower follow_;
};
