// The panel's own rules in the presentation manager: the keys no screen took,
// the inactivity log-out, and the port layer's notices.
#include "core/globals.h"
#include "panel/kit/peg_message_queue.h"
#include "panel/kit/peg_presentation.h"
#include "panel/window_registry.h"

namespace {
constexpr WORD kInactivityTimer = 3;
constexpr long kInactivityTicks = 4800;  // 480 s
}  // namespace

int PegPresentationManager::Message(const PegMessage& mesg) {
    switch (mesg.wType) {
        case PM_TIMER:
            if (mesg.iData == kInactivityTimer) {
                CurrentAccessLevel.store(2);
                // A logout forgets the history, so no guarded screen stays
                // reachable behind Home.
                WindowStackCurrent = 0;
                WindowStack[0] = W_HOME;
                ChangeWindowTo(W_HOME);
            }
            return 0;
        case PM_KEY:
            switch (mesg.iData) {
                case PK_ESC: {
                    int top = WindowStack[WindowStackCurrent];
                    if (top == W_MAIN) ChangeWindowTo(W_HOME);
                    else if (top == W_HOME) ChangeWindowTo(W_MAIN);
                    else ChangeToPreviousWindow();
                    return 0;
                }
                case PK_F1: ChangeWindowTo_Fkey(W_HOME); return 0;
                case PK_F2: ChangeWindowTo_Fkey(W_CALIBRATION); return 0;
                case PK_F3: ChangeWindowTo_Fkey(W_RELAYS); return 0;
                case PK_F4: ChangeWindowTo_Fkey(W_HELP); return 0;
                default: return 0;
            }
        case PM_KEYPRESSED:
            MessageQueue()->SetTimer(this, kInactivityTimer, kInactivityTicks, 0);
            return 0;
        case PM_SHOWSYSINFO:
            // The production test keeps its screen in front.
            if (!gFlags.productionTest.load()) ShowSystemInfo();
            return 0;
        case PM_SHOWUPGRADE:
            ChangeWindowTo(W_SW_UPGRADE);
            return 0;
        case PM_PREVWINDOW:
            if (!gFlags.productionTest.load()) ChangeToPreviousWindow();
            return 0;
        default:
            return PegThing::Message(mesg);
    }
}
