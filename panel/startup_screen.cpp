/*
 * Shows the start-up window and moves its progress bar by one step on each timer tick. The timer
 * runs from PM_CURRENT to PM_NONCURRENT. Once a tick finds CurrentAccessLevel at 1 and
 * gbWindowsAdded still false, the bar is run up, second_ takes its place and AddAllWindows is
 * called.
 */
#include "panel/startup_screen.h"

#include "core/thread.h"
#include "panel/gui_port.h"
#include "panel/kit/peg_fonts.h"
#include "panel/kit/peg_message_queue.h"
#include "panel/panel_images.h"
#include "panel/window_registry.h"

namespace {
constexpr WORD kTimer = 1;
constexpr int kTimerTicks = 8;
// The bar is full after this many steps.
constexpr int kFullSteps = 120;
// Compared with the bar's percentage, not with the step count.
constexpr long kAlmostFull = 95;
}  // namespace

P18_StartUp::P18_StartUp(SIGNED x, SIGNED y) : PegWindow(PegRect(x, y, x + 127, y + 63), FF_THIN) {
    RemoveStatus(PSF_MOVEABLE | PSF_SIZEABLE);
    Add(new PegBitmapButton(PegRect(x + 7, y + 12, x + 120, y + 24), &gbLumiskBitmap, 0, 1), false);
    status_ = new PegPrompt(PegRect(x + 6, y + 38, x + 95, y + 45), LookupString(248), kStatusPrompt, 0x41,
                            &Terminal6pt);
    Add(status_, false);
    bar_ = new PegProgressBar(PegRect(x + 30, y + 49, x + 90, y + 61), 0x1102, 0, 100, 0);
    bar_->SetFont(&Terminal6pt);
    Add(bar_, false);
    second_ = new PegPrompt(PegRect(x + 36, y + 50, x + 105, y + 57), LookupString(259), kSecondPrompt, 0x41,
                            &Terminal6pt);
    Add(second_, false);
    // Stays allocated but off the window, since it overlaps the bar until the two are swapped.
    Remove(second_, false);
}

// The window deletes the controls that are still its children, so only a detached one is deleted
// here; deleting a child too would free it twice.
P18_StartUp::~P18_StartUp() {
    if (!IsChild(bar_)) delete bar_;
    if (!IsChild(second_)) delete second_;
}

void P18_StartUp::Step(int ticks) {
    ticks_ += ticks;
    // 60 steps give 50, and from 120 steps on the value is held at 100.
    long v = static_cast<long>(ticks_) * 100 / kFullSteps;
    bar_->Update(v > 100 ? 100 : v, IsChild(bar_));
}

int P18_StartUp::Message(const PegMessage& mesg) {
    switch (mesg.wType) {
    case PM_CURRENT:
        MessageQueue()->SetTimer(this, kTimer, kTimerTicks, kTimerTicks);
        return PegWindow::Message(mesg);
    case PM_NONCURRENT:
        MessageQueue()->KillTimer(this, kTimer);
        return PegWindow::Message(mesg);
    case PM_TIMER:
        if (CurrentAccessLevel.load() == 1 && !gbWindowsAdded) {
            // Start-up is complete: fill the bar quickly, then build the rest.
            while (bar_->Value() < kAlmostFull) {
                // Starting from 0 steps this takes 23 passes, as 115 * 100 / 120 is 95 in whole
                // numbers. It runs inside the message handler, which does not return until the
                // loop ends.
                Step(5);
                Sleep(100);
            }
            status_->DataSet(LookupString(281));
            Remove(bar_, false);
            Add(second_, false);
            Draw();
            Sleep(1000);
            AddAllWindows();
        }
        Step(1);
        return 0;
    default:
        return PegWindow::Message(mesg);
    }
}
