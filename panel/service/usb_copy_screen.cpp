/*
 * Exports the user log on a click and shows the report in a text box. The export gets copyStatus_
 * as its report buffer, and each refresh appends that text when it has changed.
 */
#include "panel/service/usb_copy_screen.h"

#include <cstring>

#include "core/netutil.h"
#include "panel/gui_port.h"
#include "panel/kit/peg_fonts.h"
#include "panel/setup/setup_frame.h"

P41_USBdisk::P41_USBdisk(SIGNED x, SIGNED y) : Live(PegRect(x, y, x + 127, y + 199), FF_NONE) {
    Add(new PegTitle(LookupString(503)), false);
    RemoveStatus(PSF_MOVEABLE | PSF_SIZEABLE);
    auto* copy = new PegTextButton(PegRect(x + 2, y + 19, x + 94, y + 30), LookupString(504), kCopy, 0x8049);
    copy->SetFont(&Terminal6pt);
    AddToEnd(copy, false);
    AddToEnd(new PegPrompt(PegRect(x + 2, y + 41, x + 97, y + 48), LookupString(505), kCaption, 0x0041, &Terminal6pt),
             false);
    box_ = new PegTextBox(PegRect(x + 2, y + 50, x + 119, y + 63), kBox, 0x2402, nullptr, 1000);
    box_->SetFont(&Terminal6pt);
    AddToEnd(box_, false);
}

int P41_USBdisk::Message(const PegMessage& mesg) {
    switch (mesg.wType) {
    case SignalType(kCopy, PSF_CLICKED):
        // Replaces the report of an earlier copy, so the export does not start with old text in
        // the buffer.
        strcpy(copyStatus_, "Starting file copy.\n");
        // Blocks the panel for the mount, the copy and the unmount.
        ExportUserLog(copyStatus_);
        return 0;
    default:
        return Live::Message(mesg);
    }
}

void P41_USBdisk::BeforeShow() {
    box_->DataSet("");
}

// Reads a member buffer, so the report is still there for refreshes after the click has been
// handled.
void P41_USBdisk::UpdateLiveData() { follow_.Follow(box_, copyStatus_); }
