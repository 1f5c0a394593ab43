/*
 * Shows one text, string 58, in a box that fills the window below its title; all of it is set up
 * in the constructor.
 */
#include "panel/help_screen.h"

#include "panel/gui_port.h"
#include "panel/kit/peg_fonts.h"

P10_Help::P10_Help(SIGNED x, SIGNED y) : PegDecoratedWindow(PegRect(x, y, x + 127, y + 63), FF_NONE) {
    Add(new PegTitle(LookupString(57)), false);
    RemoveStatus(PSF_MOVEABLE | PSF_SIZEABLE);
    auto* text = new PegTextBox(PegRect(x, y + 11, x + 127, y + 63), 1000, 0x2402, LookupString(58), 1000);
    text->SetFont(&Terminal6pt);
    text->AddStatus(0x0240);
    Add(text, false);
}
