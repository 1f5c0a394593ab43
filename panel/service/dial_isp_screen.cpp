/*
 * Lets the operator dial or drop the provider link by hand and follow its progress. The buttons
 * just call ManualDialUp and ManualLogOff; what comes of them appears when UpdateLiveData next
 * reads the status word, the idle times and the last address and date. DialStatusText and
 * DialDateText turn those raw values into display lines and hold no state of their own.
 */
#include "panel/service/dial_isp_screen.h"

#include "core/String.h"
#include "core/globals.h"
#include "net/ppp_manager.h"
#include "panel/gui_port.h"
#include "panel/kit/peg_fonts.h"
#include "panel/setup/setup_frame.h"
#include "panel/window_registry.h"

namespace {
enum : WORD {
    kCancel = 1601, kDateLine = 1602, kHeader = 1603, kDateCaption = 1604, kLogOff = 1605, kAddressLine = 1606,
    kAddressCaption = 1607, kStatusLine = 1608, kStatusCaption = 1609, kDialIsp = 1611,
};
// Index of "Connection Timeout in " in kStates, the one text that gets a number appended; it has
// to move along with that entry.
constexpr int kCountDownStatus = 17;

// The status word is the index, so the order is fixed: an entry put in the middle would shift the
// meaning of those after it.
const char* const kStates[] = {
    "Off-Line", "On-Line", "Dialing", "Connecting to ISP", "Modem Error", "No Phone Number",
    "Bad Phone Number", "No Dial Tone", "Reply Timeout", "Bad Login Name", "Bad Password", "Busy",
    "Carrier Detect Signal Dropped", "No Connect", "Checking for Upgrade", "ULOX HandShake",
    "Reconnecting to ULOX", "Connection Timeout in ", "Disconnecting", "Ring", "Shoulder Tap", "Direct Modem",
    "Manual Dialup", "Manual Logoff", "Modem Port Error", "Paging", "Modem Hangup", "Initializing Comm Port",
    "Re-Initializing Modem", "Sending Page..", "Paging Success", "Paging Failed", "No Login Script",
    "Login Script Error", "No Modem Response", "Serial Port Failure", "Modem Response Timeout",
    "Phone Number MisMatch", "Setting up Antenna", "Authentication Failure",
};
constexpr int kStateCount = sizeof kStates / sizeof kStates[0];
// Catches an added or dropped text, though not two that changed places.
static_assert(kStateCount == 40, "one text per modem status word");
}  // namespace

// Status 17 with 42 seconds left first reads "Connection Timeout in 42 Sec." and, once "Connection
// " is cut, "Timeout in 42 Sec."; with 0 left the whole idle period is shown instead. Status 12
// shortens to "Carrier Detect Dropped".
String DialStatusText(int status, int timeLeft, int timeOut) {
    if (status < 0 || status >= kStateCount) return String("");
    String text(kStates[status]);
    if (status == kCountDownStatus) {
        text += String(timeLeft > 0 ? timeLeft : timeOut);
        text += " Sec.";
    }
    text.del("Signal ");
    text.del("Connection ");
    return text;
}

// A text such as "01/02/03 12:34:56" has its second colon at index 14, so cutting three characters
// there leaves "01/02/03 12:34".
String DialDateText(const String& stored) {
    if (stored.length < 16) return String("");
    String shown = stored;
    shown.del(14, 3);  // the colon and the seconds
    return shown;
}

// Positions are given relative to the window and shifted by x and y in at(). Three prompts are
// kept as members because UpdateLiveData rewrites them.
P16_Dial_ISP::P16_Dial_ISP(SIGNED x, SIGNED y) : Live(PegRect(x, y, x + 127, y + 63), FF_NONE) {
    RemoveStatus(PSF_MOVEABLE | PSF_SIZEABLE);
    InitClient();
    auto at = [&](int l, int t, int r, int b) { return PegRect(x + l, y + t, x + r, y + b); };
    auto prompt = [&](const PegRect& r, const char* text, WORD id, WORD style, PegFont* font) {
        auto* p = new PegPrompt(r, text, id, style, font);
        AddToEnd(p, false);
        return p;
    };
    prompt(at(0, 0, 127, 7), LookupString(234), kHeader, 0x0081, &Amiga6pt);
    prompt(at(0, 9, 95, 16), LookupString(228), kStatusCaption, 0x0041, &Terminal6pt);
    status_ = prompt(at(0, 17, 127, 24), LookupString(229), kStatusLine, 0x2081, &Terminal6pt);
    prompt(at(0, 25, 107, 32), LookupString(230), kAddressCaption, 0x0041, &Terminal6pt);
    address_ = prompt(at(11, 33, 118, 40), "0.0.0.0", kAddressLine, 0x2081, &Terminal6pt);
    prompt(at(0, 41, 28, 48), LookupString(232), kDateCaption, 0x0041, &Terminal6pt);
    date_ = prompt(at(30, 41, 128, 48), LookupString(233), kDateLine, 0x2081, &Terminal6pt);
    // The buttons are the focus stops, left to right.
    AddToEnd(new PegTextButton(at(0, 52, 46, 63), LookupString(235), kDialIsp, 0x8049, &Terminal6pt), false);
    AddToEnd(new PegTextButton(at(49, 52, 87, 63), LookupString(231), kLogOff, 0x8049, &Terminal6pt), false);
    AddToEnd(new PegTextButton(at(89, 52, 127, 63), LookupString(502), kCancel, 0x8049, &Terminal6pt), false);
}

void P16_Dial_ISP::InitClient() {
    // No title bar: the client area is the whole window.
    PegWindow::InitClient();
}

int P16_Dial_ISP::Message(const PegMessage& mesg) {
    switch (mesg.wType) {
    case SignalType(kDialIsp, PSF_CLICKED):
        ManualDialUp();
        return 0;
    case SignalType(kLogOff, PSF_CLICKED):
        ManualLogOff();
        return 0;
    case SignalType(kCancel, PSF_CLICKED):
        ChangeToPreviousWindow();
        return 0;
    default:
        // Going through Live rather than the decorated window keeps the live window's own message
        // handling in play.
        return Live::Message(mesg);
    }
}

void P16_Dial_ISP::UpdateLiveData() {
    status_->DataSet(DialStatusText(ModemStatusWord(), giTimeLeft.load(), giModemConnectionTimeOut.load()).c_str());
    // Copies taken under the modem thread's lock: it replaces both strings
    // after each connection.
    String address, date;
    CopyLastDial(&address, &date);
    address_->DataSet(address.c_str());
    date_->DataSet(DialDateText(date).c_str());
    Draw();
}
