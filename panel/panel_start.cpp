// The front panel's screens are not in the program yet: the LCD driver and
// the start gate are here so start-up and the input manager can use them.
#include "panel/panel_start.h"

#include "core/globals.h"
#include "core/trace.h"

CLCD LCDdriver;
std::atomic<int> PanelAccessLevel{0};

void CLCD::LCDInit() { Trace(3, "Initializing LCD"); }

void pegmain() { Trace(3, "front panel screens not available in this build"); }

void CompletePEGStartup() {
    if (gFlags.consoleEntry.load() == 1) Trace(3, "panel: console first");
    if (gFlags.productionTest.load() == 1) Trace(3, "panel: production test");
    PanelAccessLevel.store(1);
}
