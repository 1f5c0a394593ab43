// Top-level screens: the plain window, the window with a title bar, and the
// title itself.
#pragma once
#include <string>

#include "panel/kit/peg_thing.h"

constexpr int kTitleHeight = 11;

class PegWindow : public PegThing {
public:
    explicit PegWindow(const PegRect& rect, WORD style = FF_THIN);
    int Message(const PegMessage& mesg) override;
    bool IsWindow() const override { return true; }
    void Resize(const PegRect& rect) override;
    // Moves every client child (not the title or other non-client children).
    void MoveClientObjects(int dx, int dy, bool redraw = true);
    virtual void InitClient();
    // Rows of this pitch: the focus scrolls the window by whole rows, so no
    // row shows cut under the title or at the bottom (0: by the pixel).
    void SetScrollStep(int pixels) { miScrollStep = pixels; }
    int ScrollStep() const { return miScrollStep; }

protected:
    void DrawSelf() override;
    int BorderWidth() const { return (mwStyle & FF_THIN) ? 1 : 0; }
    int miScrollStep = 0;
};

class PegTitle : public PegThing {
public:
    explicit PegTitle(const char* text, WORD id = 0, WORD style = 0);
    const char* DataGet() override { return text_.c_str(); }
    void DataSet(const char* text) override { text_ = text ? text : ""; }
    PegRect TextRect() override;

protected:
    void DrawSelf() override;

private:
    std::string text_;
};

class PegDecoratedWindow : public PegWindow {
public:
    explicit PegDecoratedWindow(const PegRect& rect, WORD style = FF_THIN);
    // A title goes into the title bar, outside the client area.
    void Add(PegThing* child, bool draw = true) override;
    void InitClient() override;
    PegTitle* Title() const { return title_; }

private:
    PegTitle* title_ = nullptr;
};
