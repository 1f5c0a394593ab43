// Start of the software upgrade from a USB flash drive. The upgrade itself
// is not in this build yet: see usb_upgrade_pending.cpp.
#pragma once

// Starts the check of the drive and the upgrade in threads of their own and
// returns at once.
void StartUSBUpgrade();
