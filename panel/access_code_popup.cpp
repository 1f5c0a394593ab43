/*
 * Shows the user name and lets a new first-level code be typed twice, without asking for the
 * present one. Becoming current fills the name and blanks both fields; finishing the first field
 * moves the focus to the second, and finishing that one runs Reset. Reset checks the two entries,
 * stores the hash and puts the outcome in the status line. The continue button leads back to the
 * previous window.
 */
#include "panel/access_code_popup.h"

#include <string>

#include "core/access_code.h"
#include "core/trace.h"
#include "panel/gui_port.h"
#include "panel/kit/peg_fonts.h"
#include "panel/kit/peg_presentation.h"
#include "panel/window_registry.h"
#include "web/access_log.h"

namespace {
constexpr WORD kFirst = 1503;
constexpr WORD kSecond = 1502;
constexpr WORD kContinue = 1505;
const char kResetLabel[] = "New Level 1 code:";
const char kEnterTwice[] = "Enter it twice";
const char kNoMatch[] = "NO MATCH";
const char kTooLong[] = "TOO LONG";
// The access log's user text for a reset (the code itself is never logged).
const char kResetRecord[] = "code reset";
}  // namespace

P15_AccessCodePopUp::P15_AccessCodePopUp(SIGNED x, SIGNED y) : PegWindow(PegRect(x, y, x + 127, y + 63), FF_NONE) {
    RemoveStatus(PSF_MOVEABLE | PSF_SIZEABLE);
    auto prompt = [&](SIGNED top, SIGNED right, const char* text, WORD id, WORD style) {
        return new PegPrompt(PegRect(x, y + top, x + right, y + top + 7), text, id, style, &Terminal6pt);
    };
    continue_ = new PegTextButton(PegRect(x + 37, y + 51, x + 89, y + 62), LookupString(158), kContinue, 0x8049,
                                  &Terminal6pt);
    status_ = prompt(40, 127, kEnterTwice, 1501, 0x2081);
    second_ = new AccessCodeField(PegRect(x + 24, y + 32, x + 103, y + 39), kSecond, kBlankCode);
    first_ = new AccessCodeField(PegRect(x + 24, y + 24, x + 103, y + 31), kFirst, kBlankCode);
    user_name_ = prompt(8, 127, LookupString(103), 1506, 0x2081);
    // Bottom up: the list runs top to bottom, the TAB order.
    Add(continue_, false);
    Add(status_, false);
    Add(second_, false);
    Add(first_, false);
    Add(prompt(16, 127, kResetLabel, 1504, 0x41), false);
    Add(user_name_, false);
    Add(prompt(0, 95, LookupString(223), 1507, 0x41), false);
}

// The tests run in order and the first that fails picks the message, so two different entries that
// begin with a short one are reported as short. Nothing is stored until length and equality both
// hold.
void P15_AccessCodePopUp::Reset() {
    std::string a = access_code::Trimmed(first_->DataGet());
    std::string b = access_code::Trimmed(second_->DataGet());
    const char* result;
    bool done = false;
    // The two length tests count differently: "1 2 3" has 3 characters for the minimum but 5 for
    // the maximum, because inner blanks are stored as part of the code.
    if (CodeCharacters(a) < access_code::kMinLength) result = LookupString(238);
    else if (static_cast<int>(a.size()) > access_code::kMaxLength) result = kTooLong;
    else if (a != b) result = kNoMatch;
    else if (!StoreHardwareValue(access_code::kCodeKeys[0], access_code::Hash(a.c_str()).c_str())) result = LookupString(241);
    else {
        done = true;
        result = LookupString(240);
        access_log.Log(kConnectionFrontPanel, kResetRecord, access_code::WebLevel(5), 0);
        Trace(3, "%s reset with the power-up keys", access_code::kCodeKeys[0]);
    }
    // Both entries are wiped after success and failure alike, so no typed code stays in the fields
    // and a retry starts with full room.
    first_->DataSet(kBlankCode);
    second_->DataSet(kBlankCode);
    status_->DataSet(result);
    // After success the focus goes to the button that leaves the screen, otherwise back to the
    // first field for another try.
    if (mpPresentation) mpPresentation->MoveFocusTree(done ? static_cast<PegThing*>(continue_) : first_);
    Draw();
}

int P15_AccessCodePopUp::Message(const PegMessage& mesg) {
    switch (mesg.wType) {
        case PM_CURRENT:
            // name_ is a member, so the text that HardwareValue returns a pointer to outlives this
            // call.
            user_name_->DataSet(HardwareValue(access_code::kUserNameKey, name_, sizeof name_));
            first_->DataSet(kBlankCode);
            second_->DataSet(kBlankCode);
            status_->DataSet(kEnterTwice);
            // The code is typed first: its field shows the cursor at once.
            if (mpPresentation) mpPresentation->SetFocus(first_);
            return PegWindow::Message(mesg);
        case SignalType(kFirst, PSF_TEXT_EDITDONE):
            if (mpPresentation) mpPresentation->MoveFocusTree(second_);
            return 0;
        case SignalType(kSecond, PSF_TEXT_EDITDONE):
            Reset();
            return 0;
        case SignalType(kContinue, PSF_CLICKED):
            ChangeToPreviousWindow();
            return 0;
        default:
            return PegWindow::Message(mesg);
    }
}
