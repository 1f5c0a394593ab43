// The indices screen: the Langelier and Ryznar indices the control scan
// computes, and the two laboratory values they need (calcium hardness and
// total alkalinity, ppm), stored on ENTER.
#pragma once
#include "panel/kit/peg_controls.h"
#include "panel/kit/peg_live_window.h"
#include "panel/kit/peg_window.h"

class P35_Indices : public PegLiveWindow<PegDecoratedWindow> {
    using Live = PegLiveWindow<PegDecoratedWindow>;

public:
    P35_Indices(SIGNED x = 0, SIGNED y = 0);
    int Message(const PegMessage& mesg) override;
    void UpdateLiveData() override;

    static constexpr WORD kLsiValue = 3517, kRsiValue = 3515, kHardness = 3507, kAlkalinity = 3505;

protected:
    void BeforeShow() override;

private:
    PegString* alkalinity_;
    PegString* hardness_;
    PegPrompt* rsi_;
    PegPrompt* lsi_;
};
