/*
 * Asks for an access code and turns it into the panel's current access level. Showing the window
 * clears the field and any earlier message; finishing the edit moves the focus to the continue
 * button, and its click runs Login. Login judges the code, stores and logs the level, then either
 * opens DesiredWindow or shows the reason for refusal. RequiredLevel and DesiredWindow have to be
 * set before that click.
 */
#include "panel/login_screen.h"

#include <string>

#include "core/globals.h"
#include "core/section.h"
#include "core/timer.h"
#include "panel/gui_port.h"
#include "panel/kit/peg_fonts.h"
#include "panel/kit/peg_presentation.h"
#include "panel/window_registry.h"
#include "web/access_log.h"

namespace {
constexpr WORD kCodeField = 1702;
constexpr WORD kCancel = 1703;
constexpr WORD kContinue = 1704;
const char kWaitText[] = "Too many wrong codes: wait 30 s.";
}  // namespace

access_code::FailureDelay& P17_Authentication::Delay() {
    static access_code::FailureDelay delay;
    return delay;
}

P17_Authentication::P17_Authentication(SIGNED x, SIGNED y)
    : PegDecoratedWindow(PegRect(x, y, x + 127, y + 63), FF_NONE) {
    Add(new PegTitle(LookupString(242)), false);
    RemoveStatus(PSF_MOVEABLE | PSF_SIZEABLE);
    auto* cancel = new PegTextButton(PegRect(x + 65, y + 52, x + 116, y + 63), LookupString(502), kCancel, 0x8049,
                                     &Terminal6pt);
    continue_ = new PegTextButton(PegRect(x + 7, y + 52, x + 59, y + 63), LookupString(158), kContinue, 0x8049,
                                  &Terminal6pt);
    // Built here but not added: the box is a child only while it has a message to show.
    box_ = new PegTextBox(PegRect(x, y + 31, x + 127, y + 52), 1701, 0x2402, nullptr, 1000);
    code_ = new AccessCodeField(PegRect(x + 31, y + 22, x + 96, y + 29), kCodeField, LookupString(105));
    auto* prompt = new PegPrompt(PegRect(x, y + 13, x + 127, y + 20), LookupString(243), 1705, 0x41, &Terminal6pt);
    // Bottom up: the list runs top to bottom, the TAB order.
    Add(cancel, false);
    Add(continue_, false);
    Add(code_, false);
    Add(prompt, false);
}

P17_Authentication::~P17_Authentication() {
    // A box that is still a child is destroyed with the window, so deleting it here as well would
    // free it twice.
    if (box_->Parent() != this) delete box_;
}

void P17_Authentication::ShowText(const char* text) {
    box_->DataSet(text);
    // After a second refusal in a row the box is already a child and only its text changes.
    if (box_->Parent() != this) Add(box_, false);
    Draw();
}

void P17_Authentication::Login() {
    std::string code = access_code::Trimmed(code_->DataGet());
    long now = rtime();
    bool waiting = Delay().Waiting(now);
    // Level 2 is the result for a wrong code. It also stands when the delay is still running or
    // gData.acf is null, because the code is not compared then.
    int level = 2;
    if (!waiting && gData.acf) {
        HashPlainAccessCodes();
        level = access_code::PanelLevel(*gData.acf, code.c_str());
    }
    CurrentAccessLevel.store(level);
    if (level == 2) {
        // An attempt made during the wait is refused without being reported as a further failure.
        if (!waiting) Delay().Failed(now);
        // A wrong code logs out: nothing guarded stays behind the login.
        WindowStack[0] = W_HOME;
        WindowStack[1] = W_AUTHENTICATION;
        WindowStackCurrent = 1;
    } else {
        Delay().Succeeded();
    }
    access_log.Log(kConnectionFrontPanel, "", access_code::WebLevel(level), 0);
    // Blanked after its last use and before both ways out, so the code stays in the field neither
    // after success nor after refusal.
    code_->DataSet(kBlankCode);
    if (level >= RequiredLevel) {
        ChangeWindowTo(static_cast<Windows_e>(DesiredWindow));
        return;
    }
    // The wait is tested first, since level is 2 in that case too and the wrong-code text would
    // hide the reason.
    if (waiting) ShowText(kWaitText);
    else if (level == 2) ShowText(LookupString(244));
    else if (RequiredLevel == 5) ShowText(LookupString(249));
    else ShowText(LookupString(250));
}

int P17_Authentication::Message(const PegMessage& mesg) {
    switch (mesg.wType) {
        case PM_CURRENT:
            box_->DataSet("");
            if (box_->Parent() == this) Remove(box_, false);
            code_->DataSet(kBlankCode);
            // The focus is set before the base class sees PM_CURRENT; otherwise it would pick the
            // first stop of the window itself.
            if (mpPresentation) mpPresentation->SetFocus(code_);
            return PegDecoratedWindow::Message(mesg);
        case PM_NONCURRENT:
            code_->DataSet(kBlankCode);
            return PegDecoratedWindow::Message(mesg);
        case SignalType(kCodeField, PSF_TEXT_EDITDONE):
            if (mpPresentation) mpPresentation->MoveFocusTree(continue_);
            return 0;
        case SignalType(kCancel, PSF_CLICKED):
            ChangeToPreviousWindow();
            return 0;
        case SignalType(kContinue, PSF_CLICKED):
            Login();
            return 0;
        default:
            return PegDecoratedWindow::Message(mesg);
    }
}
