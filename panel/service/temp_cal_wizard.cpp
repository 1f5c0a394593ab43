/*
 * Runs a sensor calibration in two steps: step 0 takes a number, step 2 shows the outcome. An edit
 * in the entry field is taken over by TakeNumber; Continue then has Calibrate turn entered_ into
 * result_ before the result step is shown. Cancel goes to the same step without touching result_,
 * so whatever the run held there is what gets reported.
 */
#include "panel/service/temp_cal_wizard.h"

#include <cmath>

#include "control/live_word.h"
#include "control/sensor_types.h"
#include "core/live_data.h"
#include "panel/gui_port.h"
#include "panel/output_texts.h"
#include "panel/setup/setup_frame.h"
#include "panel/window_registry.h"

namespace {
constexpr WORD kStepLine = 1211, kResultContinue = 1201, kResultBox = 1202, kCancel = 1203, kContinue = 1204;
constexpr WORD kEntryUnit = 1205, kEntry = 1206, kPresentUnit = 1208, kPresent = 1209;
constexpr int kCanceled = kTempCalCanceled;

const ResultTexts kResults{{182, 206, 208, 0, 183}};

String Sensors("Sensors");
String SXManualTemp("SXManualTemp");
}  // namespace

P12_TempCal::P12_TempCal(SIGNED x, SIGNED y) : CalWizard(x, y, 200, 152, kCanceled) {
    const WORD unit = FF_NONE | TJ_LEFT | TT_COPY;
    AddPrompt(0, 30, 60, 37, 154, FF_NONE | TJ_LEFT, 1210);
    present_ = AddPrompt(65, 30, 97, 37, 26, FF_NONE | TJ_RIGHT | TT_COPY, kPresent);
    presentUnit_ = AddPrompt(108, 30, 127, 37, 30, unit, kPresentUnit);
    AddPrompt(0, 42, 60, 49, 155, FF_NONE | TJ_LEFT, 1207);
    entry_ = AddEntry(65, 42, 102, 49, 26, kEntry);
    entryUnit_ = AddPrompt(108, 42, 127, 49, 31, unit, kEntryUnit);
    continue_ = AddButton(7, 56, 59, 67, 158, kContinue, true);
    cancel_ = AddButton(65, 56, 116, 67, 502, kCancel, true);
    AddResult(PegRect(9, 130, 118, 151), kResultBox, PegRect(37, 159, 89, 170), kResultContinue);
    AddStepLine(0, 92, 127, 99, kStepLine);
}

void P12_TempCal::Shown() {
    StartRun();
    UpdateLiveData();
    int ch = CalChannel();
    // Title texts follow each other by channel: channel 2 takes text 428. A negative channel keeps
    // the title it had.
    if (ch >= 0) SetTitleText(static_cast<WORD>(426 + ch));
    MoveToStep(0);
    Draw();
}

void P12_TempCal::MoveToStep(short step) {
    BeginStep();
    if (step == 0) {
        continue_->Enable();
        cancel_->Enable();
        ShowEntry(entry_, "     ", continue_);
    } else if (step == 2) {
        ShowResult(kResults);
    }
    Draw();
}

// Ends in one of three ways: denied while the channel is busy, calibrated through the temperature
// element, or stored as a manual temperature. An entry that is refused returns early and leaves
// result_ as it was.
void P12_TempCal::Calibrate() {
    int ch = CalChannel();
    float value = entered_;
    // A sensor calibration someone else runs on the channel (the web) relies
    // on its temperature; a self-test holds the element.
    if (ChannelBusy(ch)) {
        result_ = kTempCalDenied;
        SetResultText(InputStatusText(kStTempCalBase + kTempCalDenied));
        return;
    }
    struct Outcome {
        bool manual;
        int code;
    };
    // The callback may get a null pointer; it then hands result_ back unchanged. It only
    // calibrates or reports that no element is present; the manual value is stored after WithTemp
    // has returned.
    Outcome o = WithTemp(ch, [&](CTemp* t) {
        if (!t) return Outcome{false, result_};
        if (t->ElementPresent()) return Outcome{false, t->Calibrate(value)};
        return Outcome{true, result_};
    });
    if (!o.manual) {
        result_ = o.code;
        return;
    }
    // Without an element the typed value becomes the channel's temperature;
    // nothing typed (or a marker) is never stored as one.
    if (!(value > kNoEntry) || !std::isfinite(value)) return;
    // Settings count channels from 1, so channel 0 uses the digit '1'. The test above is written
    // as a negated comparison because NaN fails every comparison and is refused too.
    StoreSetting(Sensors, ForRelay(SXManualTemp, static_cast<char>('1' + ch)), String(value));
    result_ = kTempCalOK;
}

bool P12_TempCal::Signal(WORD id, WORD code) {
    if (code == PSF_TEXT_EDITDONE) {
        if (id != kEntry) return false;
        TakeNumber(entry_, continue_, ForRelay(SXManualTemp, static_cast<char>('1' + CalChannel())));
        return true;
    }
    switch (id) {
        case kContinue:
            // Must come before the step change, which displays the result_ set here.
            Calibrate();
            MoveToStep(2);
            return true;
        case kCancel:
            MoveToStep(2);
            return true;
        default:
            return false;
    }
}

void P12_TempCal::UpdateLiveData() {
    const char* unit = TempUnitText();
    presentUnit_->DataSet(unit);
    entryUnit_->DataSet(unit);
    int ch = CalChannel();
    // The channel is tested first, so a negative one never indexes the sensor array and shows as
    // no entry.
    present_->DataSet(LiveText(ch < 0 ? kNoEntry : LiveLoad(DD.sensor[ch].temperature), 1).c_str());
    Draw();
}
