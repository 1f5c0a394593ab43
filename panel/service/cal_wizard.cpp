/*
 * Common ground of the step-by-step calibration windows, together with the panel's claim on a
 * sensor channel. Controls are built once and their places recorded; a run then moves through
 * steps by disabling everything, scrolling the client area and enabling what the step needs.
 * Message starts and ends a showing, refreshes live data on the timer and offers signals to Signal
 * before its own handling. Values typed by the user end up in entered_, and result_ selects the
 * closing text.
 */
#include "panel/service/cal_wizard.h"

#include <cstdlib>

#include "panel/gui_port.h"
#include "panel/kit/peg_fonts.h"
#include "panel/kit/peg_message_queue.h"
#include "panel/kit/peg_presentation.h"
#include "panel/setup/setup_frame.h"
#include "panel/window_registry.h"

float EntryValue(const char* text) {
    if (!text || !*text) return 0.0f;
    // strtod reads the leading number and ignores the rest: "7.5x" gives 7.5, and a text without a
    // number gives 0.
    return static_cast<float>(strtod(text, nullptr));
}

String LiveText(float value, int decimals) {
    // Written as a negated comparison so that NaN also counts as no reading.
    if (!(value > kNoEntry)) return String(LookupString(29));
    if (decimals >= 0) return String(value, decimals);
    // A negative decimals value asks for a whole number, cut and not rounded: 12.9 shows as 12.
    return String(static_cast<int>(value));
}

WORD ResultTexts::For(int code) const {
    // The 0 for a code outside the table tells ShowResult to leave the text alone.
    if (code < 0 || code >= static_cast<int>(ids.size())) return 0;
    return ids.begin()[code];
}

int CalChannel() { return PegSensor >= 0 && PegSensor < kSensorChannels ? PegSensor : -1; }

bool ChannelBusy(int channel) {
    return WithSensor(channel, [](CSensor* s) { return s && s->HeldByAnother(kCalOwnerPanel); });
}

// ---- the panel's hold on a calibration ----------------------------------------

bool PanelCalHold::Open(int channel) {
    bool opened = WithSensor(channel, [](CSensor* s) { return s && s->PreCal(kCalOwnerPanel); });
    // Remembered only after PreCal agreed, so Close never ends a calibration that this object did
    // not get.
    if (opened) channel_ = channel;
    return opened;
}

void PanelCalHold::Close() {
    if (channel_ < 0) return;
    // A channel whose object was replaced meanwhile has no calibration left.
    WithSensor(channel_, [](CSensor* s) {
        if (s) s->PostCal(kCalOwnerPanel);
        return 0;
    });
    // Makes a second Close do nothing.
    channel_ = -1;
}

// ---- the window --------------------------------------------------------------

CalWizard::CalWizard(SIGNED x, SIGNED y, int height, WORD title, int canceledCode)
    : PegDecoratedWindow(PegRect(x, y, x + 127, y + height - 1), FF_NONE), canceledCode_(canceledCode), x_(x), y_(y) {
    Add(new PegTitle(LookupString(title), 0, 0), false);
    RemoveStatus(PSF_SIZEABLE | PSF_MOVEABLE);
}

CalWizard::~CalWizard() {
    // What a step took off the window is no child to destroy with it.
    for (const Placed& p : placed_)
        if (p.thing->Parent() != this) delete p.thing;
    // The step line is not listed in placed_, so it needs its own check.
    if (stepLine_ && stepLine_->Parent() != this) delete stepLine_;
}

PegRect CalWizard::At(int left, int top, int right, int bottom) const {
    return PegRect(x_ + left, y_ + top, x_ + right, y_ + bottom);
}

PegPrompt* CalWizard::AddPrompt(int left, int top, int right, int bottom, WORD text, WORD style, WORD id) {
    auto* p = new PegPrompt(At(left, top, right, bottom), LookupString(text), id, style, &Terminal6pt);
    AddToEnd(p, false);
    // The first prompt becomes the reference for Scrolled, so it has to be one that moves with the
    // client area.
    if (!anchor_) {
        anchor_ = p;
        anchorAt_ = p->mReal;
    }
    // The place is recorded at build time, before any scrolling, because Attach works from it.
    placed_.push_back({p, p->mReal});
    return p;
}

PegTextButton* CalWizard::AddButton(int left, int top, int right, int bottom, WORD text, WORD id, bool enabled) {
    auto* b = new PegTextButton(At(left, top, right, bottom), LookupString(text), id,
                                static_cast<WORD>(AF_ENABLED | BF_FULLBORDER | TJ_LEFT | FF_NONE), &Terminal6pt);
    AddToEnd(b, false);
    if (!enabled) b->Disable();
    buttons_.push_back(b);
    placed_.push_back({b, b->mReal});
    return b;
}

PegString* CalWizard::AddEntry(int left, int top, int right, int bottom, WORD text, WORD id) {
    auto* s = new PegString(At(left, top, right, bottom), LookupString(text), id,
                            static_cast<WORD>(EF_EDIT | AF_ENABLED | TT_COPY | FF_NONE));
    s->SetFont(&Terminal6pt);
    s->EntryMode = 3;
    AddToEnd(s, false);
    entries_.push_back(s);
    placed_.push_back({s, s->mReal});
    return s;
}

void CalWizard::AddStepLine(int left, int top, int right, int bottom, WORD id) {
    stepLine_ = new PegPrompt(At(left, top, right, bottom), LookupString(211), id,
                              static_cast<WORD>(FF_NONE | TJ_CENTER | TT_COPY), &Terminal6pt);
    AddToEnd(stepLine_, false);
    // Under the title, where scrolling the client area leaves it.
    stepLine_->AddStatus(PSF_NONCLIENT);
    // This sets the final place, whatever box the caller passed.
    stepLine_->Resize(At(0, 13, 128, 20));
}

// Has to run before ShowResult, which uses the Continue button without checking that it exists.
void CalWizard::AddResult(const PegRect& box, WORD boxId, const PegRect& button, WORD buttonId) {
    resultBox_ = new PegTextBox(At(box.wLeft, box.wTop, box.wRight, box.wBottom), boxId,
                                static_cast<WORD>(FF_THIN | EF_WRAP | TT_COPY));
    AddToEnd(resultBox_, false);
    placed_.push_back({resultBox_, resultBox_->mReal});
    resultContinue_ = AddButton(button.wLeft, button.wTop, button.wRight, button.wBottom, 158, buttonId, false);
}

void CalWizard::DisableAll() {
    for (PegButton* b : buttons_) b->Disable();
    // Entries only lose their tab stop here; ShowEntry gives it back to the one a step uses.
    for (PegString* s : entries_) s->RemoveStatus(PSF_TABBABLE);
}

void CalWizard::StartRun() {
    if (MessageQueue()) MessageQueue()->SetTimer(this, kWizardTimer, kWizardTicks, kWizardTicks);
    // BeginStep counts up before it shows the number, so the first step reads 1.
    step_ = 0;
    entered_ = kNoEntry;
}

void CalWizard::SetTitleText(WORD text) {
    if (Title()) {
        Title()->DataSet(LookupString(text));
        Title()->Invalidate();
    }
}

void CalWizard::StepLineOn(bool on) {
    if (!stepLine_) return;
    // The parent tells whether the line is on the window, so repeated calls with the same value
    // change nothing.
    bool there = stepLine_->Parent() == this;
    if (on && !there) Add(stepLine_, false);
    if (!on && there) Remove(stepLine_, false);
}

void CalWizard::BeginStep() {
    DisableAll();
    ++step_;
    if (stepLine_) stepLine_->DataSet((String(LookupString(211)) + String(static_cast<int>(step_))).c_str());
}

// Negative once the contents have moved up: an anchor built at row 20 and now at row 5 gives -15.
int CalWizard::Scrolled() const { return anchor_ ? anchor_->mReal.wTop - anchorAt_.wTop : 0; }

void CalWizard::ScrollTo(PegThing* thing, int row) {
    // Moves all client objects by the same distance: with y_ at 0, bringing a thing from row 90 to
    // row 51 shifts them by -39.
    MoveClientObjects(0, y_ + row - thing->mReal.wTop, false);
}

void CalWizard::Focus(PegThing* thing) {
    if (mpPresentation && thing && thing->Parent() == this) mpPresentation->SetFocus(thing);
}

// The thing passed as bottom lands with its top edge on row 51, which brings the field above it
// into view before it gets the focus.
void CalWizard::ShowEntry(PegString* field, const char* preset, PegThing* bottom) {
    field->AddStatus(PSF_TABBABLE);
    field->DataSet(preset);
    ScrollTo(bottom, 51);
    Focus(field);
}

float CalWizard::TakeValue(PegString* field, PegThing* next) {
    float value = EntryValue(field->DataGet());
    Focus(next);
    return value;
}

void CalWizard::TakeNumber(PegString* field, PegThing* next, const String& key) {
    String text(field->DataGet());
    text.trim_white();
    if (const char* why = EntryRefusal(text, EntryKind::Number)) {
        // A refused text leaves kNoEntry behind and the focus where it is, so the step can tell
        // that no value was taken.
        entered_ = kNoEntry;
        refusal_.Show(this, field, key, why);
        return;
    }
    TakeEntry(field, next);
}

void CalWizard::TakeEntry(PegString* field, PegThing* next) { entered_ = TakeValue(field, next); }

void CalWizard::SetResultText(const char* text) {
    if (resultBox_) resultBox_->DataSet(text);
}

void CalWizard::ShowResult(const ResultTexts& texts) {
    resultContinue_->Enable();
    // With no text for the code, the box keeps what it last held.
    if (WORD id = texts.For(result_)) SetResultText(LookupString(id));
    Focus(resultContinue_);
}

// Takes the thing off without destroying it; from then on the destructor or a later Attach has to
// deal with it.
void CalWizard::Detach(PegThing* thing) {
    if (thing->Parent() == this) Remove(thing, false);
}

void CalWizard::Attach(PegThing* thing, PegThing* after) {
    if (thing->Parent() == this) return;
    for (const Placed& p : placed_)
        if (p.thing == thing) {
            PegRect r = p.at;
            // A detached thing missed any scrolling since, so its recorded place is corrected:
            // built at row 40 with the contents at -15, it returns at row 25.
            int dy = Scrolled();
            thing->Resize(PegRect(r.wLeft, r.wTop + dy, r.wRight, r.wBottom + dy));
        }
    AddToEnd(thing, false);
    if (after && after->Parent() == this) MoveChildAfter(thing, after);
}

int CalWizard::Message(const PegMessage& mesg) {
    switch (mesg.wType) {
        case PM_CURRENT:
            Shown();
            SetResultText(LookupString(183));
            // Set after Shown, so a result stored there would be lost; the run counts as canceled
            // until a step stores another code.
            result_ = canceledCode_;
            return PegWindow::Message(mesg);
        case PM_NONCURRENT:
            Hidden();
            refusal_.End(this);
            if (MessageQueue()) MessageQueue()->KillTimer(this, kWizardTimer);
            return PegWindow::Message(mesg);
        case PM_TIMER:
            // The refusal's timer ends the notice and blanks the refused field; any other timer
            // refreshes the live readings.
            if (mesg.iData == FieldRefusal::kTimer) {
                if (PegString* field = refusal_.End(this)) {
                    field->DataSet("     ");
                    field->Draw();
                }
                return 0;
            }
            UpdateLiveData();
            return 0;
        default:
            break;
    }
    SetupSignal s = DecodeSignal(mesg);
    // Signal sees only clicks and finished edits; when it returns true, neither the Continue
    // handling nor the base window gets the message.
    if (s.is && (s.code == PSF_CLICKED || s.code == PSF_TEXT_EDITDONE) && Signal(s.id, s.code)) return 0;
    // The result step's Continue leaves, unless the wizard has more to do first.
    if (s.is && s.code == PSF_CLICKED && resultContinue_ && s.id == resultContinue_->Id()) {
        ChangeToPreviousWindow();
        return 0;
    }
    return PegDecoratedWindow::Message(mesg);
}
