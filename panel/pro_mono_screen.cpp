/*
 * Implements the kit's drawing calls on a 1-bit frame. Pixel access goes through columns_, a table
 * with one pointer per column, so swapping the table and the target size sends the same primitives
 * into an off-screen bitmap instead. Begin and end calls are counted, and the LCD gets the frame
 * when the count returns to zero and something was drawn. Images use the frame's own column order,
 * which lets BitmapView and Capture work in whole bytes.
 */
#include "panel/pro_mono_screen.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "panel/kit/peg_fonts.h"
#include "panel/lcd.h"

// Two RGB triples: colour 0 is black and colour 1 white, so a set bit is a white pixel.
const unsigned char ProMonoScreen::DefPalette[6] = {0, 0, 0, 255, 255, 255};

ProMonoScreen* CreatePegScreen() {
    PegRect r(0, 0, kPanelWidth - 1, kPanelHeight - 1);
    return new ProMonoScreen(r);
}

ProMonoScreen::ProMonoScreen(PegRect& rect) : PegScreen(rect) {
    columns_ = new uint8_t*[kPanelWidth];
    // A column's 8 bytes run from the bottom of the screen to the top, so the pointer goes to the
    // last one, which holds rows 0 to 7. Row y is then y >> 3 bytes before it, at bit y & 7: pixel
    // (2, 10) is bit 2 of frame_[22].
    for (int x = 0; x < kPanelWidth; ++x) columns_[x] = frame_ + 8 * x + 7;
    ConfigureController();
    ResetPalette();
}

ProMonoScreen::~ProMonoScreen() {
    delete[] columns_;
    delete[] capture_buffer_;
}

void ProMonoScreen::BeginDraw(PegThing*) {
    ++miDrawNesting;
    drew_ = true;
}

// Raises the count without setting drew_: everything drawn until ReleaseFrame goes out as one
// frame, and a hold during which nothing was drawn sends nothing.
void ProMonoScreen::HoldFrame() { ++miDrawNesting; }

void ProMonoScreen::ReleaseFrame() { EndDraw(); }

void ProMonoScreen::EndDraw() {
    // A surplus end leaves the count at zero, so the next begin still starts at one.
    if (miDrawNesting > 0) --miDrawNesting;
    if (miDrawNesting == 0 && drew_) {
        drew_ = false;
        LCDdriver.WriteDisplayBuffer(reinterpret_cast<char*>(frame_));
        miInvalidCount = 0;
    }
}

// Redirects drawing into b until the matching EndDraw. The call is ignored when a bitmap is
// already the target or b has no pixels, so redirections do not nest.
void ProMonoScreen::BeginDraw(PegThing*, PegBitmap* b) {
    if (into_bitmap_ || !b || !b->wWidth || !b->wHeight || !b->pStart) return;
    int per = (b->wHeight + 7) / 8;
    saved_columns_ = columns_;
    columns_ = new uint8_t*[b->wWidth];
    // Points at the column's last byte, as the constructor does for the frame, so Set and the line
    // methods need no case of their own for bitmaps.
    for (int i = 0; i < b->wWidth; ++i) columns_[i] = b->pStart + i * per + per - 1;
    bytes_per_column_ = per;
    target_w_ = b->wWidth;
    target_h_ = per * 8;
    into_bitmap_ = true;
}

void ProMonoScreen::EndDraw(PegBitmap*) {
    if (!into_bitmap_) return;
    into_bitmap_ = false;
    // Frees only the temporary pointer table; the pixels stay with the bitmap. The target size
    // must go back as well, or the frame would be clipped to the bitmap's size.
    delete[] columns_;
    columns_ = saved_columns_;
    saved_columns_ = nullptr;
    bytes_per_column_ = 8;
    target_w_ = kPanelWidth;
    target_h_ = kPanelHeight;
}

const unsigned char* ProMonoScreen::GetPalette(unsigned long* count) {
    *count = 2;
    return DefPalette;
}

// Returns a zeroed, thus black, 1-bit image, or nullptr for a size below 1 or when memory runs
// out. No pointer is kept here, so the caller has to release both the structure and its pixels.
PegBitmap* ProMonoScreen::CreateBitmap(short w, short h) {
    if (w <= 0 || h <= 0) return nullptr;
    auto* b = new (std::nothrow) PegBitmap;
    if (!b) return nullptr;
    size_t n = static_cast<size_t>(w) * static_cast<size_t>((h + 7) / 8);
    b->pStart = new (std::nothrow) uint8_t[n]();
    if (!b->pStart) {
        delete b;
        return nullptr;
    }
    b->uBitsPix = 1;
    b->wWidth = static_cast<WORD>(w);
    b->wHeight = static_cast<WORD>(h);
    return b;
}

void ProMonoScreen::Set(int x, int y, unsigned char colour) {
    if (!Inside(x, y)) return;
    uint8_t* p = columns_[x] - (y >> 3);
    uint8_t bit = static_cast<uint8_t>(1u << (y & 7));
    if (colour) *p = static_cast<uint8_t>(*p | bit);
    else *p = static_cast<uint8_t>(*p & ~bit);
}

// The row only selects the byte; bits is the pattern for all 8 rows of that byte.
void ProMonoScreen::Flip(int x, int y, uint8_t bits) {
    if (!Inside(x, y)) return;
    uint8_t* p = columns_[x] - (y >> 3);
    *p = static_cast<uint8_t>(*p ^ bits);
}

int ProMonoScreen::GetPixelView(short x, short y) {
    if (!Inside(x, y)) return 0;
    return (*(columns_[x] - (y >> 3)) >> (y & 7)) & 1;
}

void ProMonoScreen::HorizontalLine(short x1, short x2, short y, unsigned char colour, short width) {
    for (int row = y; row < y + width; ++row)
        for (int x = x1; x <= x2; ++x) Set(x, row, colour);
}

void ProMonoScreen::VerticalLine(short y1, short y2, short x, unsigned char colour, short width) {
    if (y2 < y1) return;
    for (int col = x; col < x + width; ++col) {
        // The whole-byte write below bypasses the check in Set, so columns and rows are limited
        // here first.
        if (col < 0 || col >= target_w_) continue;
        int y = y1 < 0 ? 0 : y1, end = y2 >= target_h_ ? target_h_ - 1 : y2;
        while (y <= end) {
            // Rows 5 to 20, for example, go as single pixels 5 to 7, one byte for 8 to 15, and
            // single pixels 16 to 20.
            if ((y & 7) == 0 && y + 7 <= end) {
                *(columns_[col] - (y >> 3)) = colour ? 0xFF : 0x00;  // a whole byte at once
                y += 8;
            } else {
                Set(col, y++, colour);
            }
        }
    }
}

void ProMonoScreen::HorizontalLineXOR(short x1, short x2, short y) {
    // Inverts every second pixel, so drawing the same line again restores what was there.
    for (int x = x1; x <= x2; x += 2) Flip(x, y, static_cast<uint8_t>(1u << (y & 7)));
}

void ProMonoScreen::VerticalLineXOR(short y1, short y2, short x) {
    // Works in whole bytes, and 0x55 inverts every second row of each. With y1 = 8 and y2 = 40,
    // row takes the values 12, 20 and 28, which covers the bytes of rows 8 to 31.
    for (int row = (y1 + 7) & ~3; row < y2 - 7; row += 8) Flip(x, row, 0x55);
}

void ProMonoScreen::LineView(short x1, short y1, short x2, short y2, PegRect& clip, PegColor colour, short width) {
    // Straight lines take their extent from clip and not from the end points, so clip must already
    // be the line's own rectangle cut to the visible area.
    if (y1 == y2) {
        HorizontalLine(clip.wLeft, clip.wRight, clip.wTop, colour.uForeground, width);
        return;
    }
    if (x1 == x2) {
        VerticalLine(clip.wTop, clip.wBottom, clip.wLeft, colour.uForeground, width);
        return;
    }
    int dx = abs(x2 - x1), dy = abs(y2 - y1);
    int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    bool steep = dy > dx;
    // Bresenham's method: one step along the longer axis each time, and one along the shorter when
    // err drops below zero. From (0, 0) to (4, 2), err starts at 2 and the points are (0, 0), (1,
    // 0), (2, 1), (3, 1) and (4, 2).
    int x = x1, y = y1, err = (steep ? dy : dx) / 2;
    int steps = steep ? dy : dx;
    for (int i = 0; i <= steps; ++i) {
        // The width spreads across the shorter axis: 3 gives offsets -1 to 1, 2 gives -1 and 0.
        for (int k = -(width / 2); k < width - width / 2; ++k) {
            int px = steep ? x + k : x, py = steep ? y : y + k;
            if (clip.Contains(px, py)) Set(px, py, colour.uForeground);
        }
        if (steep) {
            y += sy;
            err -= dx;
            if (err < 0) {
                x += sx;
                err += dy;
            }
        } else {
            x += sx;
            err -= dy;
            if (err < 0) {
                y += sy;
                err += dx;
            }
        }
    }
}

// The caller must keep x and y inside the image. For a height of 13, row 0 has k = 12, which is
// bit 3 of the column's second byte.
bool ImageBit(const PegBitmap* b, int x, int y) {
    int per = (b->wHeight + 7) / 8;
    int k = b->wHeight - 1 - y;  // bits run from the bottom row up
    return (b->pStart[x * per + k / 8] >> (7 - k % 8)) & 1;
}

void ProMonoScreen::BitmapView(PegPoint where, const PegBitmap* b, const PegRect& clip) {
    if (!b || !b->pStart) return;
    const int w = b->wWidth, h = b->wHeight;
    // Each packet starts with a control byte: the low 7 bits plus 1 are the pixel count, and the
    // top bit marks literal pixels. 0x04 repeats the next byte 5 times, 0x82 is followed by 3
    // separate pixels. Packets must end with their column, and clipped pixels are still decoded
    // because the stream can only be read in order.
    if (b->uFlags & BMF_RLE) {
        const uint8_t* p = b->pStart;
        for (int x = 0; x < w; ++x) {
            int y = h - 1;
            while (y >= 0) {
                uint8_t c = *p++;
                int n = (c & 0x7F) + 1;
                bool literal = c & 0x80;
                uint8_t v = literal ? 0 : *p++;
                for (int i = 0; i < n && y >= 0; ++i, --y) {
                    if (literal) v = *p++;
                    int px = where.x + x, py = where.y + y;
                    if (v != 255 && clip.Contains(px, py)) Set(px, py, v);
                }
            }
        }
        return;
    }
    // One byte per pixel, each column from the bottom up; the value 255 is transparent and leaves
    // the target unchanged.
    if (b->uBitsPix == 8) {
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < h; ++k) {
                uint8_t v = b->pStart[x * h + k];
                int px = where.x + x, py = where.y + h - 1 - k;
                if (v != 255 && clip.Contains(px, py)) Set(px, py, v);
            }
        return;
    }
    int per = (h + 7) / 8;
    // An image 13 high at y = 3 ends on row 15, the last row of frame byte 1, so its bytes need no
    // shifting. Bitmap targets take the slow path because the limits below are those of the frame.
    if ((where.y + h) % 8 == 0 && !into_bitmap_) {
        // The image's bottom row lands on a byte's bottom row: copy bytes.
        int bottom_byte = (where.y + h - 1) >> 3;
        for (int x = 0; x < w; ++x) {
            int px = where.x + x;
            if (px < clip.wLeft || px > clip.wRight || px < 0 || px >= kPanelWidth) continue;
            for (int j = 0; j < per; ++j) {
                int frame_byte = bottom_byte - j;
                if (frame_byte < 0 || frame_byte > 7) continue;
                // Selects the rows of this byte that lie in both image and clip. In the example
                // above frame byte 0 gets mask 0xF8, which keeps rows 0 to 2 as they were.
                uint8_t mask = 0;
                for (int bit = 0; bit < 8; ++bit) {
                    int py = frame_byte * 8 + bit;
                    int k = (where.y + h - 1) - py;  // bit index from the image's bottom
                    if (k < 0 || k >= h || py < clip.wTop || py > clip.wBottom) continue;
                    mask = static_cast<uint8_t>(mask | (1u << bit));
                }
                if (!mask) continue;
                uint8_t* dst = columns_[px] - frame_byte;
                uint8_t src = b->pStart[x * per + j];
                *dst = static_cast<uint8_t>((*dst & ~mask) | (src & mask));
            }
        }
        return;
    }
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y) {
            int px = where.x + x, py = where.y + y;
            // One-bit images are opaque: clear bits are drawn as black too.
            if (clip.Contains(px, py)) Set(px, py, ImageBit(b, x, y) ? 1 : 0);
        }
}

void ProMonoScreen::DrawTextView(PegPoint where, const char* text, PegColor& colour, PegFont* font, short count,
                                 PegRect& clip) {
    if (!text || !font) return;
    int x = where.x;
    // A negative count means the whole text.
    for (int i = 0; text[i] && (count < 0 || i < count); ++i) {
        if (x > clip.wRight) break;
        auto c = static_cast<unsigned char>(text[i]);
        int w = FontGlyphWidth(font, c);
        for (int col = 0; col < w; ++col) {
            int px = x + col;
            if (px < clip.wLeft || px > clip.wRight) continue;
            for (int row = 0; row < font->uHeight; ++row) {
                int py = where.y + row;
                if (py < clip.wTop || py > clip.wBottom) continue;
                if (FontGlyphBit(font, c, col, row)) Set(px, py, colour.uForeground);
                else if (colour.uFlags & CF_FILL) Set(px, py, colour.uBackground);
            }
        }
        x += w;
    }
}

void ProMonoScreen::Capture(PegCapture* capture, PegRect& rect) {
    PegRect r = rect & ScreenRect();
    if (r.IsEmpty()) {
        capture->Valid = false;
        return;
    }
    // Rows are widened to whole bytes, so rows 10 to 20 are saved as 8 to 23 and Pos reports the
    // wider area.
    r.wTop = static_cast<SIGNED>(r.wTop & ~7);
    r.wBottom = static_cast<SIGNED>(r.wBottom | 7);
    int per = r.Height() / 8;
    // There is one buffer for all captures: a new one frees the pixels of the one before, and the
    // PegCapture only borrows them.
    delete[] capture_buffer_;
    capture_buffer_ = new uint8_t[static_cast<size_t>(r.Width() * per)];
    for (int x = 0; x < r.Width(); ++x)
        for (int j = 0; j < per; ++j)
            capture_buffer_[x * per + j] = frame_[8 * (r.wLeft + x) + 7 - ((r.wBottom >> 3) - j)];
    capture->Pos = r;
    capture->Map.uFlags = 0;
    capture->Map.uBitsPix = 1;
    capture->Map.wWidth = static_cast<WORD>(r.Width());
    capture->Map.wHeight = static_cast<WORD>(r.Height());
    capture->Map.pStart = capture_buffer_;
    capture->Valid = true;
}

void ProMonoScreen::RectMoveView(PegThing*, const PegRect& rect, short dx, short dy) {
    PegCapture cap;
    PegRect r = rect;
    // Copying out first keeps the source intact when the old and new areas overlap.
    Capture(&cap, r);
    if (!cap.Valid) return;
    PegPoint p;
    p.x = static_cast<SIGNED>(cap.Pos.wLeft + dx);
    p.y = static_cast<SIGNED>(cap.Pos.wTop + dy);
    Bitmap(p, &cap.Map, ScreenRect());
}
