// The help screen (F4): one fixed text the up and down keys scroll.
#pragma once
#include "panel/kit/peg_controls.h"
#include "panel/kit/peg_window.h"

class P10_Help : public PegDecoratedWindow {
public:
    P10_Help(SIGNED x = 0, SIGNED y = 0);
    int Message(const PegMessage& mesg) override { return PegDecoratedWindow::Message(mesg); }
};
