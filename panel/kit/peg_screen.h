// The kit's screen base: drawing brackets and the shapes the things draw,
// built on the primitives a screen driver supplies. Every call takes the
// clip rectangle it must stay inside.
#pragma once
#include "panel/kit/peg_types.h"

struct PegCapture {
    PegRect Pos;
    PegBitmap Map;
    bool Valid = false;
};

class PegScreen {
public:
    PegScreen(const PegRect& rect) : mwHRes(rect.Width()), mwVRes(rect.Height()) {}
    virtual ~PegScreen() = default;

    virtual void BeginDraw(PegThing*) { ++miDrawNesting; }
    virtual void EndDraw() { --miDrawNesting; }
    // A bracket that draws nothing itself: drawing inside it reaches the LCD
    // once, at the outermost end; without any drawing nothing is sent.
    virtual void HoldFrame() { ++miDrawNesting; }
    virtual void ReleaseFrame() { --miDrawNesting; }
    virtual void BeginDraw(PegThing*, PegBitmap*) {}
    virtual void EndDraw(PegBitmap*) {}
    virtual void SetPointerType(unsigned char) {}
    virtual void HidePointer() {}
    virtual void SetPointer(PegPoint) {}
    virtual void Capture(PegCapture*, PegRect&) {}
    virtual void SetPalette(short, short, const unsigned char*) {}
    virtual const unsigned char* GetPalette(unsigned long* count) { *count = 0; return nullptr; }
    virtual void ResetPalette() {}
    virtual int NumColors() { return 2; }
    virtual PegBitmap* CreateBitmap(short, short) { return nullptr; }
    virtual void DestroyBitmap(PegBitmap* b);

    // Primitives of the driver.
    virtual int GetPixelView(short x, short y) = 0;
    virtual void HorizontalLine(short x1, short x2, short y, unsigned char colour, short width) = 0;
    virtual void VerticalLine(short y1, short y2, short x, unsigned char colour, short width) = 0;
    virtual void HorizontalLineXOR(short x1, short x2, short y) = 0;
    virtual void VerticalLineXOR(short y1, short y2, short x) = 0;
    virtual void LineView(short x1, short y1, short x2, short y2, PegRect& clip, PegColor colour, short width) = 0;
    virtual void BitmapView(PegPoint where, const PegBitmap* bitmap, const PegRect& clip) = 0;
    virtual void DrawTextView(PegPoint where, const char* text, PegColor& colour, PegFont* font, short count,
                              PegRect& clip) = 0;
    virtual void RectMoveView(PegThing*, const PegRect&, short, short) {}

    // Shapes, clipped to clip and to the screen.
    void Line(int x1, int y1, int x2, int y2, const PegRect& clip, uint8_t colour, int width = 1);
    void FillRect(const PegRect& rect, const PegRect& clip, uint8_t colour);
    void Rectangle(const PegRect& rect, const PegRect& clip, uint8_t colour, int width = 1);
    void Bitmap(PegPoint where, const PegBitmap* bitmap, const PegRect& clip);
    void DrawText(PegPoint where, const char* text, PegColor colour, PegFont* font, const PegRect& clip,
                  int count = -1);
    void DottedOutline(const PegRect& rect, const PegRect& clip);
    void InvertRect(const PegRect& rect, const PegRect& clip);
    int TextWidth(const char* text, PegFont* font, int count = -1);
    int TextHeight(const char*, PegFont* font) { return font ? font->uHeight : 0; }
    void PutPixel(int x, int y, uint8_t colour, const PegRect& clip);

    PegRect ScreenRect() const { return PegRect(0, 0, mwHRes - 1, mwVRes - 1); }
    int DrawNesting() const { return miDrawNesting; }
    int InvalidCount() const { return miInvalidCount; }
    void Invalidate(const PegRect&) { ++miInvalidCount; }
    void GenerateViewportList(PegThing*) {}
    int GetXRes() const { return mwHRes; }
    int GetYRes() const { return mwVRes; }

protected:
    int mwHRes, mwVRes;
    int miDrawNesting = 0;
    int miInvalidCount = 0;
};
