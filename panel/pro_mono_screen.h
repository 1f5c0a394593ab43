// The screen driver of the 128 x 64 monochrome panel: the kit draws into a
// column-major frame in memory; the outermost end of drawing hands the frame
// to the LCD.
#pragma once
#include <cstdint>

#include "panel/kit/peg_screen.h"

constexpr int kPanelWidth = 128;
constexpr int kPanelHeight = 64;
constexpr int kFrameBytes = 1024;

class ProMonoScreen : public PegScreen {
public:
    explicit ProMonoScreen(PegRect& rect);
    ~ProMonoScreen() override;

    void BeginDraw(PegThing*) override;
    void EndDraw() override;
    void HoldFrame() override;
    void ReleaseFrame() override;
    void BeginDraw(PegThing*, PegBitmap* b) override;
    void EndDraw(PegBitmap* b) override;
    void Capture(PegCapture* capture, PegRect& rect) override;
    void SetPalette(short, short, const unsigned char*) override {}
    const unsigned char* GetPalette(unsigned long* count) override;
    void ResetPalette() override { SetPalette(0, 2, DefPalette); }
    int NumColors() override { return 2; }
    PegBitmap* CreateBitmap(short w, short h) override;

    int GetPixelView(short x, short y) override;
    void HorizontalLine(short x1, short x2, short y, unsigned char colour, short width) override;
    void VerticalLine(short y1, short y2, short x, unsigned char colour, short width) override;
    void HorizontalLineXOR(short x1, short x2, short y) override;
    void VerticalLineXOR(short y1, short y2, short x) override;
    void LineView(short x1, short y1, short x2, short y2, PegRect& clip, PegColor colour, short width) override;
    void BitmapView(PegPoint where, const PegBitmap* bitmap, const PegRect& clip) override;
    void DrawTextView(PegPoint where, const char* text, PegColor& colour, PegFont* font, short count,
                      PegRect& clip) override;
    void RectMoveView(PegThing* thing, const PegRect& rect, short dx, short dy) override;

    uint8_t* GetVideoAddress() { return frame_; }
    void ConfigureController() {}

    static const unsigned char DefPalette[6];

private:
    void Set(int x, int y, unsigned char colour);
    void Flip(int x, int y, uint8_t bits);
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < target_w_ && y < target_h_; }

    uint8_t frame_[kFrameBytes] = {};
    bool drew_ = false;  // a thing drew since the frame last went out
    uint8_t** columns_ = nullptr;
    uint8_t** saved_columns_ = nullptr;
    int bytes_per_column_ = 8;
    bool into_bitmap_ = false;
    int target_w_ = kPanelWidth, target_h_ = kPanelHeight;
    uint8_t* capture_buffer_ = nullptr;
};

ProMonoScreen* CreatePegScreen();

// Pixel (x, y) of a 1-bit image in the panel's column order; true = set.
bool ImageBit(const PegBitmap* b, int x, int y);
