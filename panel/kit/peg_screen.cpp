/*
 * Cuts shapes to the caller's clip and the screen, then passes them to the driver's primitives.
 * Straight lines and fills are reduced to one rectangle and sent as a single thick line, while
 * slanted lines, bitmaps and text go to the driver together with the clip it must respect. Nothing
 * here opens a drawing bracket; callers put BeginDraw and EndDraw around these calls.
 */
#include "panel/kit/peg_screen.h"

#include <cstdlib>

#include "panel/kit/peg_fonts.h"

void PegScreen::DestroyBitmap(PegBitmap* b) {
    if (!b) return;
    // The pixels must come from new[] and the record from new, so a bitmap over constant data must
    // not be passed here.
    delete[] b->pStart;
    delete b;
}

void PegScreen::Line(int x1, int y1, int x2, int y2, const PegRect& clip, uint8_t colour, int width) {
    PegRect c = clip & ScreenRect();
    if (c.IsEmpty()) return;
    PegColor col(colour, colour, 0);
    // Thickness grows downwards from y1: y1 = 10 with width 3 covers rows 10 to 12. A single point
    // also takes this branch.
    if (y1 == y2) {
        // The driver draws the clip's extent of a straight line.
        PegRect r(x1 < x2 ? x1 : x2, y1, x1 < x2 ? x2 : x1, y1 + width - 1);
        r = r & c;
        if (r.IsEmpty()) return;
        HorizontalLine(r.wLeft, r.wRight, r.wTop, colour, static_cast<short>(r.Height()));
        return;
    }
    if (x1 == x2) {
        // Here thickness grows to the right of x1, and the ends may come in either order.
        PegRect r(x1, y1 < y2 ? y1 : y2, x1 + width - 1, y1 < y2 ? y2 : y1);
        r = r & c;
        if (r.IsEmpty()) return;
        VerticalLine(r.wTop, r.wBottom, r.wLeft, colour, static_cast<short>(r.Width()));
        return;
    }
    LineView(static_cast<short>(x1), static_cast<short>(y1), static_cast<short>(x2), static_cast<short>(y2), c, col,
             static_cast<short>(width));
}

void PegScreen::FillRect(const PegRect& rect, const PegRect& clip, uint8_t colour) {
    PegRect r = rect & clip & ScreenRect();
    if (r.IsEmpty()) return;
    // One vertical line as thick as the rectangle: columns 10 to 19 become a line at x = 10 with
    // width 10.
    VerticalLine(r.wTop, r.wBottom, r.wLeft, colour, static_cast<short>(r.Width()));
}

void PegScreen::Rectangle(const PegRect& rect, const PegRect& clip, uint8_t colour, int width) {
    Line(rect.wLeft, rect.wTop, rect.wRight, rect.wTop, clip, colour, width);
    // Edges are inclusive, so a thick line starts early to end on the border: wBottom 50 and width
    // 3 give rows 48 to 50.
    Line(rect.wLeft, rect.wBottom - width + 1, rect.wRight, rect.wBottom - width + 1, clip, colour, width);
    Line(rect.wLeft, rect.wTop, rect.wLeft, rect.wBottom, clip, colour, width);
    Line(rect.wRight - width + 1, rect.wTop, rect.wRight - width + 1, rect.wBottom, clip, colour, width);
}

void PegScreen::Bitmap(PegPoint where, const PegBitmap* bitmap, const PegRect& clip) {
    if (!bitmap) return;
    PegRect c = clip & ScreenRect();
    if (!c.IsEmpty()) BitmapView(where, bitmap, c);
}

void PegScreen::DrawText(PegPoint where, const char* text, PegColor colour, PegFont* font, const PegRect& clip,
                         int count) {
    if (!text || !font) return;
    PegRect c = clip & ScreenRect();
    // The driver takes colour and clip by non-const reference; both are local copies, so the
    // caller's values cannot change.
    if (!c.IsEmpty()) DrawTextView(where, text, colour, font, static_cast<short>(count), c);
}

void PegScreen::DottedOutline(const PegRect& rect, const PegRect& clip) {
    PegRect c = clip & ScreenRect();
    if (c.IsEmpty()) return;
    for (int x = rect.wLeft; x <= rect.wRight; x += 2) {
        if (c.Contains(x, rect.wTop)) HorizontalLineXOR(static_cast<short>(x), static_cast<short>(x), rect.wTop);
        // A rectangle one pixel high has a single row, and a second XOR would wipe out its dots.
        if (rect.wBottom != rect.wTop && c.Contains(x, rect.wBottom))
            HorizontalLineXOR(static_cast<short>(x), static_cast<short>(x), rect.wBottom);
    }
    // Starts two rows down and stops short of the bottom row, so no corner dot is flipped twice.
    for (int y = rect.wTop + 2; y < rect.wBottom; y += 2) {
        if (c.Contains(rect.wLeft, y)) HorizontalLineXOR(rect.wLeft, rect.wLeft, static_cast<short>(y));
        if (rect.wRight != rect.wLeft && c.Contains(rect.wRight, y))
            HorizontalLineXOR(rect.wRight, rect.wRight, static_cast<short>(y));
    }
}

int PegScreen::TextWidth(const char* text, PegFont* font, int count) { return FontTextWidth(font, text, count); }

void PegScreen::PutPixel(int x, int y, uint8_t colour, const PegRect& clip) {
    PegRect c = clip & ScreenRect();
    // The test uses the full int values, so a coordinate too large for short is rejected before
    // the cast could wrap it onto the screen.
    if (c.Contains(x, y)) HorizontalLine(static_cast<short>(x), static_cast<short>(x), static_cast<short>(y), colour, 1);
}

void PegScreen::InvertRect(const PegRect& rect, const PegRect& clip) {
    PegRect r = rect & clip & ScreenRect();
    if (r.IsEmpty()) return;
    // Each pixel is read and written back on its own, so the cost grows with the area.
    for (int y = r.wTop; y <= r.wBottom; ++y)
        for (int x = r.wLeft; x <= r.wRight; ++x)
            PutPixel(x, y, GetPixelView(static_cast<short>(x), static_cast<short>(y)) ? BLACK : WHITE, r);
}
