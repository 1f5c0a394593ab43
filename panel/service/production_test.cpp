/*
 * Shows the hardware test pages and ends the production test. With access level 0 or 1 there are
 * three pages, black, I/O summary and closing question, that Key steps through; from level 2 up
 * the summary is shown and any key leaves. A timer started on PM_CURRENT drives UpdateLiveData,
 * which draws the page named by page_, so a page change appears at the next tick. The page
 * functions share one set of controls and add or remove them as children of the window.
 */
#include "panel/service/production_test.h"

#include <unistd.h>

#include <cstdio>

#include "control/input_manager.h"
#include "control/sensor.h"
#include "control/temp.h"
#include "core/delete_file.h"
#include "core/globals.h"
#include "core/hw/adc.h"
#include "core/hw/commissioning.h"
#include "core/hw/hardware.h"
#include "core/live_data.h"
#include "panel/gui_port.h"
#include "panel/kit/peg_fonts.h"
#include "panel/kit/peg_message_queue.h"
#include "panel/window_registry.h"

namespace {
constexpr WORD kTimer = 1;
constexpr int kTicks = 8;
constexpr int kBoxChars = 1000;
// With the header on rows 0 to 5, nine lines of 6 fill rows 6 to 59 of the 64-row window.
constexpr int kRowPitch = 6;
const char kFinal[] = "Run As Quellmark?\r\rIf YES press ENTER.\r\rPress PREV to go back to the I/O Summary.";
const char kDeleteFailed[] = "\r\rUNTESTED.TXT cannot be deleted: the test is not ended.";

PegTextBox* Box(SIGNED x, SIGNED y, int l, int t, int r, int b, WORD id, const char* text, PegFont* font) {
    auto* box = new PegTextBox(PegRect(x + l, y + t, x + r, y + b), id, FF_NONE | TT_COPY, text, kBoxChars);
    box->SetFont(font);
    // The small font's blank top row left out: the header and nine rows fit.
    box->SetLinePitch(kRowPitch);
    return box;
}

// An unset mark still ends its line, so the marks below stay level with their names.
const char* Mark(bool on) { return on ? "x\r" : "\r"; }

// A raw converter count in millivolts, "OVR" for an overrange.
void Millivolts(float count, String& out) {
    if (count == kValueInvalid) {
        out += "OVR\r";
        return;
    }
    char buf[32];
    // 16384 counts stand for 1457 mV, so 4096 gives 364.25 and prints as 364.
    snprintf(buf, sizeof buf, "%.*f\r", 0, static_cast<double>(count) * 1457.0 / 16384.0);
    out += buf;
}
}  // namespace

P22_Production::P22_Production(SIGNED x, SIGNED y) : PegDecoratedWindow(PegRect(x, y, x + 127, y + 63), FF_NONE) {
    RemoveStatus(PSF_MOVEABLE | PSF_SIZEABLE);
    header_ = new PegPrompt(PegRect(x, y, x + 127, y + 5), "Device  Status Device Status mV", kHeader, TJ_LEFT,
                            &Terminal5pt);
    millivolts_ = Box(x, y, 106, 6, 135, 66, kMillivolts, nullptr, &Terminal5pt);
    sensorMarks_ = Box(x, y, 87, 6, 105, 66, kSensorMarks, nullptr, &Terminal5pt);
    boardMarks_ = Box(x, y, 45, 6, 54, 66, kBoardMarks, nullptr, &Terminal5pt);
    sensorNames_ = Box(x, y, 61, 6, 86, 66, kSensorNames,
                       "SensA\rTempA\rSensB\rTempB\rSensC\rTempC\rSensD\rTempD\rFLWSW", &Terminal5pt);
    boardNames_ = Box(x, y, 0, 6, 41, 66, kBoardNames,
                      "ETHERNET\rMODEM\r4-20 IN\rDIGITL IN\r4-20 1OUT\r4-20 2OUT\r4-20 3OUT\r4-20 4OUT", &Terminal5pt);
    finalText_ = new PegTextBox(PegRect(x, y, x + 127, y + 63), kFinalText, FF_NONE | EF_WRAP | TT_COPY, nullptr,
                                kBoxChars);
    finalText_->SetFont(&Terminal6pt);
    ShowSummaryControls(true);
}

// The window deletes its children; controls taken out at this moment have no parent and must be
// deleted here. Deleting an attached one as well would free it twice.
P22_Production::~P22_Production() {
    PegThing* all[] = {header_, millivolts_, sensorMarks_, boardMarks_, sensorNames_, boardNames_, finalText_};
    for (PegThing* t : all)
        if (!IsChild(t)) delete t;
}

void P22_Production::ShowSummaryControls(bool on) {
    PegThing* all[] = {header_, millivolts_, sensorMarks_, boardMarks_, sensorNames_, boardNames_};
    // The IsChild tests let a refresh call this again without adding or removing a control twice.
    for (PegThing* t : all) {
        if (on && !IsChild(t)) Add(t, false);
        if (!on && IsChild(t)) Remove(t, false);
    }
}

int P22_Production::Message(const PegMessage& mesg) {
    switch (mesg.wType) {
    case PM_CURRENT:
        MessageQueue()->SetTimer(this, kTimer, kTicks, kTicks);
        PegWindow::Message(mesg);
        if (CurrentAccessLevel.load() <= 1) {
            page_ = 0;
        } else {
            page_ = 1;
            // The service view reads the temperature circuits through the
            // 10k element; a channel on hold (being calibrated) keeps its own.
            CritLock hold(InputManager.objects);
            for (int ch = 0; ch < kSensorChannels; ++ch) {
                // The lock taken above covers both the tests and the uses of Temp and Sensor. A
                // hold on either object spares both settings; an empty channel counts as not held
                // and still gets its measure mode.
                bool held = (Temp[ch] && Temp[ch]->GetTempHold()) || (Sensor[ch] && Sensor[ch]->GetHold());
                if (Temp[ch] && !held) Temp[ch]->SetTCElement(k10kTherm);
                if (!held) HW.SetMeasureMode(0, ch);
            }
        }
        UpdateLiveData();
        OpenKeypad();
        return 0;
    case PM_NONCURRENT:
        if (CurrentAccessLevel.load() <= 1) KeypadEnabled.store(0);
        MessageQueue()->KillTimer(this, kTimer);
        PegWindow::Message(mesg);
        return 0;
    case PM_TIMER:
        UpdateLiveData();
        return 0;
    case PM_KEY:
        Key(mesg);
        return 0;
    default:
        return PegDecoratedWindow::Message(mesg);
    }
}

void P22_Production::Key(const PegMessage& mesg) {
    if (CurrentAccessLevel.load() >= 2) {
        ChangeToPreviousWindow();
        return;
    }
    // Tab and back-tab arrive as the same key, told apart by this flag; the page stops at 0 and 2
    // without wrapping.
    bool back = mesg.Payload.lData[0] & KS_BACKTAB;
    switch (mesg.iData) {
    case PK_TAB:
        if (back && page_ > 0) --page_;
        else if (!back && page_ < 2) ++page_;
        break;
    case PK_LNUP:
    case PK_LEFT: HW.OutputTest(1); break;
    case PK_LNDN:
    case PK_RIGHT: HW.OutputTest(0); break;
    case PK_CR:
        if (page_ == 2) EndTest();
        break;
    default: break;
    }
}

void P22_Production::EndTest() {
    if (!gFlags.productionTest.load()) return;
    // A test file left behind would be found again at the next start: the
    // test ends only once it is gone.
    if (!delete_file(kProductionTestFile) && access(kProductionTestFile, F_OK) == 0) {
        // Reached just when the file still exists: a failed delete of a file that is already gone
        // goes on to end the test.
        deleteFailed_ = true;
        ShowFinalWindow();
        Draw();
        return;
    }
    deleteFailed_ = false;
    // Flag and level are set before the window changes, so the startup window opens outside the
    // test.
    gFlags.productionTest.store(0);
    CurrentAccessLevel.store(0);
    ChangeWindowTo(W_STARTUP);
}

void P22_Production::UpdateLiveData() {
    switch (page_) {
    case 0: DrawWindowBlack(); break;
    case 1: ShowIOSummary(); break;
    case 2: ShowFinalWindow(); break;
    default: break;
    }
    Invalidate();
    Draw();
}

void P22_Production::DrawWindowBlack() {
    // With all children taken out, nothing covers the black background.
    ShowSummaryControls(false);
    if (IsChild(finalText_)) Remove(finalText_, false);
    SetColor(PCI_NORMAL, BLACK);
}

bool P22_Production::testIOAddr(int) { return false; }

void P22_Production::ShowIOSummary() {
    if (IsChild(finalText_)) Remove(finalText_, false);
    SetColor(PCI_NORMAL, WHITE);
    ShowSummaryControls(true);
    // The hardware is probed on one refresh in four; in between, HW.Flags() is read without a new
    // probe from here.
    if (summaryCalls_++ % 4 == 0) HW.CheckHardware();
    const uint32_t hw = HW.Flags();
    String boards;
    if (CurrentAccessLevel.load() >= 2) boards = HW.CheckEthernet() ? "y\r" : "\r";
    else boards = testIOAddr(0x300) || testIOAddr(0x320) ? "x\r" : "\r";
    // In the order of boardNames_ after its first line, ETHERNET; a changed order would put marks
    // beside the wrong names.
    const uint32_t flags[] = {kHwModem, kHw420In, kHwDigitalIn, kHw420Out1, kHw420Out2, kHw420Out3, kHw420Out4};
    for (uint32_t f : flags) boards += Mark(hw & f);
    // Nine lines to match sensorNames_: two for channel A, two for each of the three flags, one
    // for FLWSW.
    String sensors("N/A\rN/A\r");
    for (uint32_t f : {kHwSensor2, kHwSensor3, kHwSensor4}) sensors += (hw & f) ? "x\rx\r" : "\r\r";
    sensors += "TBD\r";
    String mv;
    // Signal 0 goes on the Sens line of a channel and signal 1 on its Temp line.
    for (int ch = 0; ch < kSensorChannels; ++ch)
        for (int signal = 0; signal < 2; ++signal) Millivolts(ADC.GetADCReading(ch, signal), mv);
    boardMarks_->DataSet(boards.c_str());
    sensorMarks_->DataSet(sensors.c_str());
    millivolts_->DataSet(mv.c_str());
}

void P22_Production::ShowFinalWindow() {
    ShowSummaryControls(false);
    SetColor(PCI_NORMAL, WHITE);
    String text(kFinal);
    // deleteFailed_ stays set until a later EndTest succeeds, so the notice survives the
    // refreshes.
    if (deleteFailed_) text += kDeleteFailed;
    finalText_->DataSet(text.c_str());
    if (!IsChild(finalText_)) Add(finalText_, false);
}
