// The status text of a running or attempted software upgrade, written by the
// upgrade threads and the USB helpers, shown by the web page and the panel.
#pragma once

constexpr int kUpgradeStatusRoom = 512;

// Whole-text copies under one lock: readers run on other threads.
void SetSoftwareUpgradeStatus(const char* text);
void GetSoftwareUpgradeStatus(char* out, int room);
