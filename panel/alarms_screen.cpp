/*
 * Puts a text box of alarms and a scroll bar picture on one titled window. The constructor builds
 * and places both, and each live update hands them, with the box's first rectangle, to
 * ShowPanelAlarms.
 */
#include "panel/alarms_screen.h"

#include "panel/gui_port.h"
#include "panel/kit/peg_fonts.h"
#include "panel/panel_images.h"
#include "panel/status_screen.h"

namespace {
constexpr WORD kAlarmBox = 801;
constexpr WORD kScrollBar = 802;
constexpr int kBoxLines = 5;
}  // namespace

P8_Alarms::P8_Alarms(SIGNED x, SIGNED y) : Live(PegRect(x, y, x + 127, y + 339), FF_NONE) {
    Add(new PegTitle(LookupString(17)), false);
    RemoveStatus(PSF_MOVEABLE | PSF_SIZEABLE);
    bar_ = new PegBitmapButton(PegRect(x + 117, y + 14, x + 127, y + 62), &gbVScrollBarBitmap, kScrollBar, 1);
    Add(bar_, false);
    box_ = new PegTextBox(PegRect(x, y + 14, x + 117, y + 62), kAlarmBox, 0x2402, LookupString(27), kAlarmTextChars);
    box_->SetFont(&Terminal6pt);
    box_->AddStatus(0x0240);
    Add(box_, false);
    // Kept from construction, when the box ends at x + 117 where the bar begins, so each update
    // passes the same rectangle.
    narrow_ = box_->mReal;
}

P8_Alarms::~P8_Alarms() {
    // The picture is not a child while the list fits.
    if (!IsChild(bar_)) delete bar_;
}

int P8_Alarms::Message(const PegMessage& mesg) {
    switch (mesg.wType) {
    default:
        return Live::Message(mesg);
    }
}

void P8_Alarms::UpdateLiveData() { ShowPanelAlarms(this, box_, bar_, narrow_, kBoxLines); }
