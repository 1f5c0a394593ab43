/*
 * Implements the panel's text, button, edit, list and progress controls on top of PegThing.
 * Setting data only changes state; drawing happens in DrawSelf, within the rectangle ClipRect
 * gives. The single-line controls share PegTextThing, which places the glyphs, decides how much
 * background to paint and remembers in painted_ what it left marked, so that the next paint can
 * clear it. Keys arrive through Message, and user actions leave as signals through
 * CheckSendSignal. Edits in a PegString are provisional until ENTER: it keeps an undo copy from
 * the moment it gains the focus.
 */
#include "panel/kit/peg_controls.h"

#include <cstring>
#include <utility>

#include "panel/kit/peg_fonts.h"
#include "panel/kit/peg_message_queue.h"
#include "panel/kit/peg_presentation.h"
#include "panel/kit/peg_screen.h"

namespace {
constexpr WORD kBlinkTimer = 1;
constexpr int kBlinkTicks = 10;

PegRect text_rect(int left, int top, int width, PegFont* font) {
    // Without a font 8 rows are assumed. The right and bottom edges are inclusive, hence the - 1
    // in both.
    int h = font ? font->uHeight : 8;
    return PegRect(left, top, left + width - 1, top + h - 1);
}
}  // namespace

PegTextThing::PegTextThing(const PegRect& rect, const char* text, WORD id, WORD style)
    : PegThing(rect, id, style) {
    // The default font; derived constructors replace it when they are given one.
    mpFont = &Terminal6pt;
    // Without TT_COPY only the pointer is kept, so the caller's text must outlive the control or
    // be replaced by DataSet. A null text becomes an empty string of the control's own.
    if (text && !(style & TT_COPY)) text_ref_ = text;
    else text_ = text ? text : "";
    mwSignalMask = SIGMASK(PSF_FOCUS_RECEIVED);
}

void PegTextThing::DataSet(const char* text) {
    // The buffer the thing already shows stays shown as it is; any other
    // text is copied, so callers may pass temporaries.
    if (text && text == text_ref_) return;
    // Ends the link to the caller's buffer, so that the copy made next is what counts.
    text_ref_ = nullptr;
    text_ = text ? text : "";
}

PegRect PegTextThing::LineRect(const PegRect& r, const char* text, WORD align) {
    // The result is the rectangle of the glyphs alone, not of the control. For a right-aligned
    // text 20 columns wide in columns 15 to 45, x is 45 - 20 - 1 = 24 and the last column 43.
    int w = text && mpFont ? FontTextWidth(mpFont, text) : 0;
    int h = mpFont ? mpFont->uHeight : 8;
    int x;
    if (align & TJ_RIGHT) x = r.wRight - w - 1;  // clear of a label that starts at the edge
    else if (align & TJ_LEFT) x = r.wLeft + 1;
    else x = r.wLeft + (r.Width() - w) / 2;
    // A rectangle reaching past the screen's left edge keeps its text whole.
    PegRect visible = ClipRect();
    if (!visible.IsEmpty() && x < visible.wLeft) x = visible.wLeft;
    // A text too long for its rectangle ends at its last whole glyph.
    if (text && mpFont && x + w - 1 > r.wRight) w = FontTextWidth(mpFont, text, FontFittingChars(mpFont, text, r.wRight - x + 1));
    // A taller control centres the line: 12 rows with a font of 8 start it 2 rows down. A control
    // lower than the font starts it at its top edge.
    int y = r.Height() > h ? r.wTop + (r.Height() - h) / 2 : r.wTop;
    // With no text w is 0 and the right edge falls left of the left one. Callers recognise that
    // empty rectangle and draw no glyphs.
    return PegRect(x, y, x + w - 1, y + h - 1);
}

PegRect PegTextThing::LinePaint(const PegRect& line, WORD align) {
    // Gives the strip of background to fill before the glyphs are drawn; it has to cover what the
    // previous text left behind.
    PegRect p = line;
    if (line.IsEmpty()) p = painted_;  // no text: only what the last one left
    // A right-aligned text ends one column short of its rectangle, which a
    // neighbour's first glyph may share: paint only the text's clear column.
    else if (align & TJ_RIGHT) p.wRight = static_cast<SIGNED>(line.wRight + 1);
    else if (align & TJ_LEFT) p.wLeft = mReal.wLeft;
    // One column before the first glyph, so an inverted line has a margin.
    if (!line.IsEmpty() && p.wLeft > line.wLeft - 1) p.wLeft = static_cast<SIGNED>(line.wLeft - 1);
    // Widened sideways to the earlier mark. If the old text covered columns 10 to 60 and the new
    // one covers 40 to 59, the strip begins at 10 and the old glyphs go too.
    if (!painted_.IsEmpty() && !p.IsEmpty()) {
        if (painted_.wLeft < p.wLeft) p.wLeft = painted_.wLeft;
        if (painted_.wRight > p.wRight) p.wRight = painted_.wRight;
    }
    return p & mReal;
}

PegRect PegTextThing::TextRect() {
    const char* t = DataGet();
    if (!t || !*t) return PegRect();
    PegRect line = Line() & mReal;
    return WholeRows(line) ? line : PegRect();
}

bool PegTextThing::WholeRows(const PegRect& line) {
    // A line scrolled half under a title or off the LCD's edge reads as some
    // other text: it is shown whole or not at all.
    PegRect clip = ClipRect();
    // Only the top and bottom edges are compared. A line cut at the side is still drawn, and
    // clipped there.
    return !line.IsEmpty() && !clip.IsEmpty() && line.wTop >= clip.wTop && line.wBottom <= clip.wBottom;
}

PegRect PegTextThing::PaintRect() { return Framed() ? mReal : LinePaint(Line(), Align()); }

void PegTextThing::ParentShift(int dx, int dy) {
    PegThing::ParentShift(dx, dy);
    // painted_ is in the same coordinates as mReal, so it has to move along when the parent
    // scrolls; otherwise the next paint would clear the wrong columns.
    if (!painted_.IsEmpty()) painted_.Shift(dx, dy);
}

void PegTextThing::Resize(const PegRect& rect) {
    PegThing::Resize(rect);
    // The old mark belongs to the old rectangle and must not widen paints in the new one.
    painted_ = PegRect();
}

void PegTextThing::DrawLine(const PegRect& paint, const PegRect& line, const char* text, bool inverse) {
    if (!mpFont) return;
    PegRect clip = ClipRect();
    uint8_t bg = GetColor(PCI_NORMAL), ink = GetColor(PCI_NTEXT);
    if (inverse) std::swap(bg, ink);
    // The background is filled before the test for whole rows below, so an old text is cleared
    // even when the new one can't be shown.
    mpScreen->FillRect(paint, clip, bg);
    // What stays marked afterwards: an inverted paint, or the text with its
    // clear columns (the rest of the paint is background again), so one long
    // text does not leave every later one painting into its neighbours.
    bool shows = text && *text && !line.IsEmpty();
    painted_ = inverse || !shows ? (inverse ? paint : PegRect())
                                 : PegRect(line.wLeft - 1, line.wTop, line.wRight + 1, line.wBottom) & mReal;
    if (!text || !WholeRows(line)) return;
    PegPoint p;
    p.x = line.wLeft;
    p.y = line.wTop;
    // The last argument limits the text to the glyphs that fit whole between its start and the
    // control's right edge.
    mpScreen->DrawText(p, text, PegColor(ink, bg, 0), mpFont, clip & mReal,
                       FontFittingChars(mpFont, text, mReal.wRight - line.wLeft + 1));
}

void PegTextThing::DrawFocusMark(const PegRect& area) {
    // Inverts what is already on the screen, so it must come after the control's own drawing, and
    // only once: a second inversion would undo the first.
    if (HasFocus()) mpScreen->InvertRect(area, ClipRect());
}

PegPrompt::PegPrompt(const PegRect& rect, const char* text, WORD id, WORD style, PegFont* font)
    : PegTextThing(rect, text, id, style) {
    muType = TYPE_PROMPT;
    if (font) mpFont = font;
    // Prompts are skipped by the focus unless this style is given.
    if (style & PS_TABSTOP) AddStatus(PSF_TABBABLE | PSF_SELECTABLE);
}

// Sizes the rectangle from the text, with one spare column on either side.
PegPrompt::PegPrompt(int left, int top, const char* text, WORD id, WORD style, PegFont* font)
    : PegPrompt(text_rect(left, top, FontTextWidth(font ? font : &Terminal6pt, text) + 2, font ? font : &Terminal6pt),
                text, id, style, font) {}

PegPrompt::PegPrompt(int left, int top, int width, const char* text, WORD id, WORD style, PegFont* font)
    : PegPrompt(text_rect(left, top, width, font ? font : &Terminal6pt), text, id, style, font) {}

namespace {
// Inside a frame of one pixel.
PegRect inside(const PegRect& r) { return PegRect(r.wLeft + 1, r.wTop + 1, r.wRight - 1, r.wBottom - 1); }
}  // namespace

void PegTextThing::DrawTextLine() {
    PegRect line = Line();
    // The focus shows as the text inverted, so the glyphs stay whole.
    bool focus = HasFocus();
    if (Framed()) {
        PegRect clip = ClipRect();
        mpScreen->FillRect(mReal, clip, GetColor(PCI_NORMAL));
        mpScreen->Rectangle(mReal, clip, GetColor(PCI_NTEXT));
        // The frame branch has already filled the background, so without the focus there is no
        // strip to paint. With it, the inside of the frame is inverted and the frame itself stays.
        DrawLine(focus ? inside(mReal) : PegRect(), line, DataGet(), focus);
        // Must follow DrawLine, which sets the mark. A framed control refills its whole rectangle
        // on each draw and has nothing left over to clear.
        painted_ = PegRect();
        return;
    }
    // Without a frame only the line is painted: a taller rectangle would
    // cover the control below it.
    DrawLine(LinePaint(line, Align()), line, DataGet(), focus);
}

void PegPrompt::DrawSelf() { DrawTextLine(); }

PegButton::PegButton(const PegRect& rect, const char* text, WORD id, WORD style)
    : PegTextThing(rect, text, id, style) {
    mwSignalMask = static_cast<WORD>(SIGMASK(PSF_FOCUS_RECEIVED) | SIGMASK(PSF_CLICKED));
    if (style & AF_ENABLED) AddStatus(PSF_TABBABLE | PSF_SELECTABLE);
}

void PegButton::Disable() {
    AddStatus(PSF_DISABLED);
    // Also takes the button out of the TAB order, so that the focus passes over it; Enable puts
    // both flags back.
    RemoveStatus(PSF_TABBABLE | PSF_SELECTABLE);
}

void PegButton::Enable() {
    RemoveStatus(PSF_DISABLED);
    AddStatus(PSF_TABBABLE | PSF_SELECTABLE);
}

int PegButton::Message(const PegMessage& mesg) {
    // Only a button with BF_FULLBORDER turns ENTER into a click. If it is disabled the key is
    // still used up, but no signal goes out.
    if (mesg.wType == PM_KEY && mesg.iData == PK_CR && (mwStyle & BF_FULLBORDER)) {
        if (Enabled()) CheckSendSignal(PSF_CLICKED);
        return 0;
    }
    return PegTextThing::Message(mesg);
}

PegTextButton::PegTextButton(const PegRect& rect, const char* text, WORD id, WORD style, PegFont* font)
    : PegButton(rect, text, id, style) {
    muType = TYPE_TEXTBUTTON;
    if (font) mpFont = font;
}

PegTextButton::PegTextButton(int left, int top, const char* text, WORD id, WORD style, PegFont* font)
    : PegTextButton(PegRect(left, top, left + FontTextWidth(font ? font : &Terminal6pt, text) + 5, top + 11), text,
                    id, style, font) {}

void PegTextButton::DrawSelf() { DrawTextLine(); }

PegBitmapButton::PegBitmapButton(const PegRect& rect, PegBitmap* bitmap, WORD id, WORD style)
    : PegButton(rect, nullptr, id, style), bitmap_(bitmap) {
    muType = TYPE_BMBUTTON;
}

void PegBitmapButton::DrawSelf() {
    PegRect clip = ClipRect();
    mpScreen->FillRect(mReal, clip, GetColor(PCI_NORMAL));
    PegPoint p;
    p.x = mReal.wLeft;
    p.y = mReal.wTop;
    mpScreen->Bitmap(p, bitmap_, clip);
    DrawFocusMark(mReal);
}

// ---- edit field

PegString::PegString(const PegRect& rect, const char* text, WORD id, WORD style, int max_len)
    : PegTextThing(rect, nullptr, id, style | TT_COPY), max_len_(max_len) {
    muType = TYPE_STRING;
    text_ = text ? text : "";
    // A field without EF_EDIT takes no focus and sends no edit signal; it serves as a plain value
    // display.
    if (style & EF_EDIT) {
        AddStatus(PSF_TABBABLE | PSF_SELECTABLE);
        mwSignalMask = static_cast<WORD>(SIGMASK(PSF_FOCUS_RECEIVED) | SIGMASK(PSF_TEXT_EDITDONE));
    }
}

PegString::PegString(int left, int top, int width, const char* text, WORD id, WORD style, int max_len)
    : PegString(PegRect(left, top, left + width - 1, top + 9), text, id, style, max_len) {}

void PegString::DataSet(const char* text) {
    text_ = text ? text : "";
    // A negative max_len_ means no limit. The cursor is pulled back below because InsertKey uses
    // cursor_ - 1 as an index into the text.
    if (max_len_ >= 0 && static_cast<int>(text_.size()) > max_len_) text_.resize(static_cast<size_t>(max_len_));
    if (cursor_ > static_cast<int>(text_.size())) cursor_ = static_cast<int>(text_.size());
}

void PegString::FocusIn() {
    undo_ = text_;
    // cursor_ counts from 1: value k stands on character k - 1, and 0 stands before the first
    // character.
    cursor_ = text_.empty() ? 0 : 1;
    marked_ = changed_ = false;
    cursor_shown_ = true;
    editing_ = (mwStyle & EF_EDIT) != 0;
    if (editing_ && mpMessageQueue) mpMessageQueue->SetTimer(this, kBlinkTimer, kBlinkTicks, kBlinkTicks);
}

void PegString::FocusOut() {
    // changed_ is true from the first editing key until ENTER, so leaving the field in between
    // brings back the text it had at the focus or at the last ENTER.
    if (changed_) text_ = undo_;  // only ENTER keeps an edit
    changed_ = marked_ = false;
    editing_ = false;
    if (mpMessageQueue) mpMessageQueue->KillTimer(this, kBlinkTimer);
}

int PegString::Message(const PegMessage& mesg) {
    switch (mesg.wType) {
        case PM_CURRENT:
            // Runs before the base handler, so the editing state is already set when that one acts
            // on the focus change.
            FocusIn();
            return PegTextThing::Message(mesg);
        case PM_NONCURRENT:
            FocusOut();
            return PegTextThing::Message(mesg);
        case PM_TIMER:
            if (mesg.iData == kBlinkTimer) {
                cursor_shown_ = !cursor_shown_;
                Draw();
                return 0;
            }
            return PegTextThing::Message(mesg);
        case PM_KEY:
            break;
        default:
            return PegTextThing::Message(mesg);
    }
    if (!(mwStyle & EF_EDIT)) return DefaultKeyHandler(mesg);
    switch (mesg.iData) {
        case PK_CR:
            // The new text becomes the undo copy before the signal is sent, so a handler that
            // moves the focus away can't cause it to be rolled back. The marked state then shows
            // the field inverted.
            undo_ = text_;
            changed_ = false;
            marked_ = true;
            Draw();
            CheckSendSignal(PSF_TEXT_EDITDONE);
            return 0;
        case PK_ESC: {
            // Drops the edit and then goes on as a TAB key, so ESC both cancels and leaves the
            // field.
            text_ = undo_;
            changed_ = false;
            PegMessage tab(PM_KEY);
            tab.iData = PK_TAB;
            return DefaultKeyHandler(tab);
        }
        default:
            if (InsertKey(mesg.iData)) {
                Draw();
                return 0;
            }
            return DefaultKeyHandler(mesg);
    }
}

namespace {
// The order of the characters is the order in which the up and down keys step through them.
const char kPhoneSet[] = " 0123456789,-()#*";
const char kAddressSet[] = " 0123456789.";
const char kNumberSet[] = " 0123456789.-";
const std::string& text_set() {
    // Built once, on the first call.
    static const std::string set = [] {
        std::string s = " 0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        s += "~!@#$%^&*()_+-=`{}[]|\\;:\"'<>?,./";
        return s;
    }();
    return set;
}
}  // namespace

static std::string entry_set(int mode) {
    switch (mode) {
        case 1: return kPhoneSet;
        case 2: return kAddressSet;
        case 3: return kNumberSet;
        default: return text_set();
    }
}

char PegString::FindNextASCII(char c) {
    std::string set = entry_set(EntryMode);
    // A character outside the set, for instance a letter in a number field, steps to a space.
    size_t at = set.find(c);
    if (at == std::string::npos) return ' ';
    // Wraps at the end: in the number set of 13 characters '-' is at 12, and (12 + 1) % 13 leads
    // back to the space at 0.
    return set[(at + 1) % set.size()];
}

char PegString::FindPrevASCII(char c) {
    std::string set = entry_set(EntryMode);
    size_t at = set.find(c);
    if (at == std::string::npos) return ' ';
    // The size is added before 1 is subtracted because the index is unsigned. The space at 0 gives
    // (0 + 13 - 1) % 13 = 12, which is '-'.
    return set[(at + set.size() - 1) % set.size()];
}

bool PegString::InsertKey(short key) {
    // Returns true when the key was used. On false the caller hands it to the default handler,
    // which is how other keys get out of the field.
    int len = static_cast<int>(text_.size());
    if (marked_) {
        // After ENTER only left and right reopen the edit: left sets the cursor on the first
        // character, right on the last. Up, down and the rest go on to the default handler.
        if (key == PK_LEFT || key == PK_RIGHT) {
            marked_ = false;
            cursor_ = key == PK_LEFT ? (len ? 1 : 0) : len;
            changed_ = true;
            cursor_shown_ = true;
            return true;
        }
        return false;
    }
    switch (key) {
        case PK_LNUP:
        case PK_LNDN:
            // Before the first character, or in an empty field, there is nothing to step, yet the
            // key is still used up.
            if (len && cursor_ > 0) {
                char& c = text_[static_cast<size_t>(cursor_ - 1)];
                c = key == PK_LNUP ? FindNextASCII(c) : FindPrevASCII(c);
                // Hides the cursor so that the new character can be read; the blink timer brings
                // it back.
                cursor_shown_ = false;
            }
            changed_ = true;
            return true;
        case PK_LEFT:
            if (cursor_ > 0) --cursor_;
            cursor_shown_ = true;
            changed_ = true;
            return true;
        case PK_RIGHT:
            // The cursor stops at the last character, so these keys replace characters but don't
            // lengthen the text.
            if (cursor_ < len) ++cursor_;
            cursor_shown_ = true;
            changed_ = true;
            return true;
        default:
            return false;
    }
}

std::string PegString::ShownText() {
    std::string shown = text_;
    // While editing, the character at the cursor stays readable: "1234" with mask '*' and cursor 2
    // shows as "*2**".
    if (mask_)
        for (size_t i = 0; i < shown.size(); ++i)
            if (!(editing_ && static_cast<int>(i) == cursor_ - 1)) shown[i] = mask_;
    return shown;
}

PegRect PegString::Line() {
    const int b = Framed() ? 1 : 0;
    PegRect inner(mReal.wLeft + b, mReal.wTop + b, mReal.wRight - b, mReal.wBottom - b);
    // Measures the masked text, since that is what gets drawn, and aligns it left whatever the
    // style says.
    return LineRect(inner, ShownText().c_str(), TJ_LEFT);
}

PegRect PegString::TextRect() {
    std::string shown = ShownText();
    // A field of nothing but spaces counts as having no text.
    if (shown.find_first_not_of(' ') == std::string::npos) return PegRect();
    PegRect line = Line() & mReal;
    return WholeRows(line) ? line : PegRect();
}

void PegString::DrawSelf() {
    PegRect clip = ClipRect();
    bool inverse = marked_ && HasFocus();
    uint8_t fill = inverse ? GetColor(PCI_NTEXT) : GetColor(PCI_NORMAL);
    uint8_t ink = inverse ? GetColor(PCI_NORMAL) : GetColor(PCI_NTEXT);
    std::string shown = ShownText();
    PegRect line = Line();
    // A field without a frame (a read-only value) paints only its line, so
    // a neighbouring label its rectangle reaches stays whole.
    if (Framed()) {
        mpScreen->FillRect(mReal, clip, fill);
        mpScreen->Rectangle(mReal, clip, GetColor(PCI_NTEXT));
        PegPoint p;
        p.x = line.wLeft;
        p.y = line.wTop;
        if (WholeRows(line)) mpScreen->DrawText(p, shown.c_str(), PegColor(ink, fill, 0), mpFont, clip & inside(mReal));
    } else {
        DrawLine(LinePaint(line, TJ_LEFT), line, shown.c_str(), inverse);
    }
    // The cursor is left out while the field is marked, as the whole field is then inverted.
    if (editing_ && HasFocus() && cursor_shown_ && !marked_) {
        const int b = Framed() ? 1 : 0;
        PegRect inner(mReal.wLeft + b, mReal.wTop + b, mReal.wRight - b, mReal.wBottom - b);
        // The width of the first cursor_ characters less one puts the bar on the last column of
        // the current character, or one column before the text when cursor_ is 0.
        int x = line.wLeft + mpScreen->TextWidth(shown.c_str(), mpFont, cursor_) - 1;
        mpScreen->Line(x, inner.wTop, x, inner.wBottom, clip & inner, ink);
    }
}

// ---- text box

PegTextBox::PegTextBox(const PegRect& rect, WORD id, WORD style, const char* text, int max_chars)
    : PegTextThing(rect, nullptr, id, style | TT_COPY), max_chars_(max_chars) {
    muType = TYPE_TEXTBOX;
    // Called after max_chars_ is set, so the first text is shortened by the same rule as later
    // ones.
    DataSet(text);
}

void PegTextBox::DataSet(const char* text) {
    text_ = text ? text : "";
    // Here the beginning is kept and the end cut off; Append does the opposite. A limit of 0 or
    // less means none.
    if (max_chars_ > 0 && static_cast<int>(text_.size()) > max_chars_) text_.resize(static_cast<size_t>(max_chars_));
    top_line_ = 0;
}

void PegTextBox::Append(const char* text, bool draw) {
    text_ += text ? text : "";
    if (max_chars_ > 0 && static_cast<int>(text_.size()) > max_chars_)
        text_.erase(0, text_.size() - static_cast<size_t>(max_chars_));
    // Counted after the oldest characters were dropped, so the view ends on the last line that
    // remains. With a limit of 100, adding 10 characters to 95 drops the first 5.
    int lines = GetLineCount(), vis = VisibleLines();
    top_line_ = lines > vis ? lines - vis : 0;
    if (draw) Draw();
}

std::vector<std::string> PegTextBox::Lines() {
    std::vector<std::string> out;
    // Takes off the frame, if there is one, and a blank column on either side of the text.
    int avail = mReal.Width() - ((mwStyle & FF_THIN) ? 2 : 0) - 2;
    const std::string& t = text_;
    size_t start = 0, i = 0, brk = std::string::npos;
    auto width = [&](size_t from, size_t to) { return FontTextWidth(mpFont, t.c_str() + from, static_cast<int>(to - from)); };
    while (i < t.size()) {
        char c = t[i];
        if (c == '\r' || c == '\n') {
            out.push_back(t.substr(start, i - start));
            // A "\r\n" pair ends one line, not two.
            if (c == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
            start = ++i;
            brk = std::string::npos;
            continue;
        }
        // The i > start condition gives every line at least one character. Without it a box
        // narrower than a glyph would loop here for ever.
        if ((mwStyle & EF_WRAP) && width(start, i + 1) > avail && i > start) {
            // Cuts after the last space, comma or hyphen, or within the word if there was none.
            // With room for 4 equal glyphs "ab cde" overflows at 'd', is cut at 3 and gives "ab"
            // and "cde".
            size_t cut = (brk != std::string::npos && brk > start) ? brk : i;
            std::string line = t.substr(start, cut - start);
            while (!line.empty() && line.back() == ' ') line.pop_back();
            out.push_back(line);
            start = cut;
            while (start < t.size() && t[start] == ' ') ++start;
            // Scanning restarts at the new line's first character, because widths are measured
            // from start.
            i = start;
            brk = std::string::npos;
            continue;
        }
        // Points past the character, so a comma or hyphen stays at the end of the upper line.
        if (c == ' ' || c == ',' || c == '-') brk = i + 1;
        ++i;
    }
    // A text ending in a line break adds no empty line after it.
    if (start < t.size()) out.push_back(t.substr(start));
    return out;
}

PegRect PegTextBox::TextRect() {
    // What fits in the box; the rest is reached by scrolling.
    std::vector<std::string> lines = Lines();
    int b = Framed() ? 1 : 0, h = LinePitch();
    int shown = 0, widest = 0;
    for (size_t i = static_cast<size_t>(top_line_); i < lines.size() && shown < VisibleLines(); ++i, ++shown) {
        int w = FontTextWidth(mpFont, lines[i].c_str());
        if (w > widest) widest = w;
    }
    // Also covers a view in which every shown line is empty.
    if (!widest) return PegRect();
    int left = mReal.wLeft + b + 1;
    return PegRect(left, mReal.wTop + b, left + widest - 1, mReal.wTop + b + shown * h - 1);
}

int PegTextBox::GetLineCount() { return static_cast<int>(Lines().size()); }

int PegTextBox::LinePitch() const {
    int h = mpFont ? mpFont->uHeight : 8;
    // A pitch is used only if it is above 0 and smaller than the font's height; DrawSelf then cuts
    // the extra rows off the top of the glyphs.
    return pitch_ > 0 && pitch_ < h ? pitch_ : h;
}

int PegTextBox::VisibleLines() {
    int h = mReal.Height() - ((mwStyle & FF_THIN) ? 2 : 0);
    return mpFont && mpFont->uHeight ? h / LinePitch() : 0;
}

void PegTextBox::SetTopLine(int line) {
    int most = GetLineCount() - VisibleLines();
    // When all lines fit, most is 0 or negative, so the lower limit has to be applied last.
    if (line > most) line = most;
    top_line_ = line < 0 ? 0 : line;
}

int PegTextBox::Message(const PegMessage& mesg) {
    if (mesg.wType == PM_KEY && (mesg.iData == PK_LNUP || mesg.iData == PK_LNDN)) {
        // The key is used up even at the first or last line, so up and down don't move the focus
        // out of the box.
        SetTopLine(top_line_ + (mesg.iData == PK_LNUP ? -1 : 1));
        Draw();
        return 0;
    }
    return PegTextThing::Message(mesg);
}

void PegTextBox::DrawSelf() {
    PegRect clip = ClipRect();
    mpScreen->FillRect(mReal, clip, GetColor(PCI_NORMAL));
    int b = (mwStyle & FF_THIN) ? 1 : 0;
    if (b) mpScreen->Rectangle(mReal, clip, GetColor(PCI_NTEXT));
    PegRect inner(mReal.wLeft + b, mReal.wTop + b, mReal.wRight - b, mReal.wBottom - b);
    std::vector<std::string> lines = Lines();
    int y = inner.wTop, pitch = LinePitch(), skip = mpFont->uHeight - pitch;
    // Whole lines only: the top of a line cut off reads as some other text.
    for (size_t i = static_cast<size_t>(top_line_); i < lines.size() && y + pitch - 1 <= inner.wBottom; ++i) {
        PegRect row(inner.wLeft, y, inner.wRight, y + pitch - 1);
        PegPoint p;
        p.x = static_cast<SIGNED>(inner.wLeft + 1);
        // With a font of 8 rows and a pitch of 7 the glyphs start one row above their row, and the
        // clip to row removes that top row, so the line above stays intact.
        p.y = static_cast<SIGNED>(y - skip);
        if (WholeRows(row))
            mpScreen->DrawText(p, lines[i].c_str(), PegColor(GetColor(PCI_NTEXT), GetColor(PCI_NORMAL), 0), mpFont,
                               clip & row);
        // A row hidden by the clip still takes its space, so the others keep their places while
        // scrolling.
        y += pitch;
    }
}

// ---- groups, radio and spin buttons, progress bar

PegGroup::PegGroup(const PegRect& rect, const char* text, WORD style) : PegTextThing(rect, text, 0, style | TT_COPY) {
    muType = TYPE_GROUP;
    // A group is only a frame with a caption and sends no signals.
    mwSignalMask = 0;
}

void PegGroup::DrawSelf() {
    PegRect clip = ClipRect();
    mpScreen->FillRect(mReal, clip, GetColor(PCI_NORMAL));
    if (mwStyle & FF_THIN) mpScreen->Rectangle(mReal, clip, GetColor(PCI_NTEXT));
    PegPoint p;
    p.x = static_cast<SIGNED>(mReal.wLeft + 3);
    // The caption lies on the frame's top line. It is drawn after the frame and with CF_FILL, so
    // that its background covers the line behind the letters.
    p.y = mReal.wTop;
    if (DataGet() && *DataGet())
        mpScreen->DrawText(p, DataGet(), PegColor(GetColor(PCI_NTEXT), GetColor(PCI_NORMAL), CF_FILL), mpFont, clip);
}

PegRadioButton::PegRadioButton(const PegRect& rect, const char* text, WORD id, WORD style)
    : PegButton(rect, text, id, style) {
    muType = TYPE_RADIOBUTTON;
    mwSignalMask = static_cast<WORD>(SIGMASK(PSF_FOCUS_RECEIVED) | SIGMASK(PSF_DOT_ON) | SIGMASK(PSF_DOT_OFF));
}

PegRadioButton::PegRadioButton(int left, int top, const char* text, WORD id, WORD style)
    : PegRadioButton(PegRect(left, top, left + 9 + FontTextWidth(&Terminal6pt, text), top + 7), text, id, style) {}

void PegRadioButton::SetSelected(bool on) {
    // Returning here keeps a repeated call from sending signals or redrawing.
    if (on == selected_) return;
    selected_ = on;
    if (on) {
        // Only one button of a parent is selected.
        for (PegThing* s = mpParent ? mpParent->First() : nullptr; s; s = s->Next()) {
            auto* r = dynamic_cast<PegRadioButton*>(s);
            if (r && r != this && r->selected_) {
                r->selected_ = false;
                // The button that was on reports off before the new one reports on, so a handler
                // sees the two signals in that order.
                r->CheckSendSignal(PSF_DOT_OFF);
                r->Draw();
            }
        }
    }
    CheckSendSignal(on ? PSF_DOT_ON : PSF_DOT_OFF);
    Draw();
}

PegRect PegRadioButton::TextRect() {
    const char* t = DataGet();
    if (!t || !*t || !mpFont) return PegRect();
    int y = mReal.Height() > mpFont->uHeight ? mReal.wTop + (mReal.Height() - mpFont->uHeight) / 2 : mReal.wTop;
    // The first 9 columns belong to the box; DrawSelf uses the same offset, and the two must stay
    // equal for the focus mark to fit the text.
    int x = mReal.wLeft + 9;
    PegRect r = PegRect(x, y, x + FontTextWidth(mpFont, t) - 1, y + mpFont->uHeight - 1) & mReal;
    return WholeRows(r) ? r : PegRect();
}

int PegRadioButton::Message(const PegMessage& mesg) {
    if (mesg.wType == PM_KEY && mesg.iData == PK_CR) {
        // ENTER can select but not clear: on the selected button the key is used up without
        // effect.
        if (Enabled() && !selected_) SetSelected(true);
        return 0;
    }
    return PegButton::Message(mesg);
}

void PegRadioButton::DrawSelf() {
    PegRect clip = ClipRect();
    mpScreen->FillRect(mReal, clip, GetColor(PCI_NORMAL));
    uint8_t ink = GetColor(PCI_NTEXT);
    int cy = mReal.wTop + (mReal.Height() - 7) / 2;
    PegRect box(mReal.wLeft + 1, cy, mReal.wLeft + 7, cy + 6);
    mpScreen->Rectangle(box, clip, ink);
    // Leaves two pixels free on all sides of the 7 by 7 box, which gives a dot of 3 by 3.
    if (selected_) mpScreen->FillRect(PegRect(box.wLeft + 2, box.wTop + 2, box.wRight - 2, box.wBottom - 2), clip, ink);
    PegPoint p;
    p.x = static_cast<SIGNED>(mReal.wLeft + 9);
    p.y = static_cast<SIGNED>(mReal.Height() > mpFont->uHeight ? mReal.wTop + (mReal.Height() - mpFont->uHeight) / 2 : mReal.wTop);
    if (!TextRect().IsEmpty()) mpScreen->DrawText(p, DataGet(), PegColor(ink, GetColor(PCI_NORMAL), 0), mpFont, clip);
    // The text inverted with a column either side; the box keeps its dot.
    PegRect text = TextRect();
    // Without a visible text the box itself carries the focus mark.
    if (text.IsEmpty()) text = box;
    DrawFocusMark(PegRect(text.wLeft - 1, text.wTop, text.wRight + 1, text.wBottom) & mReal);
}

PegSpinButton::PegSpinButton(const PegRect& rect, WORD id, WORD style) : PegButton(rect, nullptr, id, style) {
    muType = TYPE_SPINBUTTON;
    mwSignalMask = static_cast<WORD>(SIGMASK(PSF_FOCUS_RECEIVED) | SIGMASK(PSF_FOCUS_LOST) | SIGMASK(PSF_CLICKED) |
                                     SIGMASK(PSF_SPIN_DOWN));
}

int PegSpinButton::Message(const PegMessage& mesg) {
    if (mesg.wType == PM_KEY && (mesg.iData == PK_LNUP || mesg.iData == PK_LNDN)) {
        // Up is reported as a click and down as PSF_SPIN_DOWN; the button holds no value, so the
        // receiver does the counting.
        CheckSendSignal(mesg.iData == PK_LNUP ? PSF_CLICKED : PSF_SPIN_DOWN);
        return 0;
    }
    // Kept from PegButton, which with BF_FULLBORDER would turn ENTER into a click, the same signal
    // as the up key.
    if (mesg.wType == PM_KEY && mesg.iData == PK_CR) return DefaultKeyHandler(mesg);
    return PegButton::Message(mesg);
}

void PegSpinButton::DrawSelf() {
    PegRect clip = ClipRect();
    mpScreen->FillRect(mReal, clip, GetColor(PCI_NORMAL));
    mpScreen->Rectangle(mReal, clip, GetColor(PCI_NTEXT));
    int cx = (mReal.wLeft + mReal.wRight) / 2, mid = (mReal.wTop + mReal.wBottom) / 2;
    // Draws two arrowheads of three lines, 1, 3 and 5 pixels wide, the upper from its tip down and
    // the lower from its tip up.
    for (int k = 0; k < 3; ++k) {
        mpScreen->Line(cx - k, mReal.wTop + 2 + k, cx + k, mReal.wTop + 2 + k, clip, GetColor(PCI_NTEXT));
        mpScreen->Line(cx - k, mReal.wBottom - 2 - k, cx + k, mReal.wBottom - 2 - k, clip, GetColor(PCI_NTEXT));
    }
    (void)mid;
    DrawFocusMark(inside(mReal));
}

// A max not above min is raised to min + 1, so the division in DrawSelf can't be by zero.
PegProgressBar::PegProgressBar(const PegRect& rect, WORD style, long min, long max, long value)
    : PegThing(rect, 0, style), min_(min), max_(max > min ? max : min + 1), value_(value) {
    muType = TYPE_PROGRESSBAR;
}

void PegProgressBar::Update(long value, bool draw) {
    // Kept within the limits so that the bar can't be drawn past its frame.
    value_ = value < min_ ? min_ : (value > max_ ? max_ : value);
    if (draw) Draw();
}

void PegProgressBar::DrawSelf() {
    PegRect clip = ClipRect();
    mpScreen->FillRect(mReal, clip, GetColor(PCI_NORMAL));
    mpScreen->Rectangle(mReal, clip, GetColor(PCI_NTEXT));
    // Leaves out the frame and a gap of one pixel at either end.
    int inner = mReal.Width() - 4;
    // Multiplies before dividing to keep the fraction until the end: with inner 50 and 25 on a
    // scale of 0 to 100, 1250 / 100 gives 12 columns.
    int fill = static_cast<int>(inner * (value_ - min_) / (max_ - min_));
    if (fill > 0)
        mpScreen->FillRect(PegRect(mReal.wLeft + 2, mReal.wTop + 2, mReal.wLeft + 1 + fill, mReal.wBottom - 2), clip,
                           GetColor(PCI_NTEXT));
}
