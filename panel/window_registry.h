// The panel's screens: the registry of windows by number, the history of
// shown windows, the access levels that guard some of them, the GUI-thread
// start-up, and the small helpers every screen uses.
#pragma once
#include <atomic>
#include <cstdint>

#include "panel/kit/peg_presentation.h"

enum Windows_e {
    W_MAIN = 0,
    W_INPUT_SUMMARY = 1,
    W_OUTPUT_SUMMARY = 2,
    W_RELAYS = 3,
    W_CALIBRATION = 4,
    W_COMMUNICATIONS = 5,
    W_ALARMS = 6,
    W_HOME = 7,
    W_ACCESS_CODES = 8,
    W_HELP = 9,
    W_COND_CAL = 10,
    W_TEMP_CAL = 11,
    W_PHORP_CAL = 12,
    W_420_CAL = 13,
    W_ACCESS_POPUP = 14,
    W_DIAL_ISP = 15,
    W_AUTHENTICATION = 16,
    W_STARTUP = 17,
    W_SYSTEM_INFO = 18,
    W_CONSOLE = 19,
    W_SW_UPGRADE = 20,
    W_PRODUCTION = 21,
    W_SETPOINTS = 22,
    W_MODE_ONOFF = 23,
    W_MODE_FLOW = 24,
    W_MODE_TIMEPROP = 25,
    W_MODE_ALARM = 26,
    W_TIMER_MODE = 27,
    W_TIMER_SCHEDULE = 28,
    W_SUBNET = 29,
    W_MODE_INTERMITTENT = 30,
    W_MODE_MISC1 = 31,
    W_MODE_SPIKE = 32,
    W_INDICES = 33,
    W_SW_UP_START = 34,
    W_USB_DISK = 35,
    W_MODE_MB = 37,
};

constexpr int kWindowSlots = 100;
constexpr int kWindowStackSize = 10;

extern PegPresentationManager* pGUI;
extern PegThing* Win[kWindowSlots];
extern int WindowStack[kWindowStackSize];
extern int8_t WindowStackCurrent;
// The panel's access level (0 .. 5); also read and written by other threads.
extern std::atomic<int>& CurrentAccessLevel;
extern int RequiredLevel;
extern int DesiredWindow;
extern uint8_t gbWindowsAdded;
extern int PegRelay;
extern int PegSensor;

void PegAppInitialize(PegPresentationManager* manager);
void AddAllWindows();
void AddWindow(PegThing* screen, Windows_e w);

void ChangeWindowTo(Windows_e w);
void ChangeWindowWithPushTo(Windows_e w);
void ChangeWindowTo_Fkey(Windows_e w);
void ChangeToPreviousWindow();
bool CheckAuthentication(Windows_e w);
// The level a window needs; 0 for none.
int WindowLevel(Windows_e w);

void Show(PegThing* thing);
void Hide(PegThing* thing);
void AddToTABsequence(PegThing* thing);
void RemoveFromTABsequence(PegThing* thing);
void ShowAndTAB(PegThing* thing);
void HideAndUNTAB(PegThing* thing);
void InsertAfter(PegThing* thing, PegThing* sibling);
void InsertBefore(PegThing* thing, PegThing* sibling);
void ShowSystemInfo();
void HideSystemInfo();

// The registry back to its start (tests build the panel more than once).
void ResetWindowRegistry();
