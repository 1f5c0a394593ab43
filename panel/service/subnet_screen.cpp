/*
 * Turns a click on its one button into a refresh request to the discovery service and leaves other
 * messages to the base window.
 */
#include "panel/service/subnet_screen.h"

#include "net/service.h"
#include "panel/gui_port.h"
#include "panel/kit/peg_fonts.h"

namespace {
constexpr WORD kDetectButton = 3103;
}  // namespace

P31_Subnet::P31_Subnet(SIGNED x, SIGNED y) : PegDecoratedWindow(PegRect(x, y, x + 127, y + 63), FF_NONE) {
    Add(new PegTitle(LookupString(454)), false);
    RemoveStatus(PSF_MOVEABLE | PSF_SIZEABLE);
    Add(new PegTextButton(PegRect(x - 1, y + 25, x + 80, y + 36), LookupString(455), kDetectButton, 0x8049,
                          &Terminal6pt),
        false);
}

int P31_Subnet::Message(const PegMessage& mesg) {
    switch (mesg.wType) {
    // Goes straight to PegWindow, past PegDecoratedWindow's own handler, and answers 0 whatever
    // that call returns.
    case PM_CURRENT:
        PegWindow::Message(mesg);
        return 0;
    case SignalType(kDetectButton, PSF_CLICKED):
        service_mgr.Message(ServiceMgr::ADDM, ServiceMgr::kOutsideKind, ServiceMgr::kAddmRefresh, 0);
        return 0;
    default:
        return PegDecoratedWindow::Message(mesg);
    }
}
