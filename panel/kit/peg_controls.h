// The kit's controls: prompts, buttons, edit fields, text boxes, radio
// buttons and their groups, spin buttons and progress bars.
#pragma once
#include <string>
#include <vector>

#include "panel/kit/peg_thing.h"

// A control that shows one text: a copy (TT_COPY, or when built without a
// buffer) or the caller's buffer as it is at each drawing.
class PegTextThing : public PegThing {
public:
    PegTextThing(const PegRect& rect, const char* text, WORD id, WORD style);
    const char* DataGet() override { return text_ref_ ? text_ref_ : text_.c_str(); }
    void DataSet(const char* text) override;

    PegRect TextRect() override;
    // Where the text goes, shown or not (a line its window cuts is not).
    PegRect FullTextRect() { return Line() & mReal; }
    PegRect PaintRect() override;
    void ParentShift(int dx, int dy) override;
    void Resize(const PegRect& rect) override;

protected:
    // The box of one line of text inside r, placed by align (TJ_ bits; none
    // centres); never left of what the thing's parents leave visible.
    PegRect LineRect(const PegRect& r, const char* text, WORD align);
    // What a control without a frame paints for a line: the line's rows from
    // the aligned edge of the rectangle to the text, and what the last
    // drawing painted (so a shorter text leaves nothing behind).
    PegRect LinePaint(const PegRect& line, WORD align);
    // Draws one line of text: background over paint, the text in line.
    // A focused control shows its line inverted.
    void DrawLine(const PegRect& paint, const PegRect& line, const char* text, bool inverse);
    // The whole of a one-line control: its frame when it has one, its text.
    void DrawTextLine();
    virtual WORD Align() const { return static_cast<WORD>(mwStyle & (TJ_LEFT | TJ_RIGHT | TJ_CENTER)); }
    virtual bool Framed() const { return (mwStyle & FF_THIN) != 0; }
    // The line the control shows its text in.
    virtual PegRect Line() { return LineRect(mReal, DataGet(), Align()); }
    // The focus of a control that is not one line of text: the area shown
    // inverted, so every pixel of its picture and text stays readable.
    void DrawFocusMark(const PegRect& area);
    // Whether the rows of a text line are all inside what the thing may show.
    bool WholeRows(const PegRect& line);

    std::string text_;
    const char* text_ref_ = nullptr;
    PegRect painted_;  // what the last drawing of the text line covered
};

class PegPrompt : public PegTextThing {
public:
    PegPrompt(const PegRect& rect, const char* text, WORD id = 0, WORD style = TJ_LEFT, PegFont* font = nullptr);
    PegPrompt(int left, int top, const char* text, WORD id = 0, WORD style = TJ_LEFT, PegFont* font = nullptr);
    PegPrompt(int left, int top, int width, const char* text, WORD id = 0, WORD style = TJ_LEFT,
              PegFont* font = nullptr);

protected:
    void DrawSelf() override;
};

class PegButton : public PegTextThing {
public:
    PegButton(const PegRect& rect, const char* text, WORD id, WORD style);
    int Message(const PegMessage& mesg) override;
    void Disable();
    void Enable();
    bool Enabled() const { return !(mwStatus & PSF_DISABLED); }
};

class PegTextButton : public PegButton {
public:
    PegTextButton(const PegRect& rect, const char* text, WORD id = 0, WORD style = AF_ENABLED | BF_FULLBORDER,
                  PegFont* font = nullptr);
    PegTextButton(int left, int top, const char* text, WORD id = 0, WORD style = AF_ENABLED | BF_FULLBORDER,
                  PegFont* font = nullptr);

protected:
    void DrawSelf() override;
    bool Framed() const override { return !(mwStyle & FF_NONE); }
};

class PegBitmapButton : public PegButton {
public:
    PegBitmapButton(const PegRect& rect, PegBitmap* bitmap, WORD id = 0, WORD style = AF_ENABLED | BF_FULLBORDER);
    void SetBitmap(PegBitmap* b) { bitmap_ = b; }
    PegRect PaintRect() override { return mReal; }

protected:
    void DrawSelf() override;

private:
    PegBitmap* bitmap_;
};

// One-line edit field. The panel's keys edit by cycling the character before
// the cursor through the field's character set (EntryMode).
class PegString : public PegTextThing {
public:
    PegString(const PegRect& rect, const char* text = nullptr, WORD id = 0, WORD style = EF_EDIT | FF_THIN,
              int max_len = -1);
    PegString(int left, int top, int width, const char* text = nullptr, WORD id = 0,
              WORD style = EF_EDIT | FF_THIN, int max_len = -1);
    int Message(const PegMessage& mesg) override;
    void DataSet(const char* text) override;
    bool InsertKey(short key);
    char FindNextASCII(char c);
    char FindPrevASCII(char c);
    void SetMask(char mask) { mask_ = mask; }  // 0: show the text
    std::string ShownText() override;
    PegRect TextRect() override;
    int CursorPos() const { return cursor_; }
    WORD Align() const override { return TJ_LEFT; }
    PegRect Line() override;
    bool Marked() const { return marked_; }
    bool Changed() const { return changed_; }

    int EntryMode = 0;

protected:
    void DrawSelf() override;

private:
    void FocusIn();
    void FocusOut();
    int max_len_;
    int cursor_ = 0;
    bool marked_ = false;
    bool changed_ = false;
    bool cursor_shown_ = true;
    bool editing_ = false;
    char mask_ = 0;
    std::string undo_;
};

// Multi-line text: wraps at blanks, commas and hyphens, breaks at CR or LF,
// keeps at most max_chars (the newest on Append).
class PegTextBox : public PegTextThing {
public:
    PegTextBox(const PegRect& rect, WORD id = 0, WORD style = FF_THIN | EF_WRAP, const char* text = nullptr,
               int max_chars = 1000);
    int Message(const PegMessage& mesg) override;
    void DataSet(const char* text) override;
    void Append(const char* text, bool draw = true);
    int GetLineCount();
    int GetTopLine() const { return top_line_; }
    void SetTopLine(int line);
    void Resize(const PegRect& rect) override { PegTextThing::Resize(rect); }
    std::vector<std::string> Lines();
    PegRect TextRect() override;
    PegRect PaintRect() override { return mReal; }
    // Rows from one line's top to the next; below the font's height the
    // blank rows above its glyphs are left out (0: the font's height).
    void SetLinePitch(int rows) { pitch_ = rows; }
    int LinePitch() const;

protected:
    void DrawSelf() override;

private:
    int VisibleLines();
    int max_chars_;
    int top_line_ = 0;
    int pitch_ = 0;
};

class PegGroup : public PegTextThing {
public:
    PegGroup(const PegRect& rect, const char* text = nullptr, WORD style = FF_THIN);
    PegRect PaintRect() override { return mReal; }

protected:
    void DrawSelf() override;
};

class PegRadioButton : public PegButton {
public:
    PegRadioButton(const PegRect& rect, const char* text, WORD id = 0, WORD style = AF_ENABLED);
    PegRadioButton(int left, int top, const char* text, WORD id = 0, WORD style = AF_ENABLED);
    int Message(const PegMessage& mesg) override;
    void SetSelected(bool on = true);
    bool IsSelected() const { return selected_; }
    PegRect TextRect() override;
    PegRect PaintRect() override { return mReal; }

protected:
    void DrawSelf() override;

private:
    bool selected_ = false;
};

class PegSpinButton : public PegButton {
public:
    PegSpinButton(const PegRect& rect, WORD id = 0, WORD style = SB_VERTICAL | AF_ENABLED);
    int Message(const PegMessage& mesg) override;
    PegRect PaintRect() override { return mReal; }

protected:
    void DrawSelf() override;
};

class PegProgressBar : public PegThing {
public:
    PegProgressBar(const PegRect& rect, WORD style = 0x1102, long min = 0, long max = 100, long value = 0);
    void Update(long value, bool draw = true);
    long Value() const { return value_; }

protected:
    void DrawSelf() override;

private:
    long min_, max_, value_;
};
