// Start-up entry points of the front panel.
#pragma once
#include <atomic>

#include "panel/lcd.h"

void pegmain();
void CompletePEGStartup();

// The panel's current access level; 0 until the start gate opens.
extern std::atomic<int> PanelAccessLevel;
