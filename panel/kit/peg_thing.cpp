/*
 * Keeps the tree of things and supplies their default drawing, clipping, focus queries and message
 * handling. A parent owns its children and deletes them with itself, while Remove hands a child
 * back to the caller. The head of a child list is in front: Add links there, painting runs from
 * the tail, and only the tree under the manager's first window counts as visible. Signals are
 * posted to the parent through the shared queue, and the parent's Message starts the scrolling
 * when one reports a received focus. The static pointers are shared by all things and may be null,
 * in which case drawing or posting is skipped.
 */
#include "panel/kit/peg_thing.h"

#include <cstdio>
#include <vector>

#include "panel/kit/peg_message_queue.h"
#include "panel/kit/peg_presentation.h"
#include "panel/kit/peg_screen.h"

PegScreen* PegThing::mpScreen = nullptr;
PegPresentationManager* PegThing::mpPresentation = nullptr;
PegMessageQueue* PegThing::mpMessageQueue = nullptr;

PegThing::PegThing(const PegRect& rect, WORD id, WORD style)
    : mReal(rect), mClient(rect), mClip(rect), mwId(id), mwStyle(style) {}

PegThing::PegThing(WORD id, WORD style) : PegThing(PegRect(), id, style) {}

PegThing::~PegThing() {
    while (mpFirst) {
        PegThing* child = mpFirst;
        // Unlinking moves mpFirst on and clears the child's parent, so the child's destructor does
        // not reach back into this list.
        Unlink(child);
        delete child;
    }
    // The manager must not be called for itself: its derived part is already gone when this base
    // destructor runs.
    if (mpPresentation && mpPresentation != this) mpPresentation->Forget(this);
    if (mpParent) mpParent->Unlink(this);
    // Messages hold raw target and source pointers, so those naming this thing must not outlive
    // it.
    if (mpMessageQueue) {
        mpMessageQueue->KillTimers(this);
        mpMessageQueue->Purge(this);
        mpMessageQueue->PurgeSource(this);
    }
}

void PegThing::Link(PegThing* child, bool at_head) {
    // Done before the list is examined: if child was the only one here, mpFirst is now null and
    // the head branch must run. Nothing checks for cycles, so child must not be an ancestor of
    // this thing.
    if (child->mpParent) child->mpParent->Unlink(child);
    child->mpParent = this;
    if (at_head || !mpFirst) {
        child->mpPrev = nullptr;
        child->mpNext = mpFirst;
        if (mpFirst) mpFirst->mpPrev = child;
        mpFirst = child;
        return;
    }
    PegThing* last = mpFirst;
    while (last->mpNext) last = last->mpNext;
    last->mpNext = child;
    child->mpPrev = last;
    child->mpNext = nullptr;
}

void PegThing::Unlink(PegThing* child) {
    // A thing with another parent, or none, is left untouched.
    if (child->mpParent != this) return;
    if (child->mpPrev) child->mpPrev->mpNext = child->mpNext;
    else mpFirst = child->mpNext;
    if (child->mpNext) child->mpNext->mpPrev = child->mpPrev;
    child->mpParent = child->mpNext = child->mpPrev = nullptr;
}

void PegThing::MoveChildAfter(PegThing* child, PegThing* sibling) {
    if (!IsChild(child) || !IsChild(sibling) || child == sibling) return;
    // Unlink clears the parent, which is why it is set again below. The sibling's links are read
    // only afterwards: in A B C, moving A after B first leaves B C, then gives B A C.
    Unlink(child);
    child->mpParent = this;
    child->mpPrev = sibling;
    child->mpNext = sibling->mpNext;
    if (sibling->mpNext) sibling->mpNext->mpPrev = child;
    sibling->mpNext = child;
}

void PegThing::MoveChildBefore(PegThing* child, PegThing* sibling) {
    if (!IsChild(child) || !IsChild(sibling) || child == sibling) return;
    Unlink(child);
    child->mpParent = this;
    child->mpNext = sibling;
    child->mpPrev = sibling->mpPrev;
    // Without a previous sibling the child becomes the new head, which also puts it in front.
    if (sibling->mpPrev) sibling->mpPrev->mpNext = child;
    else mpFirst = child;
    sibling->mpPrev = child;
}

bool PegThing::IsChild(const PegThing* child) const { return child && child->mpParent == this; }

void PegThing::Add(PegThing* child, bool draw) {
    if (!child || child == this) return;
    Link(child, true);
    // The new head lies over its siblings, so drawing it alone is enough.
    if (draw && child->Visible()) child->Draw();
}

void PegThing::AddToEnd(PegThing* child, bool draw) {
    if (!child || child == this) return;
    Link(child, false);
    // The child lies under its siblings, so the whole parent is redrawn to keep them on top.
    if (draw && Visible()) Draw();
}

PegThing* PegThing::Remove(PegThing* child, bool draw) {
    if (!IsChild(child)) return nullptr;
    // Must come before Unlink, since Forget climbs the parent links from the focused thing to find
    // this child.
    if (mpPresentation) mpPresentation->Forget(child);
    bool shown = draw && Visible();
    Unlink(child);
    if (shown) Draw();
    return child;
}

void PegThing::Resize(const PegRect& rect) {
    // Keeps each border as wide as it was: real 0 to 99 with client 2 to 97, resized to 10 to 59,
    // gives client 12 to 57. It needs the old mReal, so that is replaced last; children are not
    // moved.
    mClient.Set(mClient.wLeft - mReal.wLeft + rect.wLeft, mClient.wTop - mReal.wTop + rect.wTop,
                mClient.wRight - mReal.wRight + rect.wRight, mClient.wBottom - mReal.wBottom + rect.wBottom);
    mReal = rect;
}

void PegThing::ParentShift(int dx, int dy) {
    mReal.Shift(dx, dy);
    mClient.Shift(dx, dy);
    // Rectangles are in screen coordinates, so the whole subtree has to move along. Nothing is
    // redrawn here.
    for (PegThing* c = mpFirst; c; c = c->mpNext) c->ParentShift(dx, dy);
}

void PegThing::Invalidate() {
    if (mpScreen) mpScreen->Invalidate(mReal);
}

bool PegThing::CheckSendSignal(WORD code) {
    if (!(mwSignalMask & SIGMASK(code)) || !mpParent || !mpMessageQueue) return false;
    // Id 5 with code 1 gives type 128 + 80 + 1 = 209. The parent handles it from the queue, after
    // the current handler has returned.
    PegMessage m(SignalType(mwId, code), mpParent, static_cast<SIGNED>(mwId));
    m.pSource = this;
    mpMessageQueue->Push(&m);
    return true;
}

bool PegThing::HasFocus() const {
    if (!mpPresentation) return false;
    // Also true for every ancestor of the focused thing.
    for (PegThing* t = mpPresentation->GetInputThing(); t; t = t->mpParent)
        if (t == this) return true;
    return false;
}

// In a tree that is not attached to the manager this returns the root of that tree.
PegThing* PegThing::TopWindow() {
    PegThing* t = this;
    while (t->mpParent && t->mpParent != mpPresentation) t = t->mpParent;
    return t;
}

bool PegThing::Visible() const {
    if (this == mpPresentation) return true;
    if (!mpPresentation) return false;
    const PegThing* t = this;
    while (t->mpParent && t->mpParent != mpPresentation) t = t->mpParent;
    // Only membership of the front window counts; a control scrolled out of sight still passes,
    // and ClipRect is what comes out empty for it.
    return t->mpParent == mpPresentation && mpPresentation->First() == t;
}

PegRect PegThing::ClipRect() const {
    PegRect r = mReal;
    for (const PegThing* c = this; c->mpParent; c = c->mpParent) {
        const PegThing* p = c->mpParent;
        // The bit on the child decides: a nonclient child may use the parent's whole rectangle,
        // others only its client area. Every ancestor cuts further, so the result can be empty.
        r = r & ((c->mwStatus & PSF_NONCLIENT) ? p->mReal : p->mClient);
    }
    if (mpScreen) r = r & mpScreen->ScreenRect();
    return r;
}

void PegThing::DrawChildren() {
    // The head of the list is in front, so it is drawn last.
    PegThing* last = mpFirst;
    while (last && last->mpNext) last = last->mpNext;
    for (PegThing* c = last; c; c = c->mpPrev) c->Draw();
}

void PegThing::Draw() {
    if (!mpScreen || !Visible()) return;
    mpScreen->BeginDraw(this);
    DrawSelf();
    // Each child opens its own bracket inside this one, so the nesting count falls back only after
    // the last child.
    DrawChildren();
    mpScreen->EndDraw();
}

int PegThing::DefaultKeyHandler(const PegMessage& mesg) {
    if (mesg.iData == PK_TAB && mpPresentation) {
        bool back = mesg.Payload.lData[0] & KS_BACKTAB;
        // The front window hears of the move after the focus has moved.
        PegMessage notice(back ? PM_BACKTAB : PM_TAB);
        // The notice has no target, so DispatchMessage gives it to the window in front.
        if (mpMessageQueue) mpMessageQueue->Push(&notice);
        mpPresentation->MoveFocusInWindow(TopWindow(), back);
        return 0;
    }
    // An unused key climbs parent by parent until a handler takes it or the root returns 0.
    if (mpParent) return mpParent->Message(mesg);
    return 0;
}

int PegThing::Message(const PegMessage& mesg) {
    // FIRST_SIGNAL is a multiple of 16, so the low four bits are the signal code: 209 & 15 = 1.
    if (mesg.wType >= FIRST_SIGNAL && (mesg.wType & 15) == PSF_FOCUS_RECEIVED && mesg.pSource &&
        mpPresentation)
        mpPresentation->AutoScroll(this, mesg.pSource);
    switch (mesg.wType) {
        case PM_KEY:
            return DefaultKeyHandler(mesg);
        case PM_CURRENT:
            AddStatus(PSF_CURRENT);
            CheckSendSignal(PSF_FOCUS_RECEIVED);
            return 0;
        case PM_NONCURRENT:
            RemoveStatus(PSF_CURRENT);
            CheckSendSignal(PSF_FOCUS_LOST);
            return 0;
        default:
            return 0;
    }
}

namespace {
const char* type_name(uint8_t t) {
    switch (t) {
        case TYPE_TITLE: return "title";
        case TYPE_PROMPT: return "prompt";
        case TYPE_TEXTBUTTON: return "button";
        case TYPE_BMBUTTON: return "bitmap";
        case TYPE_RADIOBUTTON: return "radio";
        case TYPE_STRING: return "string";
        case TYPE_TEXTBOX: return "textbox";
        case TYPE_SPINBUTTON: return "spin";
        case TYPE_PROGRESSBAR: return "progress";
        case TYPE_GROUP: return "group";
        case TYPE_WINDOW: case TYPE_DECORATEDWIN: return "window";
        default: return "thing";
    }
}

void dump_into(PegThing* t, std::string& out, int depth) {
    PegRect clip = t->ClipRect();
    // Text in the same colour as its background counts as hidden. Windows are listed regardless,
    // and the children of a hidden thing are still visited.
    bool shown = !clip.IsEmpty() && t->GetColor(PCI_NTEXT) != t->GetColor(PCI_NORMAL);
    if (shown || t->IsWindow()) {
        char head[160];
        // The empty string padded to depth * 2 makes the indent. HasFocus is also true for
        // ancestors, hence the second comparison; it comes first because it returns false when
        // there is no manager.
        snprintf(head, sizeof head, "%*s%s id=%u rect=%d,%d,%d,%d focus=%d tab=%d text=\"", depth * 2, "",
                 type_name(t->Type()), t->Id(), t->mReal.wLeft, t->mReal.wTop, t->mReal.wRight, t->mReal.wBottom,
                 t->HasFocus() && t->Presentation()->GetInputThing() == t ? 1 : 0, t->IsTabStop() ? 1 : 0);
        out += head;
        std::string shown = t->ShownText();
        for (const char* p = shown.c_str(); *p; ++p) {
            // Unsigned, so that a byte such as 0xE9 passes the c > 126 test and prints as \xE9
            // where char is signed.
            unsigned char c = static_cast<unsigned char>(*p);
            if (c == '\r' || c == '\n') out += "\\n";
            else if (c == '"' || c == '\\') (out += '\\') += static_cast<char>(c);
            else if (c < 32 || c > 126) {
                char esc[8];
                snprintf(esc, sizeof esc, "\\x%02X", c);
                out += esc;
            } else out += static_cast<char>(c);
        }
        out += "\"\n";
    }
    std::vector<PegThing*> kids;
    for (PegThing* c = t->First(); c; c = c->Next()) kids.push_back(c);
    for (PegThing* c : kids) dump_into(c, out, depth + 1);
}
}  // namespace

std::string DumpControls(PegThing* window) {
    std::string out;
    if (window) dump_into(window, out, 0);
    return out;
}
