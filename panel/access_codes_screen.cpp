/*
 * Lets the user name and three access codes be changed, with each outcome shown in the fields
 * themselves. Finishing a present-code field remembers its text and moves to the new-code field;
 * finishing that one runs PWChange, which checks, stores and logs. Hold then keeps the result on
 * display and blocks keys through holding_, which the fields read by pointer, until the timer or
 * hiding the screen calls EndHold. Typed codes are forgotten each time the screen is shown or
 * hidden.
 */
#include "panel/access_codes_screen.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/access_code.h"
#include "core/globals.h"
#include "core/trace.h"
#include "panel/gui_port.h"
#include "panel/kit/peg_fonts.h"
#include "panel/kit/peg_message_queue.h"
#include "panel/kit/peg_presentation.h"
#include "panel/window_registry.h"
#include "web/access_log.h"

namespace {
constexpr WORD kHoldTimer = 2;
constexpr long kHoldTicks = 50;  // the result stays 5 s
constexpr WORD kUserNameField = 901;
const char kTooLong[] = "TOO LONG";
const char kDenied[] = "DENIED";

// One level's place and ids. The heading is at top, the present code 8 lower and the new code 16
// lower: for top 14 the fields start at 22 and 30.
struct Row {
    unsigned short heading;
    SIGNED top, heading_right;
    WORD heading_id, present_label, present, new_label, fresh;
};
// The row order must match levels_ and access_code::kCodeKeys, since one index selects from all
// three.
const Row kRows[3] = {
    {114, 14, 89, 917, 915, 916, 914, 913},
    {116, 40, 123, 912, 911, 910, 909, 908},
    {117, 66, 123, 907, 906, 905, 904, 903},
};
// One access-log record per change tried ("L2 changed", "L2 refused"); the
// codes themselves are never logged.
void LogChange(const char* key, const char* what, int level) {
    // The number is the key's place in kCodeKeys plus one, so the second key gives "L2 changed". A
    // key that is not in the table would be logged as L0.
    int n = 0;
    for (int i = 0; i < 3; ++i)
        if (!strcmp(key, access_code::kCodeKeys[i])) n = i + 1;
    char user[24];
    snprintf(user, sizeof user, "L%d %s", n, what);
    access_log.Log(kConnectionFrontPanel, user, level, 0);
}
}  // namespace

P9_AccessCodes::P9_AccessCodes(SIGNED x, SIGNED y) : PegDecoratedWindow(PegRect(x, y, x + 127, y + 299), FF_NONE) {
    Add(new PegTitle(LookupString(56)), false);
    RemoveStatus(PSF_MOVEABLE | PSF_SIZEABLE);
    auto prompt = [&](SIGNED left, SIGNED top, SIGNED right, unsigned short text, WORD id, WORD style) {
        return new PegPrompt(PegRect(x + left, y + top, x + right, y + top + 7), LookupString(text), id, style,
                             &Terminal6pt);
    };
    // Built bottom up, so the list (the TAB order) runs top to bottom.
    user_name_ = new AccessCodeField(PegRect(x + 68, y + 92, x + 127, y + 99), kUserNameField, LookupString(119),
                                     &holding_, 0);
    Add(user_name_, false);
    Add(prompt(0, 92, 60, 118, 902, 0x8041), false);
    for (int i = 2; i >= 0; --i) {
        const Row& r = kRows[i];
        levels_[i].fresh = new AccessCodeField(PegRect(x + 62, y + r.top + 16, x + 127, y + r.top + 23), r.fresh,
                                               LookupString(105), &holding_);
        Add(levels_[i].fresh, false);
        Add(prompt(10, r.top + 16, 56, 155, r.new_label, 0x41), false);
        levels_[i].present = new AccessCodeField(PegRect(x + 62, y + r.top + 8, x + 127, y + r.top + 15), r.present,
                                                 LookupString(105), &holding_);
        Add(levels_[i].present, false);
        Add(prompt(10, r.top + 8, 56, 237, r.present_label, 0x41), false);
        Add(prompt(0, r.top, r.heading_right, r.heading, r.heading_id, 0x8041), false);
    }
}

// The fields must already contain their results, as they are drawn here and then left alone until
// EndHold. Either pointer may be null when only one field has something to show.
void P9_AccessCodes::Hold(PegString* a, PegString* b) {
    Draw();
    held_fields_[0] = a;
    held_fields_[1] = b;
    holding_ = true;
    if (mpMessageQueue) mpMessageQueue->SetTimer(this, kHoldTimer, kHoldTicks, 0);
}

void P9_AccessCodes::EndHold() {
    // Both the timer and hiding the screen lead here, so a call without a hold in progress must do
    // nothing.
    if (!holding_) return;
    holding_ = false;
    if (mpMessageQueue) mpMessageQueue->KillTimer(this, kHoldTimer);
    char name[80];
    // The name field gets the stored name back, which also undoes a refused edit; code fields go
    // blank. DataSet clears the result flag too, so masking resumes.
    for (PegString* f : held_fields_)
        if (f) f->DataSet(f == user_name_ ? HardwareValue(access_code::kUserNameKey, name, sizeof name) : kBlankCode);
    held_fields_[0] = held_fields_[1] = nullptr;
    Draw();
}

void P9_AccessCodes::ForgetCodes() {
    for (Level& l : levels_) {
        l.remembered = String("");
        l.present->DataSet(kBlankCode);
        l.fresh->DataSet(kBlankCode);
    }
}

// Checks the new code's length, then the right to change it, and stores only its hash. present is
// the text remembered when its field was finished, not what that field holds now. Entries of the
// wrong length are reported in the field without a log record.
void P9_AccessCodes::PWChange(String present, char* key, PegString* newField, PegString* presentField) {
    // Only an AccessCodeField can show text unmasked; any other PegString simply gets it as its
    // text.
    auto show = [](PegString* field, const char* text) {
        if (auto* f = dynamic_cast<AccessCodeField*>(field)) f->ShowResult(text);
        else field->DataSet(text);
    };
    char stored[80];
    // Codes still stored in the clear are hashed first, so that the value read next is in the form
    // Matches is given for a changed code.
    HashPlainAccessCodes();
    HardwareValue(key, stored, sizeof stored);
    std::string fresh = access_code::Trimmed(newField->DataGet());
    std::string was = access_code::Trimmed(present.c_str());
    // An unset code is set only by the master level (or the power-up reset).
    bool allowed = *stored ? access_code::Matches(stored, was.c_str()) : CurrentAccessLevel.load() >= 5;
    if (CodeCharacters(fresh) < access_code::kMinLength) {
        show(newField, LookupString(238));
    } else if (static_cast<int>(fresh.size()) > access_code::kMaxLength) {
        show(newField, kTooLong);
    } else if (allowed && StoreHardwareValue(key, access_code::Hash(fresh.c_str()).c_str())) {
        Trace(3, "%s changed at the panel", key);
        LogChange(key, "changed", access_code::WebLevel(CurrentAccessLevel.load()));
        show(newField, LookupString(240));
    } else {
        // This branch covers a wrong present code, too low a level for an unset code, and a store
        // that refused the value; the display is the same for all three.
        LogChange(key, "refused", 0);
        show(presentField, LookupString(239));
        show(newField, LookupString(241));
    }
    Hold(newField, presentField);
}

void P9_AccessCodes::StoreUserName() {
    std::string name = access_code::Trimmed(user_name_->DataGet());
    // The name serves the web login too: only the master level changes it.
    if (CurrentAccessLevel.load() >= 5 && !name.empty() &&
        StoreHardwareValue(access_code::kUserNameKey, name.c_str())) {
        Trace(3, "UserName changed at the panel");
        return;
    }
    user_name_->ShowResult(kDenied);
    Hold(user_name_, nullptr);
}

int P9_AccessCodes::Message(const PegMessage& mesg) {
    if (mesg.wType == PM_CURRENT) {
        char name[80];
        user_name_->DataSet(HardwareValue(access_code::kUserNameKey, name, sizeof name));
        // Blank from the first show on, not only after a hide: a field can
        // never grow, so it must start with room for a code.
        ForgetCodes();
        return PegDecoratedWindow::Message(mesg);
    }
    if (mesg.wType == PM_NONCURRENT) {
        // The base class handles the hide first. EndHold then stops the timer, so it does not go
        // on running for a hidden screen, and ForgetCodes drops the remembered codes.
        int r = PegDecoratedWindow::Message(mesg);
        EndHold();
        ForgetCodes();
        return r;
    }
    // Timers with another id fall through to the base class.
    if (mesg.wType == PM_TIMER && mesg.iData == kHoldTimer) {
        EndHold();
        return 0;
    }
    if (mesg.wType == SignalType(kUserNameField, PSF_TEXT_EDITDONE)) {
        StoreUserName();
        return 0;
    }
    for (int i = 0; i < 3; ++i) {
        Level& l = levels_[i];
        if (mesg.wType == SignalType(kRows[i].present, PSF_TEXT_EDITDONE)) {
            // The text is kept apart from the field, because PWChange takes the present code from
            // here once the new one is finished.
            l.remembered = String(l.present->DataGet());
            if (mpPresentation) mpPresentation->MoveFocusTree(l.fresh);
            return 0;
        }
        if (mesg.wType == SignalType(kRows[i].fresh, PSF_TEXT_EDITDONE)) {
            PWChange(l.remembered, const_cast<char*>(access_code::kCodeKeys[i]), l.fresh, l.present);
            return 0;
        }
    }
    return PegDecoratedWindow::Message(mesg);
}
