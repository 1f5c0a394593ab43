// Starting a software upgrade from the browser or from a USB stick: the
// system state word goes from 0 to 12 by one compare-and-set, so only one
// upgrade ever starts; the control scan then switches every output off and
// the engine's thread runs it to the reboot.
#pragma once
#include <cstdint>
#include <string>

struct REQ_INPUTS;

// The web start: true when this request started the upgrade.
bool StartWebUpgrade(REQ_INPUTS& in);
// Starts the USB check and upgrade thread; 0 started, 1 not.
int StartUSBUpgrade();
// Mounts the stick and looks for an upgrade file on it.
bool CheckLocalUpgradePossible();
// Threads.
void StartSwUpgrade(void*);
void StartUSBUpgradeThread(void*);
void StartUsbSwUpgrade(void*);
void UpdateLocalUpdateStatus(void*);
// One look of the USB status poller: the engine's status goes to the status
// page and the console only when it is not the one shown last (the engine
// stays on one text for the whole wait after the upgrade is declared).
void ShowLocalUpgradeStatus(const char* text, std::string& shown);

// How the upgrade code restarts the controller and starts its threads
// (tests record them instead).
extern void (*UpgradeRestart)(int16_t code);
extern int (*UpgradeStartThread)(void (*body)(void*), unsigned stack, void* arg);
// Seconds the USB thread waits after the unmount and after the mount.
extern int gUsbSettleSeconds;
