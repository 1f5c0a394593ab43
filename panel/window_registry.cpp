/*
 * Keeps the panel's screens in a table indexed by window number and moves the focus between them,
 * recording what was shown in a small history. A change of window first needs a filled slot, then
 * a high enough access level; a refusal notes the wanted window and pushes the login screen
 * instead. PegAppInitialize has to come first because it sets pGUI, through which windows are
 * added and focused. It then builds the remaining windows itself or, during a production test,
 * leaves that to the splash.
 */
#include "panel/window_registry.h"

#include <cstdio>

#include "core/globals.h"
#include "core/thread.h"
#include "panel/access_code_popup.h"
#include "panel/access_codes_screen.h"
#include "panel/alarms_screen.h"
#include "panel/gui_port.h"
#include "panel/help_screen.h"
#include "panel/home_screen.h"
#include "panel/indices_screen.h"
#include "panel/input_summary.h"
#include "panel/lcd.h"
#include "panel/login_screen.h"
#include "panel/main_menu.h"
#include "panel/output_summary.h"
#include "panel/panel_start.h"
#include "panel/service/calibration_menu.h"
#include "panel/service/communications_screen.h"
#include "panel/service/cond_cal_wizard.h"
#include "panel/service/dial_isp_screen.h"
#include "panel/service/four20_cal_wizard.h"
#include "panel/service/ph_orp_cal_wizard.h"
#include "panel/service/production_test.h"
#include "panel/service/subnet_screen.h"
#include "panel/service/system_info.h"
#include "panel/service/temp_cal_wizard.h"
#include "panel/service/upgrade_screens.h"
#include "panel/service/usb_copy_screen.h"
#include "panel/setup/alarm_relay_screen.h"
#include "panel/setup/biocide_timer_screen.h"
#include "panel/setup/cycles_feed_screen.h"
#include "panel/setup/flow_feed_screen.h"
#include "panel/setup/intermittent_screen.h"
#include "panel/setup/mass_balance_screen.h"
#include "panel/setup/onoff_setpoint_screen.h"
#include "panel/setup/relay_control_screen.h"
#include "panel/setup/setpoint_list_screen.h"
#include "panel/setup/spike_screen.h"
#include "panel/setup/time_prop_screen.h"
#include "panel/setup/timer_schedule_screen.h"
#include "panel/startup_screen.h"

PegPresentationManager* pGUI = nullptr;
PegThing* Win[kWindowSlots] = {};
int WindowStack[kWindowStackSize] = {};
int8_t WindowStackCurrent = 0;
// A reference, not a copy, so a store by another thread to PanelAccessLevel is what the next check
// here reads.
std::atomic<int>& CurrentAccessLevel = PanelAccessLevel;
int RequiredLevel = 0;
int DesiredWindow = 0;
uint8_t gbWindowsAdded = 0;
int PegRelay = 0;
int PegSensor = 0;

namespace {
constexpr int kLoginWindow = W_AUTHENTICATION;

// The range test comes first so that Win is not indexed outside its bounds. An empty slot fails
// too, which makes a change to a window not yet added do nothing.
bool valid(int w) { return w >= 0 && w < kWindowSlots && Win[w]; }

void show(int w) { pGUI->MoveFocusTree(Win[w]); }
}  // namespace

// Drops the pointers without deleting the screens, and leaves pGUI and the access level as they
// are. Clearing gbWindowsAdded is what lets AddAllWindows build again.
void ResetWindowRegistry() {
    for (PegThing*& w : Win) w = nullptr;
    for (int& e : WindowStack) e = 0;
    WindowStackCurrent = 0;
    RequiredLevel = DesiredWindow = 0;
    gbWindowsAdded = 0;
    PegRelay = PegSensor = 0;
}

void AddWindow(PegThing* screen, Windows_e w) {
    if (!screen || w < 0 || w >= kWindowSlots) return;
    pGUI->Add(screen);
    Win[w] = screen;
}

// A window without a case here falls to level 0 and opens for anyone, so a new guarded screen must
// be listed.
int WindowLevel(Windows_e w) {
    switch (w) {
        case W_RELAYS: case W_CALIBRATION: case W_COND_CAL: case W_TEMP_CAL: case W_PHORP_CAL: case W_420_CAL:
            return 4;
        case W_COMMUNICATIONS: case W_SETPOINTS:
            return 5;
        case W_ACCESS_CODES:
            return 3;
        // The output setup screens need their menu's level, so that a logout
        // cannot leave one of them reachable through the history.
        case W_MODE_ONOFF: case W_MODE_FLOW: case W_MODE_TIMEPROP: case W_MODE_ALARM: case W_TIMER_MODE:
        case W_TIMER_SCHEDULE: case W_MODE_INTERMITTENT: case W_MODE_MISC1: case W_MODE_SPIKE: case W_MODE_MB:
            return 5;
        // Upgrade from a stick, dial-up and the sub-network change the unit.
        case W_SW_UP_START: case W_DIAL_ISP: case W_SUBNET:
            return 5;
        case W_USB_DISK:
            return 3;
        case W_PRODUCTION:
            // The factory test itself runs before any login; the service view
            // of it switches relays.
            return gFlags.productionTest.load() ? 0 : 5;
        default:
            return 0;
    }
}

// Not a pure test: a refusal also changes the screen. At level 2, asking for W_SETPOINTS sets
// RequiredLevel to 5 and DesiredWindow to 22, pushes the login window and returns false, so
// callers must then leave the focus and history alone.
bool CheckAuthentication(Windows_e w) {
    int need = WindowLevel(w);
    if (need == 0) return true;
    RequiredLevel = need;
    if (CurrentAccessLevel.load() >= RequiredLevel) return true;
    DesiredWindow = w;
    // This calls back into CheckAuthentication, which ends there because the login window itself
    // needs level 0.
    ChangeWindowWithPushTo(static_cast<Windows_e>(kLoginWindow));
    return false;
}

// Overwrites the top history entry, so going back skips the window that was shown before this one.
void ChangeWindowTo(Windows_e w) {
    if (!valid(w) || !CheckAuthentication(w)) return;
    show(w);
    WindowStack[WindowStackCurrent] = w;
}

void ChangeWindowWithPushTo(Windows_e w) {
    if (!valid(w) || !CheckAuthentication(w)) return;
    // A window already on top is not pushed twice; otherwise one step back would seem to do
    // nothing.
    if (WindowStack[WindowStackCurrent] == w) {
        ChangeWindowTo(w);
        return;
    }
    show(w);
    // With the history full the index stays at 9 and the last entry is overwritten, so the oldest
    // entries survive.
    if (WindowStackCurrent < kWindowStackSize - 1) ++WindowStackCurrent;
    WindowStack[WindowStackCurrent] = w;
}

// Cuts the history down to slot 0 and this window, however deep it was, so a single step back
// reaches the window in slot 0.
void ChangeWindowTo_Fkey(Windows_e w) {
    if (!valid(w) || !CheckAuthentication(w)) return;
    show(w);
    WindowStackCurrent = 1;
    WindowStack[1] = w;
}

// At the bottom of the history there is nothing to pop, so slot 0 flips instead: W_MAIN becomes
// W_HOME, and anything else becomes W_MAIN.
void ChangeToPreviousWindow() {
    if (WindowStackCurrent > 0) --WindowStackCurrent;
    else WindowStack[0] = WindowStack[0] == W_MAIN ? W_HOME : W_MAIN;
    auto top = static_cast<Windows_e>(WindowStack[WindowStackCurrent]);
    // The level is checked again because it may have dropped since the window was shown. With
    // history 7, 22, 23 and level 2, the step back lands on 22, is refused, and the login window
    // takes the place of 23.
    if (valid(top) && CheckAuthentication(top)) show(top);
}

void Show(PegThing* thing) { thing->SetColor(PCI_NTEXT, BLACK); }
// Only the text colour changes; the thing stays in its window with its status bits, which is why
// HideAndUNTAB clears those as well.
void Hide(PegThing* thing) { thing->SetColor(PCI_NTEXT, WHITE); }
// The mask must match the one in RemoveFromTABsequence, or bits set here would stay behind.
void AddToTABsequence(PegThing* thing) { thing->AddStatus(0x0244); }
void RemoveFromTABsequence(PegThing* thing) { thing->RemoveStatus(0x0244); }
void ShowAndTAB(PegThing* thing) {
    Show(thing);
    AddToTABsequence(thing);
}
void HideAndUNTAB(PegThing* thing) {
    Hide(thing);
    RemoveFromTABsequence(thing);
}

// The first argument is the one that moves; the sibling stays put and supplies the parent. Without
// a parent nothing happens.
void InsertAfter(PegThing* thing, PegThing* sibling) {
    if (!pGUI || !thing || !sibling || !sibling->Parent()) return;
    sibling->Parent()->MoveChildAfter(thing, sibling);
}

void InsertBefore(PegThing* thing, PegThing* sibling) {
    if (!pGUI || !thing || !sibling || !sibling->Parent()) return;
    sibling->Parent()->MoveChildBefore(thing, sibling);
}

void AddAllWindows() {
    if (gbWindowsAdded) {
        printf("!!! Warning! Windows were already added!!!\n");
        return;
    }
    // Holds the calling thread, with no time limit, until the configuration pointer is set; the
    // screens are constructed only after that.
    while (!gData.acf) {
        printf("AddAllWindows() waiting for gData.pACF\n");
        Sleep(1000);
    }
    AddWindow(new P1_main(0, 0), W_MAIN);
    AddWindow(new P2_Input_Summary(0, 0), W_INPUT_SUMMARY);
    AddWindow(new P3_Output_Summary(0, 0), W_OUTPUT_SUMMARY);
    AddWindow(new P4_Relays(0, 0), W_RELAYS);
    AddWindow(new P5_Calibration(0, 0), W_CALIBRATION);
    AddWindow(new P6_Communications(0, 0), W_COMMUNICATIONS);
    AddWindow(new P7_Home(0, 0), W_HOME);
    // A zero in slot 0 would mean W_MAIN. It is set directly because after a production test the
    // index may already be above 0, and the change to W_HOME below writes only the current entry.
    WindowStack[0] = W_HOME;
    AddWindow(new P8_Alarms(0, 0), W_ALARMS);
    AddWindow(new P9_AccessCodes(0, 0), W_ACCESS_CODES);
    AddWindow(new P10_Help(0, 0), W_HELP);
    AddWindow(new P11_CondCal(0, 0), W_COND_CAL);
    AddWindow(new P12_TempCal(0, 0), W_TEMP_CAL);
    AddWindow(new P13_PhOrpCal(0, 0), W_PHORP_CAL);
    AddWindow(new P14_420Cal(0, 0), W_420_CAL);
    AddWindow(new P15_AccessCodePopUp(0, 0), W_ACCESS_POPUP);
    AddWindow(new P16_Dial_ISP(0, 0), W_DIAL_ISP);
    AddWindow(new P17_Authentication(0, 0), W_AUTHENTICATION);
    AddWindow(new P19_SystemInfo(0, 0), W_SYSTEM_INFO);
    AddWindow(new P21_SWUpgrade(0, 0), W_SW_UPGRADE);
    AddWindow(new P22_Setpoints(0, 0), W_SETPOINTS);
    AddWindow(new P23_OutputMode_OnOff(0, 0), W_MODE_ONOFF);
    AddWindow(new P24_OutputMode_Flow(0, 0), W_MODE_FLOW);
    AddWindow(new P25_OutputMode_Timeprop(0, 0), W_MODE_TIMEPROP);
    AddWindow(new P28_OutputMode_Alarm(0, 0), W_MODE_ALARM);
    AddWindow(new P29_TimerMode(0, 0), W_TIMER_MODE);
    AddWindow(new P30_TimerModeSchedule(0, 0), W_TIMER_SCHEDULE);
    AddWindow(new P31_Subnet(0, 0), W_SUBNET);
    AddWindow(new P32_OutputMode_Intermittent(0, 0), W_MODE_INTERMITTENT);
    AddWindow(new P33_OutputMode_Misc1(0, 0), W_MODE_MISC1);
    AddWindow(new P34_OutputMode_Spike(0, 0), W_MODE_SPIKE);
    AddWindow(new P35_Indices(0, 0), W_INDICES);
    AddWindow(new P40_SWUpStart(), W_SW_UP_START);
    AddWindow(new P41_USBdisk(0, 0), W_USB_DISK);
    AddWindow(new P43_OutputMode_MB(0, 0), W_MODE_MB);
    gbWindowsAdded = 1;
    ChangeWindowTo(W_HOME);
    OpenKeypad();
    // Level 2 still opens only the unguarded windows, since the lowest nonzero level in
    // WindowLevel is 3. It also ends the value 1 that PegAppInitialize waits for, so the store
    // belongs after that wait.
    CurrentAccessLevel.store(2);
    // Pushed rather than swapped in, so that going back from the popup returns to the home window.
    if (gFlags.panelKeyEntry.load() == 1) ChangeWindowWithPushTo(W_ACCESS_POPUP);
    LCDdriver.Release();
    pGUI->Draw();
}

void PegAppInitialize(PegPresentationManager* manager) {
    pGUI = manager ? manager : KplGUIPresentation();
    AddWindow(new P22_Production(0, 0), W_PRODUCTION);
    // The splash finishes start-up after a production test (it builds the
    // other windows once the level is back at 1).
    AddWindow(new P18_StartUp(0, 0), W_STARTUP);
    if (gFlags.productionTest.load() == 1) {
        // The test runs before any configuration exists: show it now and
        // leave building the rest to the splash.
        LCDdriver.Release();
        OpenKeypad();
        // Works without a login because the set flag brings this window's level to 0. At level 5
        // the change would be refused, and the login window has not been built yet.
        ChangeWindowWithPushTo(W_PRODUCTION);
        return;
    }
    while (CurrentAccessLevel.load() != 1) Sleep(1000);
    AddAllWindows();
}
