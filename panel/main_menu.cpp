/*
 * Builds the main menu from one table and opens the window that belongs to the clicked button. The
 * child list gives the TAB order, and remembered_ holds the button that gets the focus when the
 * menu is shown again. The system-information button is built with the others but taken out at
 * once; ShowSystemInfo puts it in and HideSystemInfo takes it out again. The free functions at the
 * end reach the menu through Win[W_MAIN].
 */
#include "panel/main_menu.h"

#include "panel/gui_port.h"
#include "panel/kit/peg_fonts.h"
#include "panel/kit/peg_presentation.h"
#include "panel/window_registry.h"

namespace {
constexpr WORD kButtonStyle = 0x8049;

// One button: its control id, the number of its text for LookupString, its top and right edge
// relative to the window's corner, and the window it opens.
struct Entry {
    WORD id;
    unsigned short text;
    SIGNED top, right;
    Windows_e window;
};

// Top to bottom, the TAB order.
const Entry kEntries[P1_main::kButtons] = {
    {100, 5, 8, 116, W_INPUT_SUMMARY},    {111, 498, 16, 116, W_INDICES},   {105, 6, 24, 116, W_OUTPUT_SUMMARY},
    {104, 7, 32, 116, W_ALARMS},          {103, 8, 40, 116, W_CALIBRATION}, {102, 9, 48, 118, W_RELAYS},
    {109, 404, 56, 118, W_SETPOINTS},     {101, 10, 64, 116, W_COMMUNICATIONS}, {110, 456, 72, 116, W_SUBNET},
    {107, 55, 80, 116, W_ACCESS_CODES},   {11, 500, 88, 116, W_SW_UP_START}, {113, 511, 96, 116, W_USB_DISK},
    {108, 282, 112, 116, W_SYSTEM_INFO},
};
// These names index both kEntries and buttons_, so they must keep the order of the table rows;
// kSystemInfo is 12, the last of the 13.
enum { kInputSummary, kIndices, kOutputSummary, kAlarms, kCalibration, kRelays, kSetPoints, kCommunication,
       kSubnet, kAccessCodes, kUpgrade, kUsbDisk, kSystemInfo };
}  // namespace

P1_main::P1_main(SIGNED x, SIGNED y) : PegDecoratedWindow(PegRect(x, y, x + 127, y + 255), FF_NONE), x_(x), y_(y) {
    SetColor(PCI_SELECTED, WHITE);
    SetColor(PCI_STEXT, BLACK);
    Add(new PegTitle(LookupString(4)), false);
    RemoveStatus(PSF_MOVEABLE | PSF_SIZEABLE);
    // Each Add goes to the head: bottom up, so the list runs top to bottom.
    for (int i = kButtons - 1; i >= 0; --i) {
        const Entry& e = kEntries[i];
        buttons_[i] = new PegTextButton(PegRect(x + 2, y + e.top, x + e.right, y + e.top + 11), LookupString(e.text),
                                        e.id, kButtonStyle, &Terminal6pt);
        Add(buttons_[i], false);
    }
    system_info_ = buttons_[kSystemInfo];
    access_codes_ = buttons_[kAccessCodes];
    InsertBefore(buttons_[kSetPoints], buttons_[kCommunication]);
    InsertBefore(buttons_[kSubnet], buttons_[kAccessCodes]);
    // The loop above added this button too. Once removed it no longer belongs to the window, which
    // is why the destructor deletes it.
    HideSystemInfo();
    InsertAfter(buttons_[kIndices], buttons_[kInputSummary]);
    remembered_ = buttons_[kInputSummary];
}

P1_main::~P1_main() {
    // Not a child while hidden, so not destroyed with the window.
    if (system_info_ && system_info_->Parent() != this) delete system_info_;
}

void P1_main::ShowSystemInfo() {
    if (system_info_->Parent() != this) {
        // Placed below the others where the menu is scrolled to now, and
        // last in the TAB order.
        int dy = buttons_[kInputSummary]->mReal.wTop - (y_ + kEntries[kInputSummary].top);
        system_info_->Resize(PegRect(x_ + 2, y_ + 114 + dy, x_ + 116, y_ + 125 + dy));
        AddToEnd(system_info_);
    }
    // The system-information button may be hidden again before the menu returns, so the focus is
    // to come back to a button that stays.
    remembered_ = access_codes_;
    ChangeWindowWithPushTo(W_SYSTEM_INFO);
}

void P1_main::HideSystemInfo() {
    if (system_info_->Parent() == this) Remove(system_info_);
}

int P1_main::Message(const PegMessage& mesg) {
    if (mesg.wType == PM_CURRENT) {
        if (remembered_ && remembered_->Parent() == this && mpPresentation) mpPresentation->SetFocus(remembered_);
        return PegDecoratedWindow::Message(mesg);
    }
    // The low four bits tell a click from other signals; a click whose id is not in the table goes
    // on to the base class.
    if (mesg.wType >= FIRST_SIGNAL && (mesg.wType & 15) == PSF_CLICKED) {
        for (int i = 0; i < kButtons; ++i) {
            if (mesg.wType != SignalType(kEntries[i].id, PSF_CLICKED)) continue;
            remembered_ = i == kSystemInfo ? access_codes_ : buttons_[i];
            ChangeWindowWithPushTo(kEntries[i].window);
            return 0;
        }
    }
    return PegDecoratedWindow::Message(mesg);
}

void ShowSystemInfo() {
    // The cast gives null when the slot is empty or holds another type of window; the system
    // information then opens without a menu button.
    if (auto* menu = dynamic_cast<P1_main*>(Win[W_MAIN])) menu->ShowSystemInfo();
    else ChangeWindowWithPushTo(W_SYSTEM_INFO);
}

void HideSystemInfo() {
    if (auto* menu = dynamic_cast<P1_main*>(Win[W_MAIN])) menu->HideSystemInfo();
}
