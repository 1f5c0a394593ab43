/*
 * Checks the panel's monochrome drawing from single pixels up to frames arriving at the simulated
 * board. ScreenTest draws through the screen object and reads the result back from the raw frame
 * bytes or GetPixelView. Finished frames pass through the global LCDdriver, which holds them back
 * until Release is called and skips a frame equal to the last one delivered. LcdBoardTest leaves
 * the screen object out and hands whole frames to LCDdriver, whose sender passes them to the board
 * link. Both fixtures reset the shared panel globals before and after each test, so no picture or
 * send state leaks between tests.
 */
#include "panel/pro_mono_screen.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <string>
#include <vector>

#include "panel/kit/peg_fonts.h"
#include "panel/lcd.h"
#include "tests/core/hw/board_fixture.h"
#include "tests/panel/panel_fixture.h"

namespace {

// Owns a new screen for each test. The frame pointer refers to that screen's video memory, so it
// must not be used after TearDown deletes the screen.
class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetPanelGlobals();
        screen_ = CreatePegScreen();
        frame_ = screen_->GetVideoAddress();
    }
    void TearDown() override {
        delete screen_;
        ResetPanelGlobals();
    }
    ProMonoScreen* screen_ = nullptr;
    uint8_t* frame_ = nullptr;
};

// Pins the frame layout: each column takes 8 consecutive bytes, stored from the bottom of the LCD
// up, with the topmost row of a byte in bit 0. The byte is 8 * x + 7 - y / 8 and the bit is y % 8,
// so pixel (5, 9) lies in byte 40 + 7 - 1 = 46, bit 1. The other cases are the four corners.
TEST_F(ScreenTest, PixelAddressing) {
    struct Case {
        short x, y;
        int byte, bit;
    } cases[] = {{0, 0, 7, 0}, {0, 63, 0, 7}, {127, 0, 1023, 0}, {127, 63, 1016, 7}, {5, 9, 46, 1}};
    for (const Case& c : cases) {
        memset(frame_, 0, kFrameBytes);
        screen_->HorizontalLine(c.x, c.x, c.y, 1, 1);
        EXPECT_EQ(frame_[c.byte], 1 << c.bit) << c.x << "," << c.y;
        EXPECT_EQ(screen_->GetPixelView(c.x, c.y), 1);
        // Counts the set bits of the whole frame, so a line one pixel long that also touched a
        // neighbour would fail.
        int set = 0;
        for (int i = 0; i < kFrameBytes; ++i) set += __builtin_popcount(frame_[i]);
        EXPECT_EQ(set, 1);
    }
}

TEST_F(ScreenTest, LinesRectanglesAndDottedLines) {
    memset(frame_, 0xFF, kFrameBytes);
    // Arguments are first x, last x, y, colour and width. Both ends are drawn and the width grows
    // downwards, so width 2 at y 5 blackens rows 5 and 6.
    screen_->HorizontalLine(10, 20, 5, 0, 2);
    for (int x = 0; x < 128; ++x)
        for (int y = 0; y < 64; ++y) {
            bool black = x >= 10 && x <= 20 && (y == 5 || y == 6);
            ASSERT_EQ(screen_->GetPixelView(x, y), black ? 0 : 1) << x << "," << y;
        }
    memset(frame_, 0, kFrameBytes);
    // Here the order is first y, last y, then x. The width grows to the right into column 8, and
    // the sum of the two pixels is 2 exactly where both are lit.
    screen_->VerticalLine(3, 60, 7, 1, 2);
    for (int y = 0; y < 64; ++y) EXPECT_EQ(screen_->GetPixelView(7, y) + screen_->GetPixelView(8, y), (y >= 3 && y <= 60) ? 2 : 0);
    screen_->VerticalLine(10, 5, 20, 1, 1);  // upside down: nothing
    EXPECT_EQ(screen_->GetPixelView(20, 7), 0);

    memset(frame_, 0, kFrameBytes);
    // The XOR lines are dotted: on an empty frame, x 0 to 9 lights 0, 2, 4, 6 and 8.
    screen_->HorizontalLineXOR(0, 9, 2);
    for (int x = 0; x < 12; ++x) EXPECT_EQ(screen_->GetPixelView(x, 2), x % 2 == 0 && x <= 9 ? 1 : 0);
    screen_->VerticalLineXOR(0, 40, 3);  // bytes of rows 4.., 12.., 20.., 28..
    // In column 3, byte 31 holds rows 0 to 7, byte 28 rows 24 to 31 and byte 27 rows 32 to 39. The
    // value 0x55 has the even rows set.
    EXPECT_EQ(frame_[8 * 3 + 7], 0x55);
    EXPECT_EQ(frame_[8 * 3 + 4], 0x55);
    EXPECT_EQ(frame_[8 * 3 + 3], 0);

    // A diagonal inside its clip only.
    memset(frame_, 0, kFrameBytes);
    PegRect clip(0, 0, 9, 63);
    screen_->Line(0, 0, 20, 20, clip, 1);
    EXPECT_EQ(screen_->GetPixelView(5, 5), 1);
    EXPECT_EQ(screen_->GetPixelView(15, 15), 0);
}

// Builds one picture as packed bits, as a byte per pixel and as run-length data, and expects the
// same pixels from all three. Each format stores column after column, bottom pixel first.
TEST_F(ScreenTest, ImageFormatsDrawTheSamePixels) {
    // A 5 x 13 one-bit image with a pattern of our own.
    auto expected = [](int x, int y) { return ((x * 3 + y * 5) % 7) < 3; };
    // Thirteen rows need two bytes per column in the packed form.
    const int w = 5, h = 13, per = 2;
    uint8_t bits[w * per] = {};
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
            if (expected(x, y)) {
                // k counts pixels up from the bottom, and the first one goes into the top bit. Row
                // 12 gives k = 0, mask 0x80 of the column's first byte; row 0 gives k = 12, mask
                // 0x08 of its second.
                int k = h - 1 - y;
                bits[x * per + k / 8] = static_cast<uint8_t>(bits[x * per + k / 8] | (0x80 >> (k % 8)));
            }
    PegBitmap one;
    one.wWidth = w;
    one.wHeight = h;
    one.pStart = bits;
    std::vector<uint8_t> bytes, runs;
    for (int x = 0; x < w; ++x) {
        for (int y = h - 1; y >= 0; --y) bytes.push_back(expected(x, y) ? 1 : 0);
        // The low bits hold the run length minus one, so 13 literal pixels are announced by 0x8C.
        runs.push_back(0x80 | (h - 1));  // one literal run per column
        for (int y = h - 1; y >= 0; --y) runs.push_back(expected(x, y) ? 1 : 0);
    }
    PegBitmap eight = one;
    eight.uBitsPix = 8;
    eight.pStart = bytes.data();
    PegBitmap rle = eight;
    rle.uFlags = BMF_RLE;
    rle.pStart = runs.data();

    PegRect all(0, 0, 127, 63);
    // With top 3 the last image row is 15, the end of a frame byte. With top 4 it is 16, so the
    // image's bits must be shifted across byte boundaries.
    const short tops[] = {3, 4};  // 3 + 13 is a byte boundary: the byte-copy path
    for (short top : tops)
        for (const PegBitmap* b : {&one, &eight, &rle}) {
            // The striped background has both lit and dark pixels, so the image must clear pixels
            // as well as set them to match.
            memset(frame_, 0xAA, kFrameBytes);
            PegPoint p;
            p.x = 40;
            p.y = top;
            screen_->Bitmap(p, b, all);
            for (int x = 0; x < w; ++x)
                for (int y = 0; y < h; ++y)
                    ASSERT_EQ(screen_->GetPixelView(40 + x, top + y), expected(x, y) ? 1 : 0)
                        << "top " << top << " bpp " << int(b->uBitsPix) << " flags " << int(b->uFlags);
            // Outside the image the frame is untouched.
            EXPECT_EQ(frame_[8 * 39 + 7], 0xAA);
            // The image covers columns 40 to 44; 39 and 45 are its direct neighbours, checked in
            // rows 0 to 7, which the image partly occupies.
            EXPECT_EQ(frame_[8 * 45 + 7], 0xAA);
        }
    // Transparent pixels keep what was there.
    uint8_t clear[h];
    // In a byte-per-pixel image the value 255 means transparent.
    memset(clear, 255, sizeof clear);
    PegBitmap see = eight;
    see.wWidth = 1;
    see.pStart = clear;
    memset(frame_, 0xAA, kFrameBytes);
    PegPoint p;
    p.x = 0;
    p.y = 0;
    screen_->Bitmap(p, &see, all);
    EXPECT_EQ(frame_[7], 0xAA);
}

TEST_F(ScreenTest, DrawingIntoABitmapAndCapture) {
    // The bitmap belongs to the test until DestroyBitmap; a zero width yields null.
    PegBitmap* b = screen_->CreateBitmap(10, 16);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(screen_->CreateBitmap(0, 5), nullptr);
    // Between BeginDraw and EndDraw with a bitmap, drawing goes into that bitmap. Row 15 of column
    // 0 would be frame byte 6, which therefore has to stay 0.
    screen_->BeginDraw(nullptr, b);
    screen_->HorizontalLine(0, 9, 15, 1, 1);
    screen_->EndDraw(b);
    EXPECT_EQ(frame_[8 * 0 + 6], 0);  // the screen is untouched
    PegPoint p;
    p.x = 20;
    p.y = 0;
    screen_->Bitmap(p, b, PegRect(0, 0, 127, 63));
    EXPECT_EQ(screen_->GetPixelView(25, 15), 1);
    EXPECT_EQ(screen_->GetPixelView(25, 14), 0);
    screen_->DestroyBitmap(b);

    PegCapture cap;
    PegRect r(20, 13, 29, 15);
    screen_->Capture(&cap, r);
    ASSERT_TRUE(cap.Valid);
    // The captured area is widened to whole frame bytes: top row 13 moves up to 8, while bottom
    // row 15 already ends a byte.
    EXPECT_EQ(cap.Pos, PegRect(20, 8, 29, 15));
    // Moving the area down by 16 copies the line from row 15 to row 31.
    screen_->RectMoveView(nullptr, PegRect(20, 8, 29, 15), 0, 16);
    EXPECT_EQ(screen_->GetPixelView(25, 31), 1);
}

TEST_F(ScreenTest, TextGlyphsFontsAndClipping) {
    for (PegFont* f : {&Terminal6pt, &Terminal5pt, &Amiga6pt, &Terminal12ptBOLD}) {
        // Starts after the space, which has no ink to find.
        for (int c = 0x21; c < 0x7F; ++c) {
            bool ink = false;
            for (int x = 0; x < FontGlyphWidth(f, static_cast<unsigned char>(c)); ++x)
                for (int y = 0; y < f->uHeight; ++y) ink |= FontGlyphBit(f, static_cast<unsigned char>(c), x, y);
            EXPECT_TRUE(ink) << "glyph " << c;
        }
        EXPECT_GT(FontGlyphWidth(f, 0xE6), 0);
        EXPECT_GT(FontGlyphWidth(f, 0xF8), 0);
    }
    EXPECT_EQ(Terminal6pt.uHeight, 8);
    EXPECT_EQ(Terminal12ptBOLD.uHeight, 16);
    // The tight texts of the screens fit their places.
    EXPECT_LE(FontTextWidth(&Terminal6pt, "Please enter password"), 125);
    EXPECT_LE(FontTextWidth(&Terminal12ptBOLD, "1234.5"), 74);

    memset(frame_, 0xFF, kFrameBytes);
    PegColor black(BLACK, WHITE, 0);
    PegRect clip(0, 0, 8, 63);
    PegPoint p;
    p.x = 1;
    p.y = 0;
    screen_->DrawText(p, "HH", black, &Terminal6pt, clip);
    int ink_left = 0, ink_right = 0;
    // Text is black on a lit frame, so a pixel reading 0 is ink. The clip's right edge, column 8,
    // is inclusive and counts to the left side.
    for (int x = 0; x < 128; ++x)
        for (int y = 0; y < 8; ++y) (x <= 8 ? ink_left : ink_right) += screen_->GetPixelView(x, y) == 0;
    EXPECT_GT(ink_left, 0);
    EXPECT_EQ(ink_right, 0);
}

// The small font is a font of its own: short rows, narrow glyphs, and no
// two printable characters alike.
TEST_F(ScreenTest, SmallFontHasSevenPixelRowsNarrowGlyphsAndNoTwoAlike) {
    EXPECT_EQ(Terminal5pt.uHeight, 7);
    std::vector<std::string> seen;
    int four = 0, total = 0;
    for (int c = 0x21; c < 0x7F; ++c) {
        auto u = static_cast<unsigned char>(c);
        int w = FontGlyphWidth(&Terminal5pt, u);
        // The picture lists the rows one after another, so glyphs of different widths also differ
        // by length.
        std::string picture;
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < w; ++x) {
                bool ink = FontGlyphBit(&Terminal5pt, u, x, y);
                picture += ink ? '#' : '.';
                // Row 0 parts a line from the one above; the last column the glyph from the next.
                if (y == 0 || x == w - 1) {
                    EXPECT_FALSE(ink) << "glyph " << c << " at " << x << "," << y;
                }
            }
        EXPECT_LE(w, 6) << "glyph " << c;
        four += w == 4;
        ++total;
        for (size_t i = 0; i < seen.size(); ++i)
            EXPECT_NE(seen[i], picture) << "glyph " << c << " looks like " << static_cast<int>(0x21 + i);
        seen.push_back(picture);
    }
    // Kept in integers: of the 94 characters, at least 66 must be four wide, as 660 > 658 while
    // 650 is not.
    EXPECT_GT(four * 10, total * 7);  // most glyphs advance four pixels
    // The production test's widest name fits its column.
    EXPECT_LE(FontTextWidth(&Terminal5pt, "4-20 4OUT"), 41);
}

// Glyphs a reader mixes up differ in several pixels or in width, in both
// text fonts; the micro sign has a joined bottom and a descender, so "µS"
// never reads as "uS" or "vS".
TEST_F(ScreenTest, GlyphsThatLookAlikeDifferClearly) {
    auto picture = [](const PegFont* f, unsigned char c) {
        std::vector<std::string> rows(f->uHeight, std::string(FontGlyphWidth(f, c), '.'));
        for (int y = 0; y < f->uHeight; ++y)
            for (int x = 0; x < FontGlyphWidth(f, c); ++x)
                if (FontGlyphBit(f, c, x, y)) rows[y][x] = '#';
        return rows;
    };
    const char pairs[][2] = {{'O', '0'}, {'o', '0'}, {'l', '1'}, {'l', 'I'}, {'\xE6', 'u'}, {'\xE6', 'v'}, {'u', 'v'}};
    for (const PegFont* f : {&Terminal6pt, &Terminal5pt}) {
        for (const auto& p : pairs) {
            auto a = picture(f, static_cast<unsigned char>(p[0])), b = picture(f, static_cast<unsigned char>(p[1]));
            int differ = 0;
            for (int y = 0; y < f->uHeight; ++y) {
                // Pads the narrower glyph with blank columns, so extra width counts as a
                // difference only where it has ink.
                size_t w = std::max(a[y].size(), b[y].size());
                a[y].resize(w, '.');
                b[y].resize(w, '.');
                for (size_t x = 0; x < w; ++x) differ += a[y][x] != b[y][x];
            }
            EXPECT_GE(differ, 4) << "'" << p[0] << "' and '" << p[1] << "' in the font of height " << int(f->uHeight);
        }
        auto mu = picture(f, 0xE6), u = picture(f, 'u');
        // Gives the last row holding ink, or -1 for a blank glyph.
        auto lowest = [](const std::vector<std::string>& g) {
            int row = -1;
            for (int y = 0; y < static_cast<int>(g.size()); ++y)
                if (g[y].find('#') != std::string::npos) row = y;
            return row;
        };
        int bottom = lowest(mu);
        ASSERT_GT(bottom, 0);
        EXPECT_EQ(mu[bottom].find_last_of('#'), 0u) << "a descender under the left stem alone";
        EXPECT_TRUE(bottom > lowest(u) || u[bottom][0] == '.') << "where u has none";
        size_t right = 0;
        // Finds the rightmost ink above the descender row, which is the right stem's edge.
        for (int y = 0; y < bottom; ++y)
            if (mu[y].find('#') != std::string::npos) right = std::max(right, mu[y].find_last_of('#'));
        // The first gap comes just after that edge, so the row is solid from column 0 onwards.
        EXPECT_EQ(mu[bottom - 1].find('.'), right + 1) << "a bottom joined from stem to stem";
    }
}

TEST_F(ScreenTest, FramesOnlyAfterReleaseWhenChangedAndOncePerOutermostDrawing) {
    screen_->BeginDraw(nullptr);
    screen_->EndDraw();
    EXPECT_TRUE(FrameLog::frames().empty());  // suspended
    LCDdriver.Release();
    // The board's picture is unknown at start, so even the all-black frame goes.
    screen_->BeginDraw(nullptr);
    screen_->EndDraw();
    ASSERT_EQ(FrameLog::frames().size(), 1u);
    screen_->BeginDraw(nullptr);
    screen_->EndDraw();
    EXPECT_EQ(FrameLog::frames().size(), 1u);  // nothing changed

    // Drawings nest: the inner EndDraw sends nothing, and a line drawn after it still joins the
    // frame sent by the outer one. Rows 0 and 1 together make the 0x03 checked below.
    screen_->BeginDraw(nullptr);
    screen_->BeginDraw(nullptr);
    screen_->HorizontalLine(0, 5, 0, 1, 1);
    screen_->EndDraw();
    EXPECT_EQ(FrameLog::frames().size(), 1u);
    screen_->HorizontalLine(0, 5, 1, 1, 1);
    screen_->EndDraw();
    ASSERT_EQ(FrameLog::frames().size(), 2u);
    EXPECT_EQ(static_cast<uint8_t>(FrameLog::frames()[1][7]), 0x03);

    // A send that failed goes again at the next drawing even unchanged.
    FrameLog::fail_next() = 1;
    screen_->HorizontalLine(0, 5, 2, 1, 1);
    screen_->BeginDraw(nullptr);
    screen_->EndDraw();
    // The failed send is not logged, so the count stays at 2 until the retry.
    EXPECT_EQ(FrameLog::frames().size(), 2u);
    screen_->BeginDraw(nullptr);
    screen_->EndDraw();
    ASSERT_EQ(FrameLog::frames().size(), 3u);
    EXPECT_EQ(static_cast<uint8_t>(FrameLog::frames()[2][7]), 0x07);
    EXPECT_EQ(screen_->InvalidCount(), 0);
}

// The frame through the board link.
class LcdBoardTest : public BoardTest {
protected:
    // The sender is installed after the globals are reset and before Release lets frames through.
    void SetUp() override {
        BoardTest::SetUp();
        ResetPanelGlobals();
        LCDdriver.SetSender([](const char* f) { return CI.LCD(f); });
        LCDdriver.Release();
    }
    void TearDown() override {
        ResetPanelGlobals();
        BoardTest::TearDown();
    }
};

// A frame goes out as one start command and eight page commands. Repeating an identical frame
// after a success adds no start command.
TEST_F(LcdBoardTest, PageCommandsAndResendAfterAFailure) {
    char frame[1024];
    for (int i = 0; i < 1024; ++i) frame[i] = static_cast<char>(i * 7);
    LCDdriver.WriteDisplayBuffer(frame);
    EXPECT_EQ(sim().CommandCount(kCiLCDStart), 1u);
    for (int page = 0; page < 8; ++page) EXPECT_EQ(sim().CommandCount(kCiLCDPage0 + page), 1u) << page;
    auto shown = sim().LcdImage();
    EXPECT_EQ(memcmp(shown.data(), frame, 1024), 0);
    LCDdriver.WriteDisplayBuffer(frame);
    EXPECT_EQ(sim().CommandCount(kCiLCDStart), 1u);

    // The board never keeps page 3: the send fails, and the same frame
    // goes again once the board is well.
    frame[0] = 1;
    // The changed first byte makes the frame differ from the one shown; otherwise it would be
    // skipped and the fault never met.
    uint32_t failures = LCDdriver.SendFailures();
    Fault(plat::sim::FaultKind::NoAckPage, -1, -1, 3);
    LCDdriver.WriteDisplayBuffer(frame);
    EXPECT_NE(memcmp(sim().LcdImage().data(), frame, 1024), 0);
    sim().ClearFaults();
    LCDdriver.WriteDisplayBuffer(frame);
    EXPECT_EQ(memcmp(sim().LcdImage().data(), frame, 1024), 0);
    // The failing call counts as one failure, and the successful resend adds none.
    EXPECT_EQ(LCDdriver.SendFailures(), failures + 1);
}

}  // namespace
