/*
 * Runs the top of the thing tree: it takes messages off the shared queue, finds a receiver for
 * each and tracks which thing has the input focus. The loops hand a popped message to
 * DispatchWithConsequences, which dispatches it and the messages it caused inside one held frame.
 * The head of the child list is the front window, and MoveFocusTree changes it by relinking.
 * SetFocus calls the handlers directly, while the signals they raise come back through the queue
 * and can end in AutoScroll. Forget must run before a thing is cut loose, or mpInputThing would
 * dangle.
 */
#include "panel/kit/peg_presentation.h"

#include <vector>

#include "panel/kit/peg_message_queue.h"
#include "panel/kit/peg_screen.h"
#include "panel/kit/peg_window.h"

unsigned char AutoScrollEnabled = 1;

namespace {
// Depth first from the head of each child list, so this order is the TAB order. A disabled thing
// is left out, but its children are still searched.
void collect_stops(PegThing* t, std::vector<PegThing*>& out) {
    for (PegThing* c = t->First(); c; c = c->Next()) {
        if (c->IsTabStop() && !(c->GetStatus() & PSF_DISABLED)) out.push_back(c);
        collect_stops(c, out);
    }
}
}  // namespace

PegPresentationManager::PegPresentationManager(const PegRect& rect) : PegThing(rect) {
    muType = TYPE_PRESENTATION;
}

PegPresentationManager::~PegPresentationManager() {
    // The windows go first, while this is still whole for their destructors.
    mpInputThing = nullptr;
    while (PegThing* w = First()) {
        Unlink(w);
        delete w;
    }
    // Things destroyed after this find null here and skip Forget.
    if (mpPresentation == this) mpPresentation = nullptr;
}

void PegPresentationManager::Draw() {
    if (!mpScreen) return;
    // Windows behind the front one are not drawn; the white fill is for an empty list.
    if (First()) {
        First()->Draw();
        return;
    }
    mpScreen->BeginDraw(this);
    mpScreen->FillRect(mReal, mpScreen->ScreenRect(), WHITE);
    mpScreen->EndDraw();
}

void PegPresentationManager::Execute() {
    for (;;) {
        PegMessage m;
        mpMessageQueue->Pop(&m);
        DispatchWithConsequences(m);
    }
}

// The limit is checked only between dispatches, and caused messages count too: with limit 1, a
// message that causes three more returns 4.
int PegPresentationManager::DispatchPending(int limit) {
    int n = 0;
    PegMessage m;
    while (n < limit && mpMessageQueue->TryPop(&m)) n += DispatchWithConsequences(m);
    return n;
}

int PegPresentationManager::DispatchWithConsequences(const PegMessage& first) {
    // A bound against a screen that keeps posting to itself.
    constexpr int kMostCaused = 200;
    // The screen holds its frame until the last consequence is drawn.
    if (mpScreen) mpScreen->HoldFrame();
    DispatchMessage(first);
    int n = 1;
    PegMessage m;
    // n starts at 1 for the first message, so at most 200 caused ones follow and the result never
    // exceeds 201.
    while (n <= kMostCaused && mpMessageQueue->TryPopCaused(&m)) {
        DispatchMessage(m);
        ++n;
    }
    if (mpScreen) mpScreen->ReleaseFrame();
    return n;
}

void PegPresentationManager::DispatchMessage(const PegMessage& mesg) {
    // The destructor lowers the depth again on every return path below.
    struct Handling {
        Handling() { ++PegHandlingDepth; }
        ~Handling() { --PegHandlingDepth; }
    } handling;
    // A target overrides the routing by type, even for keys.
    if (mesg.pTarget) {
        mesg.pTarget->Message(mesg);
        return;
    }
    switch (mesg.wType) {
        case PM_KEY: {
            PegThing* to = mpInputThing ? mpInputThing : First();
            (to ? to : this)->Message(mesg);
            return;
        }
        case PM_TAB:
        case PM_BACKTAB:
            if (First()) First()->Message(mesg);
            return;
        case PM_TIMER:
            return;
        default:
            Message(mesg);
    }
}

// True only for a thing below the window; if the window itself holds the focus the answer is
// false, which is why MoveFocusTree tests that case separately.
bool PegPresentationManager::FocusInside(PegThing* window) const {
    for (PegThing* t = mpInputThing; t; t = t->Parent())
        if (t == window) return mpInputThing != window;
    return false;
}

void PegPresentationManager::SetFocus(PegThing* thing) {
    if (thing == mpInputThing) return;
    PegThing* old = mpInputThing;
    // Set before either handler runs, so HasFocus already gives the new answer inside both of
    // them.
    mpInputThing = thing;
    if (old) old->Message(PegMessage(PM_NONCURRENT, old));
    if (thing) thing->Message(PegMessage(PM_CURRENT, thing));
}

void PegPresentationManager::FocusFirstStop(PegThing* window) {
    std::vector<PegThing*> stops;
    collect_stops(window, stops);
    SetFocus(stops.empty() ? nullptr : stops.front());
}

void PegPresentationManager::MoveFocusInWindow(PegThing* window, bool back) {
    std::vector<PegThing*> stops;
    collect_stops(window, stops);
    if (stops.empty()) return;
    int at = -1;
    for (size_t i = 0; i < stops.size(); ++i)
        if (stops[i] == mpInputThing) at = static_cast<int>(i);
    int n = static_cast<int>(stops.size());
    // With three stops, forward from 2 gives (2+1)%3 = 0 and back from 0 gives (0+2)%3 = 2. When
    // no stop has the focus, forward starts at 0 and back at 2.
    int next = at < 0 ? (back ? n - 1 : 0) : (back ? (at + n - 1) % n : (at + 1) % n);
    SetFocus(stops[static_cast<size_t>(next)]);
    window->Draw();
}

void PegPresentationManager::MoveFocusTree(PegThing* thing) {
    if (!thing) return;
    PegThing* top = thing->TopWindow();
    // A thing in a detached tree, or the manager itself, has no window here to bring forward.
    if (top->Parent() != this) return;
    // One frame for the whole change: the old window without its focus
    // mark must not reach the LCD on its own.
    if (mpScreen) mpScreen->HoldFrame();
    PegThing* old = First();
    // A window already current is not told again.
    if (old != top || !top->StatusIs(PSF_CURRENT)) {
        if (old && old != top && old->StatusIs(PSF_CURRENT)) {
            if (FocusInside(old) || mpInputThing == old) SetFocus(nullptr);
            old->Message(PegMessage(PM_NONCURRENT, old));
        }
        Link(top, true);
        top->Message(PegMessage(PM_CURRENT, top));
    }
    // Passing the window itself changes only which window is in front; no focus is set and nothing
    // is drawn at this step.
    if (thing != top && thing != mpInputThing) {
        SetFocus(thing);
        top->Draw();
    }
    if (mpScreen) mpScreen->ReleaseFrame();
}

void PegPresentationManager::AutoScroll(PegThing* parent, PegThing* control) {
    if (!AutoScrollEnabled || !parent || !control) return;
    PegThing* window = parent;
    int margin = 0;
    // A control in a group is scrolled by the window around the group, with 20 more pixels kept
    // free above it.
    if (parent->Type() == TYPE_GROUP && parent->Parent()) {
        window = parent->Parent();
        margin = 20;
    }
    auto* w = dynamic_cast<PegWindow*>(window);
    if (!w) return;
    int top = control->mReal.wTop, bottom = control->mReal.wBottom;
    int client_top = w->mClient.wTop;
    int visible_bottom = w->ClipRect().wBottom;
    int need = margin + control->TopScrollMargin();
    // Rounded away from zero to whole rows of the window's pitch.
    int step = w->ScrollStep() > 0 ? w->ScrollStep() : 1;
    // Meant for positive distances: with a step of 16, 20 pixels become 35/16*16 = 32, and 16 stay
    // 16.
    auto rows = [step](int px) { return (px + step - 1) / step * step; };
    if (top - need < client_top) w->MoveClientObjects(0, rows(client_top - top + need), true);
    if (bottom > visible_bottom)
        w->MoveClientObjects(0, -rows(bottom - visible_bottom + control->BottomScrollMargin()), true);
}

void PegPresentationManager::Forget(PegThing* thing) {
    // Searching upwards from the focus also catches the case where an ancestor of the focused
    // thing goes away. No PM_NONCURRENT is sent, as the thing may be halfway through its
    // destructor.
    for (PegThing* t = mpInputThing; t; t = t->Parent())
        if (t == thing) {
            mpInputThing = nullptr;
            return;
        }
}
