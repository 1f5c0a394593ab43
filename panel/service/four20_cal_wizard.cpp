/*
 * Sets the 4 mA or 20 mA end point of one current input from a page with three buttons. A click in
 * Signal runs the matching Four20In call, stores its code in result_ and moves to step 2, where
 * the result box shows it. PegSensor picks the input through Input(), which is read afresh for
 * both the live reading and the calibration.
 */
#include "panel/service/four20_cal_wizard.h"

#include "control/four20_in.h"
#include "control/live_word.h"
#include "core/live_data.h"
#include "panel/gui_port.h"
#include "panel/window_registry.h"

namespace {
constexpr WORD kResultContinue = 1401, kResultBox = 1402, kUnit = 1403, kLive = 1404, kNumber = 1405, kCaption = 1406;
constexpr WORD kCancel = 1407, kCal20 = 1408, kCal4 = 1409;
constexpr int kCanceled = 3;

// Indexed by result code; 183 at index 3 is the canceled text.
const ResultTexts kResults{{182, 206, 208, 183}};

// The 4-20 mA input (1-8) PegSensor names; 0 for a sensor channel.
int Input() { return PegSensor >= 4 && PegSensor <= 11 ? PegSensor - 3 : 0; }
}  // namespace

P14_420Cal::P14_420Cal(SIGNED x, SIGNED y) : CalWizard(x, y, 200, 150, kCanceled) {
    cal4_ = AddButton(29, 23, 117, 34, 224, kCal4, true);
    cal20_ = AddButton(29, 37, 117, 48, 225, kCal20, true);
    cancel_ = AddButton(7, 52, 58, 63, 502, kCancel, true);
    AddPrompt(5, 13, 36, 20, 226, FF_NONE | TJ_LEFT, kCaption);
    number_ = AddPrompt(39, 13, 46, 20, 44, FF_NONE | TJ_LEFT | TT_COPY, kNumber);
    live_ = AddPrompt(76, 13, 107, 20, 79, FF_NONE | TJ_RIGHT | TT_COPY, kLive);
    AddPrompt(114, 13, 127, 20, 80, FF_NONE | TJ_LEFT, kUnit);
    AddResult(PegRect(9, 136, 118, 157), kResultBox, PegRect(39, 165, 91, 176), kResultContinue);
}

void P14_420Cal::Shown() {
    UpdateLiveData();
    StartRun();
    MoveToStep(1);
    Draw();
}

void P14_420Cal::MoveToStep(short step) {
    // Starting from all disabled, step 2 leaves none of the three choices open behind the result.
    DisableAll();
    if (step == 1) {
        cancel_->Enable();
        cal20_->Enable();
        cal4_->Enable();
        ScrollTo(live_, 13);
    } else if (step == 2) {
        ShowResult(kResults);
    }
    Draw();
}

bool P14_420Cal::Signal(WORD id, WORD code) {
    if (code != PSF_CLICKED) return false;
    char input = static_cast<char>(Input());
    switch (id) {
        case kCal4:
            // Without an input nothing is calibrated and result_ stays as it was, so step 2
            // reports a cancel.
            if (input) result_ = Four20In.Calibrate4mA(input);
            MoveToStep(2);
            return true;
        case kCal20:
            if (input) result_ = Four20In.Calibrate20mA(input);
            MoveToStep(2);
            return true;
        case kCancel:
            MoveToStep(2);
            return true;
        default:
            return false;
    }
}

void P14_420Cal::UpdateLiveData() {
    // PegSensor 6 gives n = 3, so in420mA[2] is read and the digit 3 shown. One character is
    // enough since n is at most 8; with n = 0 the number keeps its former text.
    int n = Input();
    live_->DataSet(LiveText(n ? LiveLoad(DD.in420mA[n - 1]) : kNoEntry, 2).c_str());
    if (n) number_->DataSet(String(static_cast<char>('0' + n)).c_str());
    Draw();
}
