/*
 * Draws the panel's pictures as rows of characters and packs them into 1-bit images while the
 * program initialises. Each PegBitmap points into one of the byte stores defined above it, so the
 * stores have to be constructed first and must not be resized or reassigned while the picture is
 * in use. Objects of one source file are initialised in the order they are defined, so that order
 * matters here.
 */
#include "panel/panel_images.h"

#include <cmath>
#include <string>
#include <vector>

namespace {
// Packs a drawing ('#' black, anything else white) into the screen's 1-bit
// image format: column by column, each from the bottom row up, MSB first.
PegBitmap Pack(const std::vector<const char*>& rows, std::vector<uint8_t>& store) {
    const int h = static_cast<int>(rows.size());
    int w = 0;
    while (rows[0][w]) ++w;
    // Columns take whole bytes: 13 rows need 2 bytes, and the 3 spare bits at the column's end are
    // set as white, since y runs on to -3.
    const int per = (h + 7) / 8;
    store.assign(static_cast<size_t>(w * per), 0);
    for (int x = 0; x < w; ++x)
        for (int k = 0; k < per * 8; ++k) {
            int y = h - 1 - k;
            bool white = y < 0 || rows[static_cast<size_t>(y)][x] != '#';
            if (white) store[static_cast<size_t>(x * per + k / 8)] |= static_cast<uint8_t>(0x80 >> (k % 8));
        }
    PegBitmap b;
    b.uBitsPix = 1;
    b.wWidth = static_cast<WORD>(w);
    b.wHeight = static_cast<WORD>(h);
    b.pStart = store.data();
    return b;
}

std::vector<uint8_t> arrow7Store, arrows11Store, barStore;

std::vector<const char*> ScrollBar() {
    std::vector<const char*> rows;
    rows.push_back("...........");
    rows.push_back(".....#.....");
    rows.push_back("....###....");
    rows.push_back("...#####...");
    rows.push_back("..#######..");
    rows.push_back("...........");
    // The 37 rows of the bar are 3 dots wide for the first 12 and 1 dot wide below; with 6 rows
    // above and 6 below the picture is 49 rows high.
    for (int i = 0; i < 37; ++i) rows.push_back(i < 12 ? "....###...." : ".....#.....");
    rows.push_back("..#######..");
    rows.push_back("...#####...");
    rows.push_back("....###....");
    rows.push_back(".....#.....");
    rows.push_back("...........");
    rows.push_back("...........");
    return rows;
}

// A framed wave: the logo of the splash.
std::vector<std::string> logoRows;
std::vector<const char*> Logo() {
    constexpr int w = 114, h = 13;
    logoRows.assign(h, std::string(w, '.'));
    for (int x = 0; x < w; ++x) {
        logoRows[0][x] = logoRows[h - 1][x] = '#';
        // The wave stays between rows 3 and 9, so y + 1 reaches at most row 10 and never touches
        // the bottom edge at row 12.
        int y = 6 + static_cast<int>(std::lround(3.0 * std::sin(x / 6.0)));
        logoRows[y][x] = logoRows[y + 1][x] = '#';
    }
    std::vector<const char*> rows;
    for (std::string& r : logoRows) {
        r.front() = r.back() = '#';
        // These pointers outlive the function because logoRows has namespace scope; a local vector
        // of strings would leave them dangling.
        rows.push_back(r.c_str());
    }
    return rows;
}
std::vector<uint8_t> logoStore;
}  // namespace

PegBitmap gbUpDownArrow7x7Bitmap = Pack({"...#...", "..###..", ".#####.", ".......", ".#####.", "..###..", "...#..."},
                                        arrow7Store);

PegBitmap gbUpDownArrows_11x15Bitmap = Pack({"...........", ".....#.....", "....###....", "...#####...",
                                             "..#######..", ".#########.", "...........", "...........",
                                             "...........", ".#########.", "..#######..", "...#####...",
                                             "....###....", ".....#.....", "..........."},
                                            arrows11Store);

PegBitmap gbVScrollBarBitmap = Pack(ScrollBar(), barStore);

PegBitmap gbLumiskBitmap = Pack(Logo(), logoStore);
