// The panel's fonts, built from our own glyph drawings.
#pragma once
#include "panel/kit/peg_types.h"

extern PegFont Terminal6pt;       // 8-pixel rows, proportional
extern PegFont Terminal5pt;       // 7-pixel rows, 5-pixel capitals, mostly 4-pixel advance
extern PegFont Amiga6pt;          // 8-pixel rows, fixed 6-pixel advance
extern PegFont Terminal12ptBOLD;  // 16-pixel rows, the drawings doubled

// Width in pixels of up to count characters (-1: all) of text.
int FontTextWidth(const PegFont* font, const char* text, int count = -1);
// Whether glyph pixel (col, row) of character c is ink; false outside the glyph.
bool FontGlyphBit(const PegFont* font, unsigned char c, int col, int row);
int FontGlyphWidth(const PegFont* font, unsigned char c);
// How many leading characters of text fit whole in width pixels (a glyph's
// trailing blank column may fall outside).
int FontFittingChars(const PegFont* font, const char* text, int width);
