/*
 * Holds a button menu whose clicks become window changes, and a console that redraws its text box
 * from a timer. The console's timer runs between PM_CURRENT and PM_NONCURRENT, and its public mode
 * decides what a refresh adds or does. Set the mode before the window becomes current, since the
 * memory heading is written only at that moment.
 */
#include "panel/service/system_info.h"

#include <string>

#include "core/globals.h"
#include "panel/gui_port.h"
#include "panel/kit/peg_fonts.h"
#include "panel/kit/peg_message_queue.h"
#include "panel/window_registry.h"

namespace {
constexpr WORD kButtonStyle = 0x8049;
constexpr WORD kConsoleTimer = 1;
constexpr int kConsoleTicks = 40;
}  // namespace

P19_SystemInfo::P19_SystemInfo(SIGNED x, SIGNED y) : PegDecoratedWindow(PegRect(x, y, x + 127, y + 255), FF_NONE) {
    Add(new PegTitle(LookupString(282)), false);
    RemoveStatus(PSF_MOVEABLE | PSF_SIZEABLE);
    auto button = [&](int top, WORD text, WORD id) {
        auto* b = new PegTextButton(PegRect(x + 6, y + top, x + 80, y + top + 11), LookupString(text), id, kButtonStyle);
        b->SetFont(&Terminal6pt);
        Add(b, false);
        return b;
    };
    PegThing* io = button(34, 288, kIoSummary);
    button(44, 285, kHide);
    PegThing* mem = button(24, 284, kMemStats);
    button(14, 283, kShowTrace);
    // Add links each control at the head of the list, so the I/O button would end up behind Hide.
    // Moving it after the memory button makes the list run top to bottom: offsets 14, 24, 34, 44.
    InsertAfter(io, mem);
}

int P19_SystemInfo::Message(const PegMessage& mesg) {
    switch (mesg.wType) {
    case SignalType(kIoSummary, PSF_CLICKED):
        ChangeWindowWithPushTo(W_PRODUCTION);
        return 0;
    case SignalType(kHide, PSF_CLICKED):
        HideSystemInfo();
        ChangeToPreviousWindow();
        return 0;
    case SignalType(kShowTrace, PSF_CLICKED):
    case SignalType(kMemStats, PSF_CLICKED):
        return 0;
    default:
        return PegDecoratedWindow::Message(mesg);
    }
}

P20_Console::P20_Console(SIGNED x, SIGNED y) : PegWindow(PegRect(x, y, x + 127, y + 63), FF_NONE) {
    RemoveStatus(PSF_MOVEABLE | PSF_SIZEABLE);
    // TT_COPY makes the box keep its own text, so the temporary string may go away after this
    // statement.
    box_ = new PegTextBox(PegRect(x, y, x + 127, y + 63), kBox, FF_NONE | EF_WRAP | TT_COPY,
                          std::string(999, '.').c_str(), 1000);
    box_->SetFont(&Terminal5pt);
    box_->AddStatus(0x0240);
    Add(box_, false);
}

int P20_Console::Message(const PegMessage& mesg) {
    switch (mesg.wType) {
    case PM_CURRENT:
        // The same count is the first delay and the repeat interval.
        MessageQueue()->SetTimer(this, kConsoleTimer, kConsoleTicks, kConsoleTicks);
        PegWindow::Message(mesg);
        if (mode == kMemStatsMode) box_->Append("\nSysTot SysCont ApplicTot ApplicCont Total\n");
        UpdateLiveData();
        return 0;
    case PM_NONCURRENT:
        MessageQueue()->KillTimer(this, kConsoleTimer);
        return PegWindow::Message(mesg);
    case PM_TIMER:
        UpdateLiveData();
        return 0;
    case PM_KEY:
        // At level 0 or below keys go no further than this window. ESC leads to the start-up
        // window at exactly 0, not at a negative level.
        if (CurrentAccessLevel.load() <= 0) {
            if (mesg.iData == PK_ESC && CurrentAccessLevel.load() == 0) ChangeWindowTo(W_STARTUP);
            return 0;
        }
        return PegWindow::Message(mesg);
    default:
        return PegWindow::Message(mesg);
    }
}

void P20_Console::UpdateLiveData() {
    if (mode == kMemStatsMode) box_->Append("MemStats not implemented under Linux");
    if (mode == kStartUpConsole && gFlags.consoleEntry.load() == 1) {
        // Cleared before acting, so one request is handled once and not again at the next timer
        // tick.
        gFlags.consoleEntry.store(0);
        if (CurrentAccessLevel.load() == 1 && !gbWindowsAdded) AddAllWindows();
    }
    box_->Invalidate();
    box_->Draw();
}
