#include "panel/kit/peg_fonts.h"

#include <cstring>
#include <vector>

namespace {

struct Glyph {
    char code;
    const char* rows[7];
};

const Glyph kGlyphs[] = {
#include "panel/kit/peg_glyphs.inc"
};

struct SmallGlyph {
    char code;
    const char* rows[6];
};

const SmallGlyph kSmallGlyphs[] = {
#include "panel/kit/peg_small_glyphs.inc"
};

const Glyph* find_glyph(unsigned char c) {
    for (const Glyph& g : kGlyphs)
        if (static_cast<unsigned char>(g.code) == c) return &g;
    return nullptr;
}

// Storage behind one built font.
struct FontStore {
    std::vector<WORD> offsets;
    std::vector<uint8_t> data;
};

// The font record over a built strip of the characters 0x20 to 0xFF.
void finish(PegFont& font, const FontStore& store, int height, int bpl) {
    font.uType = 0;
    font.uHeight = static_cast<uint8_t>(height);
    font.uAscent = static_cast<uint8_t>(height - 1);
    font.uDescent = 1;
    font.wBytesPerLine = static_cast<WORD>(bpl);
    font.wFirstChar = 0x20;
    font.wLastChar = 0xFF;
    font.pOffsets = store.offsets.data();
    font.pData = store.data.data();
    font.pNext = nullptr;
}

// Lays the drawings out as a strip of glyphs. Proportional fonts trim blank
// columns at both sides (the blank keeps three columns); every glyph is
// followed by one blank column. scale doubles pixels for the large font.
void build(PegFont& font, FontStore& store, int scale, bool proportional, int height) {
    const int first = 0x20, last = 0xFF;
    struct Cut {
        int from, to;
    };
    std::vector<Cut> cuts;
    int total = 0;
    for (int c = first; c <= last; ++c) {
        const Glyph* g = find_glyph(static_cast<unsigned char>(c));
        Cut cut{0, -1};
        if (g) {
            cut = {0, 4};
            if (proportional && c != ' ') {
                int lo = 5, hi = -1;
                for (int r = 0; r < 7; ++r)
                    for (int x = 0; x < 5; ++x)
                        if (g->rows[r][x] == '#') {
                            if (x < lo) lo = x;
                            if (x > hi) hi = x;
                        }
                if (hi >= 0) cut = {lo, hi};
            } else if (proportional) {
                cut = {0, 2};
            }
        }
        cuts.push_back(cut);
        int w = g ? (cut.to - cut.from + 1 + 1) * scale : 0;
        total += w;
    }
    int bpl = (total + 7) / 8;
    store.data.assign(static_cast<size_t>(bpl * height), 0);
    store.offsets.clear();
    int bit = 0;
    int top = (height - 7 * scale) / 2;  // 8-px rows: row 0 blank above a 7-px glyph
    if (top > 1) top = 1;
    for (int c = first; c <= last; ++c) {
        store.offsets.push_back(static_cast<WORD>(bit));
        const Glyph* g = find_glyph(static_cast<unsigned char>(c));
        if (!g) continue;
        const Cut& cut = cuts[static_cast<size_t>(c - first)];
        int w = (cut.to - cut.from + 1) * scale;
        for (int r = 0; r < 7 * scale; ++r)
            for (int x = 0; x < w; ++x) {
                if (g->rows[r / scale][cut.from + x / scale] != '#') continue;
                int y = top + r, b = bit + x;
                store.data[static_cast<size_t>(y * bpl + b / 8)] |= static_cast<uint8_t>(0x80 >> (b % 8));
            }
        bit += w + scale;
    }
    store.offsets.push_back(static_cast<WORD>(bit));
    finish(font, store, height, bpl);
}

// The small font: each glyph as wide as its drawing and one blank column,
// in rows of seven pixels: one blank row, five rows of capital, one row for
// descenders (which also parts the lines of a text box).
void build_small(PegFont& font, FontStore& store) {
    const int first = 0x20, last = 0xFF, height = 7;
    auto find = [](int c) -> const SmallGlyph* {
        for (const SmallGlyph& g : kSmallGlyphs)
            if (static_cast<unsigned char>(g.code) == c) return &g;
        return nullptr;
    };
    int total = 0;
    for (int c = first; c <= last; ++c)
        if (const SmallGlyph* g = find(c)) total += static_cast<int>(strlen(g->rows[0])) + 1;
    int bpl = (total + 7) / 8;
    store.data.assign(static_cast<size_t>(bpl * height), 0);
    store.offsets.clear();
    int bit = 0;
    for (int c = first; c <= last; ++c) {
        store.offsets.push_back(static_cast<WORD>(bit));
        const SmallGlyph* g = find(c);
        if (!g) continue;
        int w = static_cast<int>(strlen(g->rows[0]));
        for (int r = 0; r < 6; ++r)
            for (int x = 0; x < w; ++x) {
                if (g->rows[r][x] != '#') continue;
                int y = 1 + r, b = bit + x;
                store.data[static_cast<size_t>(y * bpl + b / 8)] |= static_cast<uint8_t>(0x80 >> (b % 8));
            }
        bit += w + 1;
    }
    store.offsets.push_back(static_cast<WORD>(bit));
    finish(font, store, height, bpl);
}

FontStore g_store[4];

struct Builder {
    Builder() {
        build(Terminal6pt, g_store[0], 1, true, 8);
        build_small(Terminal5pt, g_store[1]);
        build(Amiga6pt, g_store[2], 1, false, 8);
        build(Terminal12ptBOLD, g_store[3], 2, true, 16);
    }
};

}  // namespace

PegFont Terminal6pt, Terminal5pt, Amiga6pt, Terminal12ptBOLD;

namespace {
// After the font records, so that they are zero-initialised first.
Builder g_builder;
}  // namespace

int FontGlyphWidth(const PegFont* font, unsigned char c) {
    if (!font || !font->pOffsets || c < font->wFirstChar || c > font->wLastChar) return 0;
    int i = c - font->wFirstChar;
    return font->pOffsets[i + 1] - font->pOffsets[i];
}

bool FontGlyphBit(const PegFont* font, unsigned char c, int col, int row) {
    int w = FontGlyphWidth(font, c);
    if (col < 0 || col >= w || row < 0 || row >= font->uHeight) return false;
    int b = font->pOffsets[c - font->wFirstChar] + col;
    return (font->pData[row * font->wBytesPerLine + b / 8] >> (7 - b % 8)) & 1;
}

int FontTextWidth(const PegFont* font, const char* text, int count) {
    if (!text) return 0;
    int w = 0;
    for (int i = 0; text[i] && (count < 0 || i < count); ++i) w += FontGlyphWidth(font, static_cast<unsigned char>(text[i]));
    return w;
}

int FontFittingChars(const PegFont* font, const char* text, int width) {
    if (!text) return 0;
    int n = 0, w = 0;
    for (; text[n]; ++n) {
        int g = FontGlyphWidth(font, static_cast<unsigned char>(text[n]));
        if (w + g - 1 > width) break;
        w += g;
    }
    return n;
}
