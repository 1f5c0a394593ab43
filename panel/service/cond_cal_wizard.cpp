/*
 * Walks an operator through calibrating one conductivity channel in three steps: choosing the
 * method, typing a value or waiting in air, and reading the result. Signal turns button and edit
 * events into step changes, MoveToStep enables and scrolls to the controls of a step, and
 * Calibrate leaves the outcome in result_ for the last step. air_ is the shared switch: it decides
 * which controls are attached, which reading UpdateLiveData shows and which sensor call is made.
 * The hold must be open when Calibrate runs, and Hidden gives it up.
 */
#include "panel/service/cond_cal_wizard.h"

#include "control/live_word.h"
#include "control/sensor_types.h"
#include "core/live_data.h"
#include "panel/gui_port.h"
#include "panel/output_texts.h"
#include "panel/window_registry.h"

namespace {
constexpr WORD kProcessCal = 1115, kAirCal = 1113, kEntry = 1108, kContinue = 1106, kCancel = 1105;
constexpr WORD kResultBox = 1104, kResultContinue = 1103;
constexpr int kCanceled = 5;

// Text numbers in the order of the result codes: the last one, 183 at index 5, is the entry for
// kCanceled.
const ResultTexts kResults{{182, 205, 208, 206, 0, 183}};

// Text numbers run in channel order from first; with stride 2 from 396, channel 2 gives 400. A
// negative channel, meaning none, is taken as 0 so the title still finds a text.
WORD ForChannel(WORD first, int stride = 1) {
    return static_cast<WORD>(first + stride * (CalChannel() < 0 ? 0 : CalChannel()));
}
bool HasSensor() {
    return WithSensor(CalChannel(), [](CSensor* s) { return s != nullptr; });
}

// What the present row shows of the channel's sensor.
struct Present {
    bool sensor = false;
    int units = 0, range = 0;
};
// Units and range are read in one visit to the sensor, so they belong to the same object; without
// a sensor the defaults come back with sensor false.
Present Look() {
    return WithSensor(CalChannel(), [](CSensor* s) {
        Present p;
        if (s) p = Present{true, s->GetCondUnits(), s->GetRange()};
        return p;
    });
}
}  // namespace

P11_CondCal::P11_CondCal(SIGNED x, SIGNED y) : CalWizard(x, y, 369, 151, kCanceled) {
    processLabel_ = AddPrompt(0, 14, 95, 21, 166);
    processCal_ = AddButton(59, 23, 118, 34, 163, kProcessCal, true);
    airLabel_ = AddPrompt(0, 41, 95, 48, 212);
    airCal_ = AddButton(59, 50, 118, 61, 163, kAirCal, true);
    AddStepLine(0, 102, 127, 109);
    AddPrompt(0, 139, 60, 146, 154);
    presentValue_ = AddPrompt(65, 139, 97, 146, 26, FF_NONE | TJ_RIGHT | TT_COPY);
    presentUnit_ = AddPrompt(108, 139, 127, 146, 1, FF_NONE | TJ_LEFT | TT_COPY);
    newCaption_ = AddPrompt(0, 150, 60, 157, 155);
    entry_ = AddEntry(65, 150, 102, 157, 26, kEntry);
    entryUnit_ = AddPrompt(108, 150, 127, 157, 1, FF_NONE | TJ_LEFT | TT_COPY);
    continue_ = AddButton(7, 162, 59, 173, 158, kContinue, false);
    cancel_ = AddButton(65, 162, 116, 173, 502, kCancel, false);
    AddResult(PegRect(8, 213, 117, 234), kResultBox, PegRect(37, 242, 89, 253), kResultContinue);
}

// The label goes in first because the button is attached relative to it; HideAirCal takes them out
// in the reverse order.
void P11_CondCal::ShowAirCal() {
    Attach(airLabel_, processCal_);
    Attach(airCal_, airLabel_);
    Draw();
}

void P11_CondCal::HideAirCal() {
    Detach(airCal_);
    Detach(airLabel_);
    Draw();
}

// An earlier run by the air method leaves the entry and its unit detached, so both are attached
// again before the method choice is shown. The air row stays just for an electrodeless sensor.
void P11_CondCal::Shown() {
    ShowAirCal();
    Attach(entry_, newCaption_);
    Attach(entryUnit_, entry_);
    if (CurrentAccessLevel.load() > 2 && CalChannel() >= 0) hold_.Open(CalChannel());
    StartRun();
    StepLineOn(false);
    SetTitleText(ForChannel(396, 2));
    bool electrodeless = WithSensor(CalChannel(), [](CSensor* s) { return s && s->Type() == kSensorECond; });
    if (electrodeless)
        ShowAirCal();
    else
        HideAirCal();
    MoveToStep(0);
    Draw();
}

void P11_CondCal::Hidden() {
    hold_.Close();
    air_ = false;
    HideAirCal();
}

void P11_CondCal::MoveToStep(short step) {
    BeginStep();
    switch (step) {
        case 0:
            processCal_->Enable();
            airCal_->Enable();
            ScrollTo(processLabel_, 15);
            Focus(processCal_);
            step_ = 0;
            break;
        case 1:
            HideAirCal();
            continue_->Enable();
            cancel_->Enable();
            // By the air method the entry is detached, so the focus goes straight to Continue.
            if (!air_) {
                ShowEntry(entry_, "     ", continue_);
            } else {
                ScrollTo(continue_, 51);
                Focus(continue_);
            }
            break;
        case 2:
            ShowResult(kResults);
            break;
        default:
            break;
    }
    Draw();
}

void P11_CondCal::Calibrate() {
    if (!HasSensor()) return;  // the canceled result stands
    if (!hold_.Held() || ChannelBusy(CalChannel())) {
        // Another caller (the web) calibrates this channel, maybe since the
        // panel's own hold timed out: nothing is done.
        result_ = kCondCalDenied;
        SetResultText(InputStatusText(kStCondCalBase + kCondCalDenied));
        return;
    }
    float value = entered_;
    bool air = air_;
    result_ = WithSensor(CalChannel(), [&](CSensor* s) {
        // The sensor is looked up again after HasSensor and may be gone by now; result_ then keeps
        // its value.
        if (!s) return result_;
        return air ? s->CalibrateNull() : s->Calibrate(value);
    });
}

bool P11_CondCal::Signal(WORD id, WORD code) {
    if (code == PSF_TEXT_EDITDONE) {
        if (id != kEntry) return false;
        TakeEntry(entry_, continue_);
        return true;
    }
    switch (id) {
        case kProcessCal:
            air_ = false;
            Attach(entryUnit_, entry_);
            Attach(entry_, newCaption_);
            newCaption_->DataSet(LookupString(155));
            // Right edge 61 leaves room for the entry that starts at 65; the air method widens the
            // caption to 128, since no entry stands beside it.
            newCaption_->Resize(PegRect(newCaption_->mReal.wLeft, newCaption_->mReal.wTop, 61,
                                        newCaption_->mReal.wBottom));
            SetTitleText(ForChannel(446));
            StepLineOn(true);
            MoveToStep(1);
            return true;
        case kAirCal:
            air_ = true;
            Detach(entryUnit_);
            Detach(entry_);
            newCaption_->DataSet(LookupString(219));
            newCaption_->Resize(PegRect(newCaption_->mReal.wLeft, newCaption_->mReal.wTop, 128,
                                        newCaption_->mReal.wBottom));
            SetTitleText(ForChannel(442));
            if (CalChannel() >= 0) hold_.Open(CalChannel());  // restarts the countdown
            StepLineOn(true);
            MoveToStep(1);
            return true;
        case kContinue:
            Calibrate();
            MoveToStep(2);
            return true;
        case kCancel:
            // result_ is left alone, so the last step shows the canceled text.
            MoveToStep(2);
            return true;
        default:
            return false;
    }
}

void P11_CondCal::UpdateLiveData() {
    int ch = CalChannel();
    // The air method shows the raw mean instead of the value in conductivity units; without a
    // channel the reading is kNoEntry.
    if (air_) {
        presentUnit_->DataSet(LookupString(20));
        presentValue_->DataSet(LiveText(ch < 0 ? kNoEntry : LiveLoad(DD.sensor[ch].rawMean), -1).c_str());
    } else {
        Present p = Look();
        if (!p.sensor) {
            presentUnit_->DataSet("");
            entryUnit_->DataSet("");
            presentValue_->DataSet("");
        } else {
            const char* known = CondUnitText(p.units, p.range);
            String unit = known ? String(known) : String();
            presentUnit_->DataSet(unit.c_str());
            entryUnit_->DataSet(unit.c_str());
            presentValue_->DataSet(LiveText(LiveLoad(DD.sensor[ch].value), p.range == 1 ? 1 : -1).c_str());
        }
    }
    Draw();
}
