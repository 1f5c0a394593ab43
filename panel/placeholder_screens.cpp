/*
 * Builds simple screens from a name and a window number, and gives the production test its own key
 * handling. The shared constructor fits itself to the base window, and P22_Production adds a
 * prompt below and filters messages before its base sees them.
 */
#include "panel/placeholder_screens.h"

#include <cstdio>

#include "core/delete_file.h"
#include "core/globals.h"
#include "panel/gui_port.h"
#include "panel/kit/peg_message_queue.h"
#include "panel/window_registry.h"

template <class Base>
PlaceholderScreen<Base>::PlaceholderScreen(SIGNED x, SIGNED y, const char* name, int window)
    : Base(PegRect(x, y, x + 127, y + 63)) {
    this->RemoveStatus(PSF_MOVEABLE | PSF_SIZEABLE);
    int top = y + 2;
    if (this->Type() == TYPE_DECORATEDWIN) {
        this->Add(new PegTitle(name), false);
        top = this->mClient.wTop + 4;
    } else {
        this->Add(new PegPrompt(PegRect(x + 2, top, x + 125, top + 7), name, 0, TT_COPY | TJ_CENTER), false);
        top += 14;
    }
    char line[24];
    snprintf(line, sizeof line, "Window %d", window);
    // The text sits in a local buffer, so the prompt needs TT_COPY.
    this->Add(new PegPrompt(PegRect(x + 2, top, x + 125, top + 7), line, 0, TT_COPY | TJ_CENTER), false);
}

// The constructor's body is visible only here, so a screen on another base needs its own
// instantiation or it will not link.
template class PlaceholderScreen<PegWindow>;
template class PlaceholderScreen<PegDecoratedWindow>;

P22_Production::P22_Production(SIGNED x, SIGNED y)
    : PlaceholderScreen<PegDecoratedWindow>(x, y, "Production Test", 21) {
    Add(new PegPrompt(PegRect(x + 2, y + 40, x + 125, y + 47), "ENTER ends the test", 0, TJ_CENTER), false);
}

int P22_Production::Message(const PegMessage& mesg) {
    if (mesg.wType == PM_CURRENT) KeypadEnabled.store(1);
    // Below level 2 keys end here, whether or not ENTER acts, and do not reach the base window.
    if (mesg.wType == PM_KEY && CurrentAccessLevel.load() < 2) {
        if (mesg.iData == PK_CR && gFlags.productionTest.load()) {
            gFlags.productionTest.store(0);
            CurrentAccessLevel.store(0);
            delete_file("UNTESTED.TXT");
            ChangeWindowTo(W_STARTUP);
        }
        return 0;
    }
    return PegDecoratedWindow::Message(mesg);
}
