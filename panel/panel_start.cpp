/*
 * Hands start-up to KplGUIStart and opens the panel at access level 1.
 */
#include "panel/panel_start.h"

#include "panel/gui_port.h"

std::atomic<int> PanelAccessLevel{0};

void pegmain() { KplGUIStart(); }

void CompletePEGStartup() { PanelAccessLevel.store(1); }
