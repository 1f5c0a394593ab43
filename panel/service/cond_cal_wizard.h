// The conductivity calibration of one sensor channel: a one-point process
// calibration to a typed value, or for an electrodeless sensor the zero
// taken in air. The channel's outputs stay locked while the wizard is shown.
#pragma once
#include "panel/service/cal_wizard.h"

class P11_CondCal : public CalWizard {
public:
    P11_CondCal(SIGNED x = 0, SIGNED y = 0);
    void MoveToStep(short step) override;
    void UpdateLiveData() override;
    void ShowAirCal();
    void HideAirCal();
    bool AirCal() const { return air_; }

protected:
    bool Signal(WORD id, WORD code) override;
    void Shown() override;
    void Hidden() override;

private:
    void Calibrate();

    bool air_ = false;
    PanelCalHold hold_;
    PegPrompt* processLabel_;
    PegTextButton* processCal_;
    PegPrompt* airLabel_;
    PegTextButton* airCal_;
    PegPrompt* presentValue_;
    PegPrompt* presentUnit_;
    PegPrompt* newCaption_;
    PegString* entry_;
    PegPrompt* entryUnit_;
    PegTextButton* continue_;
    PegTextButton* cancel_;
};
