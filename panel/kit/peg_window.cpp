/*
 * Gives the panel's windows their outer rectangle, client area, fill and focus handling on top of
 * PegThing. mReal is the outer rectangle and InitClient derives mClient from it, so InitClient has
 * to run again after mReal changes, as Resize does. When a window becomes current, the focus is
 * settled before the drawing. The decorated window keeps a pointer to its title child and starts
 * the client area below it.
 */
#include "panel/kit/peg_window.h"

#include "panel/kit/peg_fonts.h"
#include "panel/kit/peg_presentation.h"
#include "panel/kit/peg_screen.h"

PegWindow::PegWindow(const PegRect& rect, WORD style) : PegThing(rect, 0, style) {
    muType = TYPE_WINDOW;
    mwStatus = PSF_MOVEABLE | PSF_SIZEABLE | PSF_ACCEPTS_FOCUS;
    InitClient();
}

void PegWindow::InitClient() {
    int b = BorderWidth();
    mClient.Set(mReal.wLeft + b, mReal.wTop + b, mReal.wRight - b, mReal.wBottom - b);
}

void PegWindow::Resize(const PegRect& rect) {
    // The offsets are the distance the top left corner moves, so they are taken before mReal is
    // overwritten: (0,0) to (5,3) gives 5 and 3, a change of size alone gives 0 and 0.
    int dx = rect.wLeft - mReal.wLeft, dy = rect.wTop - mReal.wTop;
    mReal = rect;
    InitClient();
    for (PegThing* c = mpFirst; c; c = c->Next()) c->ParentShift(dx, dy);
}

void PegWindow::DrawSelf() {
    PegRect clip = ClipRect();
    mpScreen->FillRect(mReal, clip, GetColor(PCI_NORMAL));
    if (mwStyle & FF_THIN) mpScreen->Rectangle(mReal, clip, BLACK);
}

void PegWindow::MoveClientObjects(int dx, int dy, bool redraw) {
    for (PegThing* c = mpFirst; c; c = c->Next())
        if (!(c->GetStatus() & PSF_NONCLIENT)) c->ParentShift(dx, dy);
    if (redraw) Draw();
}

int PegWindow::Message(const PegMessage& mesg) {
    switch (mesg.wType) {
        case PM_CURRENT:
            PegThing::Message(mesg);
            // A derived window may set the focus before it passes PM_CURRENT on, as the login
            // window does with its code field. That choice is kept; only a window without the
            // focus inside goes to its first stop.
            if (mpPresentation && !mpPresentation->FocusInside(this)) mpPresentation->FocusFirstStop(this);
            Draw();
            return 0;
        case PM_NONCURRENT:
            PegThing::Message(mesg);
            // The next show starts again at the first stop.
            if (mpPresentation && mpPresentation->FocusInside(this)) mpPresentation->SetFocus(nullptr);
            return 0;
        default:
            return PegThing::Message(mesg);
    }
}

PegTitle::PegTitle(const char* text, WORD id, WORD style) : PegThing(PegRect(), id, style), text_(text ? text : "") {
    muType = TYPE_TITLE;
    mwStatus = PSF_NONCLIENT;
    mpFont = &Terminal6pt;
    muColors[PCI_NORMAL] = BLACK;
    muColors[PCI_NTEXT] = WHITE;
}

PegRect PegTitle::TextRect() {
    if (text_.empty() || !mpFont) return PegRect();
    int w = FontTextWidth(mpFont, text_.c_str());
    // The added 1 rounds the upper gap up: a height of 11 and a font height of 8 give 2 rows above
    // the text and 1 below.
    int x = mReal.wLeft + (mReal.Width() - w) / 2, y = mReal.wTop + (mReal.Height() - mpFont->uHeight + 1) / 2;
    return PegRect(x, y, x + w - 1, y + mpFont->uHeight - 1) & mReal;
}

void PegTitle::DrawSelf() {
    PegRect clip = ClipRect();
    mpScreen->FillRect(mReal, clip, GetColor(PCI_NORMAL));
    int w = mpScreen->TextWidth(text_.c_str(), mpFont);
    PegPoint p;
    p.x = static_cast<SIGNED>(mReal.wLeft + (mReal.Width() - w) / 2);
    p.y = static_cast<SIGNED>(mReal.wTop + (mReal.Height() - mpFont->uHeight + 1) / 2);
    mpScreen->DrawText(p, text_.c_str(), PegColor(GetColor(PCI_NTEXT), GetColor(PCI_NORMAL), 0), mpFont, clip);
}

PegDecoratedWindow::PegDecoratedWindow(const PegRect& rect, WORD style) : PegWindow(rect, style) {
    muType = TYPE_DECORATEDWIN;
    InitClient();
}

void PegDecoratedWindow::InitClient() {
    PegWindow::InitClient();
    // Without a title (the production test) the whole window is client area.
    if (!title_) return;
    // With mReal.wTop at 0 the title ends at row 10 and the client area starts at row 11, with or
    // without a border.
    mClient.wTop = static_cast<SIGNED>(mReal.wTop + kTitleHeight);
    int b = BorderWidth();
    title_->mReal.Set(mReal.wLeft + b, mReal.wTop + b, mReal.wRight - b, mReal.wTop + kTitleHeight - 1);
    title_->mClient = title_->mReal;
}

void PegDecoratedWindow::Add(PegThing* child, bool draw) {
    if (child && child->Type() == TYPE_TITLE) {
        title_ = static_cast<PegTitle*>(child);
        child->AddStatus(PSF_NONCLIENT);
        // Done before the base Add, so a draw started there already finds the reduced client area.
        InitClient();
    }
    PegWindow::Add(child, draw);
}
