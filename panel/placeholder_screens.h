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

PANEL_PLACEHOLDER(P2_Input_Summary, PegDecoratedWindow, "Input Summary", 1)
PANEL_PLACEHOLDER(P12_TempCal, PegDecoratedWindow, "Temperature Cal", 11)
PANEL_PLACEHOLDER(P13_PhOrpCal, PegDecoratedWindow, "pH/ORP Cal", 12)
PANEL_PLACEHOLDER(P14_420Cal, PegDecoratedWindow, "4-20mA Cal", 13)
PANEL_PLACEHOLDER(P19_SystemInfo, PegDecoratedWindow, "System Info", 18)
PANEL_PLACEHOLDER(P21_SWUpgrade, PegWindow, "Software Upgrade", 20)
PANEL_PLACEHOLDER(P35_Indices, PegDecoratedWindow, "Indices", 33)
PANEL_PLACEHOLDER(P40_SWUpStart, PegDecoratedWindow, "Software Upgrade", 34)
PANEL_PLACEHOLDER(P41_USBdisk, PegDecoratedWindow, "Copy To USB Disk", 35)

// The start-up screen: builds the other windows once the access level is
// back at 1 after a production test.
class P18_StartUp : public PlaceholderScreen<PegWindow> {
public:
    P18_StartUp(SIGNED x = 0, SIGNED y = 0);
    int Message(const PegMessage& mesg) override;
};

// The production test screen: ENTER ends the test.
class P22_Production : public PlaceholderScreen<PegDecoratedWindow> {
public:
    P22_Production(SIGNED x = 0, SIGNED y = 0);
    int Message(const PegMessage& mesg) override;
};
