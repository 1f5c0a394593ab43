// Stand-in screens for the windows whose own screens are not built yet: each
// shows its name and the window number and handles show and hide the way the
// registry expects of a screen. A screen's own class replaces its line here.
#pragma once
#include "panel/kit/peg_controls.h"
#include "panel/kit/peg_window.h"

// Title and prompt of a stand-in; decorated windows carry the name in the
// title bar.
template <class Base>
class PlaceholderScreen : public Base {
public:
    PlaceholderScreen(SIGNED x, SIGNED y, const char* name, int window);
    int Message(const PegMessage& mesg) override { return Base::Message(mesg); }
};

#define PANEL_PLACEHOLDER(Class, Base, Name, Number)                                          \
    class Class : public PlaceholderScreen<Base> {                                            \
    public:                                                                                   \
        Class(SIGNED x = 0, SIGNED y = 0) : PlaceholderScreen<Base>(x, y, Name, Number) {}    \
    };

PANEL_PLACEHOLDER(P19_SystemInfo, PegDecoratedWindow, "System Info", 18)
PANEL_PLACEHOLDER(P21_SWUpgrade, PegWindow, "Software Upgrade", 20)
PANEL_PLACEHOLDER(P40_SWUpStart, PegDecoratedWindow, "Software Upgrade", 34)
PANEL_PLACEHOLDER(P41_USBdisk, PegDecoratedWindow, "Copy To USB Disk", 35)

// The production test screen: ENTER ends the test.
class P22_Production : public PlaceholderScreen<PegDecoratedWindow> {
public:
    P22_Production(SIGNED x = 0, SIGNED y = 0);
    int Message(const PegMessage& mesg) override;
};
