// CALIBRATION: one row per calibratable input (each channel's sensor and
// temperature, the eight 4-20 mA inputs) named from the configuration; a row
// records the input in PegSensor and opens its wizard.
#pragma once
#include "panel/kit/peg_controls.h"
#include "panel/kit/peg_live_window.h"
#include "panel/kit/peg_window.h"

class P5_Calibration : public PegLiveWindow<PegDecoratedWindow> {
    using Live = PegLiveWindow<PegDecoratedWindow>;

public:
    P5_Calibration(SIGNED x = 0, SIGNED y = 0);
    int Message(const PegMessage& mesg) override;
    void UpdateLiveData() override;
    // channel 0-3: the sensor wizard of the channel's kind, if any.
    void CallCalFunction(int channel);

protected:
    void BeforeShow() override;

private:
    PegTextButton* rows_[16];  // S1 sensor, S1 temperature ... S4 temperature, inputs 1-8
    PegTextButton* remembered_;
};
