/*
 * Runs three calibration methods through one set of numbered steps laid out down a scrolling page.
 * Choose picks the method, Signal advances and calls FirstPoint, SecondPoint or ProcessPoint where
 * a value is to be applied, and step 10 shows the result. Two buffers pass steps 1 to 5 and 7 to
 * 9, one buffer stops after 5, and the process method uses 11 alone; ORP leaves out step 2. Values
 * travel through entered_ and bufferTemp_, a call's outcome through result_. StartBuffers must get
 * the hold before the buffer steps go on.
 */
#include "panel/service/ph_orp_cal_wizard.h"

#include "control/input_manager.h"
#include "control/live_word.h"
#include "control/sensor_types.h"
#include "core/globals.h"
#include "core/live_data.h"
#include "panel/gui_port.h"
#include "panel/output_texts.h"
#include "panel/window_registry.h"

namespace {
constexpr WORD kTwoPointCal = 1352, kOnePointCal = 1351, kProcessCal = 1350;
constexpr WORD kTempEntry = 1344, kBuffer1Entry = 1336, kBuffer2Entry = 1319, kProcessEntry = 1307;
constexpr WORD kResultBox = 1311, kResultContinue = 1312;
constexpr WORD kPlaceholder = 26;
// Outside the result table: the box keeps the refusal it was given.
constexpr int kDenied = 9;

// Nine texts for codes 0 to 8, which puts kDenied, 9, just past the end.
const ResultTexts kResults{{182, 205, 206, 207, 208, 209, 210, 205, 183}};

struct StepButtons {
    short step;
    WORD next, cancel;
    int row;
};
// AddStep uses the row found here without a null test, so a step number passed to it needs an
// entry. Steps 0 and 10 are missing because MoveToStep handles them apart.
const StepButtons kSteps[] = {
    {1, 1354, 1346, 155}, {2, 1342, 1341, 240}, {3, 1339, 1338, 300}, {4, 1334, 1333, 360}, {5, 1330, 1329, 430},
    {7, 1322, 1321, 560}, {8, 1317, 1316, 630}, {9, 1314, 1313, 690}, {11, 1305, 1304, 765},
};

// GetSensorType counts channels from 1, hence the + 1. With gData.acf null the answer is false,
// and the ORP texts are used.
bool IsPh() { return gData.acf && GetSensorType(CalChannel() + 1, *gData.acf) == kSensTPh; }
WORD ByKind(WORD ph, WORD orp) { return IsPh() ? ph : orp; }
bool HasSensor() {
    return WithSensor(CalChannel(), [](CSensor* s) { return s != nullptr; });
}
const StepButtons* ButtonsOf(short step) {
    for (const StepButtons& b : kSteps)
        if (b.step == step) return &b;
    return nullptr;
}
}  // namespace

P13_PhOrpCal::P13_PhOrpCal(SIGNED x, SIGNED y) : CalWizard(x, y, 890, 153, kPhCalCanceled) {
    const WORD value = FF_NONE | TJ_RIGHT | TT_COPY, unit = FF_NONE | TJ_LEFT | TT_COPY;
    firstRow_ = AddPrompt(0, 20, 86, 27, 164);
    twoPointCal_ = AddButton(61, 28, 120, 39, 163, kTwoPointCal, true);
    AddPrompt(0, 42, 86, 49, 165);
    onePointCal_ = AddButton(61, 50, 120, 61, 163, kOnePointCal, true);
    AddPrompt(0, 64, 95, 71, 166);
    processCal_ = AddButton(61, 72, 120, 83, 163, kProcessCal, true);

    warning_ = AddPrompt(0, 126, 127, 133, 161, unit);
    AddPrompt(0, 134, 127, 141, 162);
    AddPrompt(0, 146, 127, 153, 160);
    AddStep(1, 155);

    AddPrompt(0, 220, 79, 227, 171);
    tempEntry_ = AddEntry(79, 220, 110, 227, kPlaceholder, kTempEntry);
    tempUnit_ = AddPrompt(112, 220, 129, 227, 30, unit);
    AddStep(2, 240, tempEntry_);

    AddPrompt(0, 280, 127, 287, 167, FF_NONE | TJ_CENTER);
    AddStep(3, 300);

    AddPrompt(0, 340, 60, 347, 173);
    buffer1Entry_ = AddEntry(71, 340, 108, 347, kPlaceholder, kBuffer1Entry);
    buffer1Unit_ = AddPrompt(110, 340, 127, 347, 18, unit);
    AddStep(4, 360, buffer1Entry_);

    AddPrompt(0, 410, 49, 417, 175);
    mv1_ = AddPrompt(79, 410, 111, 417, kPlaceholder, value);
    AddStep(5, 430);

    AddPrompt(1, 540, 128, 547, 167, FF_NONE | TJ_CENTER);
    AddStep(7, 560);

    AddPrompt(0, 610, 61, 617, 179);
    buffer2Entry_ = AddEntry(71, 610, 108, 617, kPlaceholder, kBuffer2Entry);
    buffer2Unit_ = AddPrompt(110, 610, 127, 617, 18, unit);
    AddStep(8, 630, buffer2Entry_);

    AddPrompt(4, 670, 64, 677, 175);
    mv2_ = AddPrompt(70, 670, 102, 677, kPlaceholder, value);
    AddStep(9, 690);

    AddPrompt(0, 739, 60, 746, 154);
    present_ = AddPrompt(69, 738, 101, 745, kPlaceholder, value);
    presentUnit_ = AddPrompt(109, 737, 126, 744, 18, unit);
    AddPrompt(0, 751, 60, 758, 155);
    processEntry_ = AddEntry(66, 751, 97, 758, kPlaceholder, kProcessEntry);
    processUnit_ = AddPrompt(109, 752, 126, 759, 18, unit);
    AddStep(11, 765, processEntry_);

    AddResult(PegRect(8, 808, 117, 829), kResultBox, PegRect(37, 837, 89, 848), kResultContinue);
    AddStepLine(0, 13, 128, 20);
}

// steps_ has room for nine and the constructor adds exactly nine; a tenth step needs a larger
// array.
P13_PhOrpCal::Step& P13_PhOrpCal::AddStep(short number, int row, PegString* field) {
    const StepButtons* b = ButtonsOf(number);
    Step& s = steps_[stepCount_++];
    s.number = number;
    s.next = AddButton(9, row, 61, row + 11, 158, b->next, false);
    s.cancel = AddButton(67, row, 118, row + 11, 502, b->cancel, false);
    s.field = field;
    return s;
}

// Padded with blanks to five characters. With two buffers the first is preset to 7 and the second
// to 4; a single buffer is preset to 4.
const char* P13_PhOrpCal::Preset(short step) const {
    switch (step) {
        case 2: return celsius_ ? "25   " : "78   ";
        case 4: return twoPoint_ ? "7    " : "4    ";
        case 8: return "4    ";
        default: return "     ";
    }
}

void P13_PhOrpCal::Shown() {
    MoveToStep(0);
    StartRun();
    // Drops the temperature of an earlier run, which would otherwise be passed on with a new
    // buffer when step 2 is skipped.
    bufferTemp_ = kNoEntry;
    StepLineOn(false);
    SetTitleText(ByKind(184, 185));
    UpdateLiveData();
}

// Covers leaving by a way other than the result's Continue button, so the outputs don't stay held.
void P13_PhOrpCal::Hidden() { hold_.Close(); }

void P13_PhOrpCal::MoveToStep(short step) {
    BeginStep();
    if (step == 0) {
        twoPointCal_->Enable();
        onePointCal_->Enable();
        processCal_->Enable();
        ScrollTo(firstRow_, 11);
        step_ = 0;
    } else if (step == 10) {
        ShowResult(kResults);
        // Done after ShowResult so that it replaces the plain table text. The success of the first
        // of two points doesn't come here, as FirstPoint has then reset result_.
        if (result_ == kPhCalOK && IsPh()) {
            float difference = LiveLoad(DD.sensor[CalChannel()].slopeDeviation);
            SetResultText((String(LookupString(182)) + LookupString(258) + LiveText(difference, 2)).c_str());
        }
    } else {
        for (int i = 0; i < stepCount_; ++i) {
            const Step& s = steps_[i];
            if (s.number != step) continue;
            s.next->Enable();
            s.cancel->Enable();
            if (s.field)
                ShowEntry(s.field, Preset(step), s.next);
            else
                Focus(s.next);
        }
    }
    Draw();
}

// twoPoint_ is set here for the whole run: Preset and FirstPoint read it later. The buffer methods
// go to step 1; the process method goes straight to 11 and so opens no hold.
void P13_PhOrpCal::Choose(bool twoPoint, WORD phTitle, WORD orpTitle, short next) {
    twoPoint_ = twoPoint;
    warning_->DataSet(LookupString(ByKind(161, 186)));
    SetTitleText(ByKind(phTitle, orpTitle));
    StepLineOn(true);
    MoveToStep(next);
}

void P13_PhOrpCal::Denied() {
    result_ = kDenied;
    SetResultText(IsPh() ? "pH calibration access denied." : "ORP calibration access denied.");
}

void P13_PhOrpCal::StartBuffers() {
    if (!HasSensor()) return;  // the step stays
    if (!hold_.Open(CalChannel())) {
        Denied();
        MoveToStep(10);
        return;
    }
    // Just pH asks for the buffer temperature; ORP goes on with bufferTemp_ still kNoEntry.
    MoveToStep(IsPh() ? 2 : 3);
}

// The test for another holder and f see the same sensor within one visit, and result_ changes
// there just when f runs. The refusal is shown after the visit has ended.
template <class F>
bool P13_PhOrpCal::Call(F f) {
    enum { kAbsent, kHeld, kDone } how = WithSensor(CalChannel(), [&](CSensor* s) {
        if (!s) return kAbsent;  // the result code stands
        if (s->HeldByAnother(kCalOwnerPanel)) return kHeld;
        result_ = f(s);
        return kDone;
    });
    if (how == kHeld) Denied();
    return how == kDone;
}

void P13_PhOrpCal::FirstPoint() {
    // Taken before entered_ is cleared below; without the clearing, the first buffer's value would
    // still stand when the second is asked for.
    float value = entered_, temperature = bufferTemp_;
    bool two = twoPoint_, ph = IsPh();
    bool called = Call([&](CSensor* s) {
        // -1 asks the sensor for its measured temperature; typed as the
        // buffer's, it lies below the limits in either unit.
        if (ph && temperature == -1.0f) return static_cast<int>(kPhCalTemp);
        return two ? s->Calibrate1of2(value, temperature) : s->Calibrate(value, false, temperature);
    });
    entered_ = kNoEntry;
    if (called && two && result_ == kPhCalOK) {
        result_ = kPhCalCanceled;  // the first point is held; a Cancel from here reads so
        MoveToStep(7);
    } else {
        MoveToStep(10);
    }
}

void P13_PhOrpCal::SecondPoint() {
    float value = entered_, temperature = bufferTemp_;
    // The return value isn't needed: without a sensor result_ still says canceled, and a refusal
    // has already set its own text.
    Call([&](CSensor* s) { return s->Calibrate(value, true, temperature); });
    MoveToStep(10);
}

void P13_PhOrpCal::ProcessPoint() {
    float value = entered_;
    Call([&](CSensor* s) { return s->Calibrate(value, false, -1.0f); });
    MoveToStep(10);
}

bool P13_PhOrpCal::Signal(WORD id, WORD code) {
    if (code == PSF_TEXT_EDITDONE) {
        for (int i = 0; i < stepCount_; ++i) {
            const Step& s = steps_[i];
            if (!s.field || s.field->Id() != id) continue;
            // The temperature is kept apart from entered_, which the buffer value of step 4 fills
            // next; FirstPoint needs both.
            if (id == kTempEntry)
                bufferTemp_ = TakeValue(s.field, s.next);
            else
                TakeEntry(s.field, s.next);
            return true;
        }
        return false;
    }
    switch (id) {
        case kTwoPointCal: Choose(true, 202, 203, 1); return true;
        case kOnePointCal: Choose(false, 200, 201, 1); return true;
        case kProcessCal: Choose(false, 198, 199, 11); return true;
        case kResultContinue:
            hold_.Close();
            ChangeToPreviousWindow();
            return true;
        default: break;
    }
    for (int i = 0; i < stepCount_; ++i) {
        const Step& s = steps_[i];
        if (s.cancel->Id() == id) {
            MoveToStep(10);
            return true;
        }
        if (s.next->Id() != id) continue;
        switch (s.number) {
            case 1: StartBuffers(); break;
            case 5: FirstPoint(); break;
            case 9: SecondPoint(); break;
            case 11: ProcessPoint(); break;
            // Steps 2, 3, 4, 7 and 8 do nothing but advance, for example from 4 to 5, where the
            // millivolts are shown.
            default: MoveToStep(static_cast<short>(s.number + 1)); break;
        }
        return true;
    }
    return false;
}

void P13_PhOrpCal::UpdateLiveData() {
    // Preset reads celsius_ when step 2 opens, so its 25 or 78 follows the unit found at the last
    // refresh.
    celsius_ = CelsiusUnits();
    tempUnit_->DataSet(TempUnitText());
    bool ph = IsPh();
    const char* unit = LookupString(ph ? 18 : 20);
    for (PegPrompt* p : {buffer1Unit_, buffer2Unit_, presentUnit_, processUnit_}) p->DataSet(unit);
    int ch = CalChannel();
    float millivolts = ch < 0 ? kNoEntry : LiveLoad(DD.sensor[ch].uncorrected);
    float value = ch < 0 ? kNoEntry : LiveLoad(DD.sensor[ch].value);
    String mv = LiveText(millivolts, -1);
    mv1_->DataSet(mv.c_str());
    mv2_->DataSet(mv.c_str());
    present_->DataSet(LiveText(value, ph ? 2 : -1).c_str());
    Invalidate();
    Draw();
}
