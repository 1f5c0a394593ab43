/*
 * Shows the progress of a software upgrade on two screens, one that starts it and one that only
 * watches. Both poll the same shared status text on each refresh and pass it to a follower of
 * their own, so what one screen has appended does not hold back the other. The start screen also
 * writes the first status itself before it launches the upgrade.
 */
#include "panel/service/upgrade_screens.h"

#include <cstdio>

#include "core/globals.h"
#include "core/upgrade_status.h"
#include "panel/gui_port.h"
#include "panel/kit/peg_fonts.h"
#include "panel/setup/setup_frame.h"
#include "panel/window_registry.h"
#include "web/upgrade_start.h"

namespace {
constexpr WORD kButtonStyle = 0x8049;
constexpr WORD kBoxStyle = 0x2402;
constexpr int kBoxChars = 1000;
}  // namespace

P40_SWUpStart::P40_SWUpStart() : Live(PegRect(0, 0, 127, 299), FF_NONE) {
    Add(new PegTitle(LookupString(286)), false);
    RemoveStatus(PSF_MOVEABLE | PSF_SIZEABLE);
    start_ = new PegTextButton(PegRect(19, 10, 50, 21), LookupString(501), kStart, kButtonStyle);
    cancel_ = new PegTextButton(PegRect(70, 10, 107, 21), LookupString(159), kCancel, kButtonStyle);
    auto* caption = new PegPrompt(PegRect(0, 27, 127, 34), LookupString(376), kCaption, 0x0081, &Terminal6pt);
    box_ = new PegTextBox(PegRect(0, 37, 127, 62), kBox, kBoxStyle, nullptr, kBoxChars);
    for (PegThing* t : {static_cast<PegThing*>(start_), static_cast<PegThing*>(cancel_)}) t->SetFont(&Terminal6pt);
    box_->SetFont(&Terminal6pt);
    // AddToEnd links at the tail, so the child list has the order written here, with Start ahead
    // of Cancel.
    AddToEnd(start_, false);
    AddToEnd(cancel_, false);
    AddToEnd(caption, false);
    AddToEnd(box_, false);
}

int P40_SWUpStart::Message(const PegMessage& mesg) {
    switch (mesg.wType) {
    case SignalType(kStart, PSF_CLICKED):
        // One upgrade at a time: while one runs its own screen is in front.
        if (gFlags.systemState.load() != 0 || !start_->IsTabStop()) return 0;
        // Taking away the tab stop also blocks further clicks, because the check above requires
        // one. BeforeShow gives it back.
        HideAndUNTAB(start_);
        // The focus must leave the button just hidden; Cancel is the one still usable.
        if (mpPresentation) mpPresentation->SetFocus(cancel_);
        Draw();
        // Set before the start, so that it cannot overwrite a status the upgrade reports itself.
        SetSoftwareUpgradeStatus("Start USB Upgrade..\n");
        StartUSBUpgrade();
        return 0;
    case SignalType(kCancel, PSF_CLICKED):
        ChangeToPreviousWindow();
        return 0;
    default:
        return Live::Message(mesg);
    }
}

void P40_SWUpStart::BeforeShow() {
    box_->DataSet("");
    ShowAndTAB(start_);
}

void P40_SWUpStart::UpdateLiveData() {
    std::string status = UpgradeStatusText();
    // Printed on every refresh, whether or not the text has changed.
    printf("PEG:%s\n", status.c_str());
    follow_.Follow(box_, status.c_str());
}

P21_SWUpgrade::P21_SWUpgrade(SIGNED x, SIGNED y) : Live(PegRect(x, y, x + 127, y + 63), FF_NONE) {
    RemoveStatus(PSF_MOVEABLE | PSF_SIZEABLE);
    AddToEnd(new PegPrompt(PegRect(x - 2, y + 1, x + 127, y + 8), LookupString(500), 0, 0x0041, &Amiga6pt), false);
    AddToEnd(new PegPrompt(PegRect(x + 18, y + 10, x + 109, y + 17), LookupString(287), 0, 0x0041, &Amiga6pt), false);
    box_ = new PegTextBox(PegRect(x, y + 23, x + 127, y + 62), kBox, kBoxStyle, nullptr, kBoxChars);
    box_->SetFont(&Terminal5pt);
    box_->AddStatus(0x0240);
    AddToEnd(box_, false);
}

int P21_SWUpgrade::Message(const PegMessage& mesg) {
    switch (mesg.wType) {
    default:
        return Live::Message(mesg);
    }
}

void P21_SWUpgrade::BeforeShow() {
    box_->DataSet("");
}

// The temporary string lives until Follow returns, so its pointer stays valid for the call. The
// "\r" is added after each new text but takes no part in the comparison.
void P21_SWUpgrade::UpdateLiveData() { follow_.Follow(box_, UpgradeStatusText().c_str(), "\r"); }
