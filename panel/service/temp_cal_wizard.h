// The temperature calibration of one sensor channel: the reading corrected
// to a reference thermometer, or, on a channel without a temperature
// element, the temperature the channel is to take as its own.
#pragma once
#include "panel/service/cal_wizard.h"

class P12_TempCal : public CalWizard {
public:
    P12_TempCal(SIGNED x = 0, SIGNED y = 0);
    void MoveToStep(short step) override;
    void UpdateLiveData() override;

protected:
    bool Signal(WORD id, WORD code) override;
    void Shown() override;

private:
    void Calibrate();

    PegPrompt* present_;
    PegPrompt* presentUnit_;
    PegString* entry_;
    PegPrompt* entryUnit_;
    PegTextButton* continue_;
    PegTextButton* cancel_;
};
