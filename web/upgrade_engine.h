// The upgrade engines as the upgrade threads and the status page use them:
// the network upgrade (SoftwareUpgrade) and the USB upgrade
// (LocalSoftwareUpgrade). Each Run builds its engine, runs StartUpgrade /
// StartUSBUpgrade and the script, then StopUpgrade, which reboots; it
// returns only when that reboot failed.
#pragma once
#include "core/String.h"

// How long a refused upgrade's reason stays up before that reboot.
constexpr unsigned long kUpgradeRefusalShowMs = 12000;

void RunSoftwareUpgrade();
void RunLocalSoftwareUpgrade();
// The running engine's Status text (and PercentDone for the network one);
// false when none runs.
bool SoftwareUpgradeStatus(String& text, int& percent);
bool LocalSoftwareUpgradeStatus(String& text);
// LocalSoftwareUpgrade::GetArchiveOffset: the offset after the archive
// marker of an upgrade file, 0 or less when it has none.
int UpgradeArchiveOffset(const char* path);
