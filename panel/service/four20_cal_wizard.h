// The calibration of one 4-20 mA input at one of its end points: the
// input's present raw current becomes its 4 mA or its 20 mA point.
#pragma once
#include "panel/service/cal_wizard.h"

class P14_420Cal : public CalWizard {
public:
    P14_420Cal(SIGNED x = 0, SIGNED y = 0);
    void MoveToStep(short step) override;
    void UpdateLiveData() override;

protected:
    bool Signal(WORD id, WORD code) override;
    void Shown() override;

private:
    PegPrompt* live_;
    PegPrompt* number_;
    PegTextButton* cal4_;
    PegTextButton* cal20_;
    PegTextButton* cancel_;
};
