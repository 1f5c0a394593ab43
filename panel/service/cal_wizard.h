// What the calibration wizards share: one tall titled window showing one
// step at a time, the step line under the title, numeric entry, the 0.4 s
// refresh of the live reading, the result step with its text per result
// code, and the panel's hold on a sensor channel's calibration.
#pragma once
#include <initializer_list>
#include <vector>

#include "core/String.h"
#include "panel/kit/peg_controls.h"
#include "panel/kit/peg_window.h"
#include "panel/setup/setup_frame.h"

class CSensor;

// The no-value marker: nothing typed yet, or an invalid live value.
constexpr float kNoEntry = -1000000.0f;
constexpr WORD kWizardTimer = 1;
constexpr int kWizardTicks = 4;

// A typed entry as the wizards read it: empty or no leading number gives 0.
float EntryValue(const char* text);
// A live value as shown: "Err" unless above the marker; decimals < 0 means
// a whole number truncated toward zero.
String LiveText(float value, int decimals);

// Result texts by result code; 0 leaves the result box as it is.
struct ResultTexts {
    std::initializer_list<WORD> ids;  // index = result code
    WORD For(int code) const;
};

// The sensor channel (0-3) PegSensor names; -1 for a 4-20 mA input.
int CalChannel();

// A self-test or a calibration someone else opened (the web) holds the channel.
bool ChannelBusy(int channel);

// The panel's hold on one channel's calibration: closed only when this
// holder opened it, so a calibration someone else started (the web) is never
// ended from the panel.
class PanelCalHold {
public:
    // Opens (or restarts) the calibration; false when another caller holds it.
    bool Open(int channel);
    void Close();
    bool Held() const { return channel_ >= 0; }

private:
    int channel_ = -1;
};

class CalWizard : public PegDecoratedWindow {
public:
    ~CalWizard() override;
    int Message(const PegMessage& mesg) override;
    virtual void MoveToStep(short step) = 0;
    virtual void UpdateLiveData() = 0;
    void DisableAll();

    short StepCount() const { return step_; }
    float Entered() const { return entered_; }
    int ResultCode() const { return result_; }

protected:
    CalWizard(SIGNED x, SIGNED y, int height, WORD title, int canceledCode);

    // A signal of one of the wizard's controls; false when it is not one.
    virtual bool Signal(WORD id, WORD code) = 0;
    // Show and hide, around the frame's own work.
    virtual void Shown() = 0;
    virtual void Hidden() {}

    // Building, in focus order (each control after the ones before).
    PegRect At(int left, int top, int right, int bottom) const;
    PegPrompt* AddPrompt(int left, int top, int right, int bottom, WORD text, WORD style = FF_NONE | TJ_LEFT,
                         WORD id = 0);
    PegTextButton* AddButton(int left, int top, int right, int bottom, WORD text, WORD id, bool enabled);
    PegString* AddEntry(int left, int top, int right, int bottom, WORD text, WORD id);
    void AddStepLine(int left, int top, int right, int bottom, WORD id = 0);
    void AddResult(const PegRect& box, WORD boxId, const PegRect& button, WORD buttonId);

    // A fresh run: refresh timer, counter 0, nothing entered, the canceled
    // result and its text.
    void StartRun();
    void SetTitleText(WORD text);
    void StepLineOn(bool on);
    // DisableAll, then the next ordinal on the step line.
    void BeginStep();
    // Brings the thing's top to the screen row.
    void ScrollTo(PegThing* thing, int row);
    // An entry step: the field back in the focus order with its preset,
    // its Continue row on the LCD's bottom line, the focus on the field.
    void ShowEntry(PegString* field, const char* preset, PegThing* bottom);
    // ENTER in a field: its value, the focus on next; TakeEntry keeps it as
    // the entered value.
    float TakeValue(PegString* field, PegThing* next);
    void TakeEntry(PegString* field, PegThing* next);
    // TakeEntry for a value that is stored as it is typed: text that is no
    // number (it would read as 0) counts as nothing typed, and the field says
    // why for a while; key names the setting in the trace.
    void TakeNumber(PegString* field, PegThing* next, const String& key);
    // The result step.
    void ShowResult(const ResultTexts& texts);
    void Focus(PegThing* thing);
    void SetResultText(const char* text);
    // Removed from and put back on the window at its layout place, however
    // far the client area is scrolled meanwhile.
    void Detach(PegThing* thing);
    void Attach(PegThing* thing, PegThing* after);

    int canceledCode_;
    short step_ = 0;
    float entered_ = kNoEntry;
    FieldRefusal refusal_;
    int result_ = 0;
    PegPrompt* stepLine_ = nullptr;
    PegTextBox* resultBox_ = nullptr;
    PegTextButton* resultContinue_ = nullptr;

private:
    int Scrolled() const;

    SIGNED x_, y_;
    PegThing* anchor_ = nullptr;  // never removed: how far the client area moved
    PegRect anchorAt_;
    std::vector<PegButton*> buttons_;
    std::vector<PegString*> entries_;
    struct Placed {
        PegThing* thing;
        PegRect at;  // layout place, window at rest
    };
    std::vector<Placed> placed_;
};

#include "control/channel_objects.h"
