// The GUI kit's basic records and numbers: rectangles, colours, images,
// fonts, the message record, message types, key codes, status and style bits.
#pragma once
#include <cstdint>
#include <cstring>

class PegThing;

using WORD = uint16_t;
using SIGNED = int16_t;

// Inclusive on all four sides.
struct PegPoint {
    // Signed, because scrolling can move a thing above or to the left of the screen.
    SIGNED x = 0, y = 0;
};

struct PegRect {
    // The default is empty: right -1 and left 0 give width 0.
    SIGNED wLeft = 0, wTop = 0, wRight = -1, wBottom = -1;
    PegRect() = default;
    // Values are cut to 16 bits without a check, so callers must stay within -32768 to 32767.
    PegRect(int l, int t, int r, int b)
        : wLeft(static_cast<SIGNED>(l)), wTop(static_cast<SIGNED>(t)), wRight(static_cast<SIGNED>(r)),
          wBottom(static_cast<SIGNED>(b)) {}
    void Set(int l, int t, int r, int b) { *this = PegRect(l, t, r, b); }
    // Both edges count: 0 to 9 is 10 wide. An inverted rectangle can give a negative size, so test
    // IsEmpty before using it.
    int Width() const { return wRight - wLeft + 1; }
    int Height() const { return wBottom - wTop + 1; }
    bool IsEmpty() const { return wRight < wLeft || wBottom < wTop; }
    bool Contains(int x, int y) const { return x >= wLeft && x <= wRight && y >= wTop && y <= wBottom; }
    // Rectangles that do not meet give an inverted one: 0 to 9 with 20 to 29 becomes 20 to 9,
    // which IsEmpty reports. Further cuts keep it empty, since left and top only grow while right
    // and bottom only shrink.
    PegRect operator&(const PegRect& o) const {
        return PegRect(wLeft > o.wLeft ? wLeft : o.wLeft, wTop > o.wTop ? wTop : o.wTop,
                       wRight < o.wRight ? wRight : o.wRight, wBottom < o.wBottom ? wBottom : o.wBottom);
    }
    bool Overlap(const PegRect& o) const { return !(*this & o).IsEmpty(); }
    void Shift(int dx, int dy) {
        wLeft = static_cast<SIGNED>(wLeft + dx);
        wRight = static_cast<SIGNED>(wRight + dx);
        wTop = static_cast<SIGNED>(wTop + dy);
        wBottom = static_cast<SIGNED>(wBottom + dy);
    }
    // Compares the coordinates alone, so two empty rectangles may be unequal.
    bool operator==(const PegRect& o) const {
        return wLeft == o.wLeft && wTop == o.wTop && wRight == o.wRight && wBottom == o.wBottom;
    }
};

constexpr uint8_t BLACK = 0;
constexpr uint8_t WHITE = 1;
constexpr uint8_t CF_FILL = 0x01;

struct PegColor {
    uint8_t uForeground = BLACK, uBackground = WHITE, uFlags = 0;
    PegColor() = default;
    PegColor(uint8_t fg, uint8_t bg, uint8_t flags) : uForeground(fg), uBackground(bg), uFlags(flags) {}
};

constexpr uint8_t BMF_RLE = 0x01;

// Pixel formats: see the screen driver.
struct PegBitmap {
    uint8_t uFlags = 0;
    uint8_t uBitsPix = 1;
    WORD wWidth = 0;
    WORD wHeight = 0;
    uint8_t dTransColor = 255;
    // The record has no destructor and a copy shares this pointer; PegScreen::DestroyBitmap
    // releases it with delete[].
    uint8_t* pStart = nullptr;
};

// Row data: wHeight rows of wBytesPerLine bytes; glyph c occupies the bits
// from pOffsets[c - wFirstChar] to pOffsets[c - wFirstChar + 1], MSB first.
struct PegFont {
    uint8_t uType = 0;
    uint8_t uAscent = 0;
    uint8_t uDescent = 0;
    uint8_t uHeight = 0;
    WORD wBytesPerLine = 0;
    WORD wFirstChar = 0;
    WORD wLastChar = 0;
    // Needs one entry more than there are glyphs, because a glyph ends where the next begins:
    // characters 32 to 126 are 95 glyphs and take 96 offsets.
    const WORD* pOffsets = nullptr;
    PegFont* pNext = nullptr;
    const uint8_t* pData = nullptr;
};

// The kit's message record; the queues copy it whole.
struct PegMessage {
    WORD wType = 0;
    SIGNED iData = 0;  // key code, timer id, control id
    // When null, DispatchMessage picks the receiver by message type.
    PegThing* pTarget = nullptr;
    PegThing* pSource = nullptr;
    PegMessage* Next = nullptr;
    // Both views share the same eight bytes. The braces zero them, so KeyState is 0 unless a
    // sender sets it.
    union {
        uint32_t lData[2];
        uint8_t bytes[8];
    } Payload{};

    PegMessage() = default;
    explicit PegMessage(WORD type, PegThing* target = nullptr, SIGNED param = 0)
        : wType(type), iData(param), pTarget(target) {}
    // The spelling the screens use.
    WORD& Type() { return wType; }
    uint32_t KeyState() const { return Payload.lData[0]; }
};

enum PegMessageType : WORD {
    PM_CURRENT = 15,
    PM_NONCURRENT = 16,
    PM_TIMER = 29,
    PM_KEY = 30,
    PM_TAB = 40,
    PM_BACKTAB = 41,
    PM_KEYPRESSED = 42,
    PM_SHOWSYSINFO = 43,
    PM_SHOWUPGRADE = 44,
    PM_PREVWINDOW = 45,
    // Plain message types must stay below this value. It must also remain a multiple of 16, or the
    // low four bits of a signal type would no longer be its code.
    FIRST_SIGNAL = 128,
};

enum PegKey : SIGNED {
    PK_BACKSPACE = 8,
    PK_TAB = 9,
    PK_CR = 13,
    PK_ESC = 27,
    // Keys without a character start at 600, clear of the one-byte character codes that share
    // iData with them.
    PK_DELETE = 600,
    PK_HOME = 602,
    PK_END = 603,
    PK_LNUP = 606,
    PK_LNDN = 607,
    PK_LEFT = 608,
    PK_RIGHT = 609,
    PK_F1 = 650,
    PK_F2 = 651,
    PK_F3 = 652,
    PK_F4 = 653,
};
// A backward TAB is PK_TAB with this bit in the first payload word, not a key code of its own.
constexpr uint32_t KS_BACKTAB = 0x10;

// Signal codes; the message type is FIRST_SIGNAL + 16 * id + code.
enum PegSignal : WORD {
    // Codes must stay below 16: they fill the low four bits of the message type and pick one bit
    // of a 16-bit mask.
    PSF_FOCUS_RECEIVED = 1,
    PSF_FOCUS_LOST = 2,
    PSF_KEY_RECEIVED = 3,
    PSF_CLICKED = 8,
    PSF_SPIN_DOWN = 9,
    PSF_TEXT_EDITDONE = 10,
    PSF_DOT_ON = 11,
    PSF_DOT_OFF = 12,
};
// Code 8 gives 0x0100; a code of 16 or more would be cut to 0 and match no mask.
constexpr WORD SIGMASK(WORD code) { return static_cast<WORD>(1u << code); }
// Ids up to 4087 fit, as 128 + 16 * 4087 + 15 = 65535. From 4088 on the type wraps and falls among
// the plain messages.
constexpr WORD SignalType(WORD id, WORD code) { return static_cast<WORD>(FIRST_SIGNAL + 16 * id + code); }

// Status bits of a thing.
constexpr WORD PSF_CURRENT = 0x0001;
constexpr WORD PSF_SELECTABLE = 0x0004;
constexpr WORD PSF_SIZEABLE = 0x0008;
constexpr WORD PSF_MOVEABLE = 0x0010;
// Read by ClipRect on the child, not on the parent.
constexpr WORD PSF_NONCLIENT = 0x0020;
constexpr WORD PSF_ACCEPTS_FOCUS = 0x0040;
constexpr WORD PSF_VISIBLE = 0x0100;
constexpr WORD PSF_TAB_STOP = 0x0200;
// Takes a thing out of the TAB order in collect_stops, even when both TAB bits are set.
constexpr WORD PSF_DISABLED = 0x0800;
// Two bits, 0x0240; StatusIs asks for both, so a thing with only one of them is no TAB stop.
constexpr WORD PSF_TABBABLE = PSF_ACCEPTS_FOCUS | PSF_TAB_STOP;

// Style bits.
constexpr WORD FF_NONE = 0x0001;
constexpr WORD FF_THIN = 0x0002;
constexpr WORD AF_ENABLED = 0x8000;
// Style and status are separate words, so sharing 0x0004 with PSF_SELECTABLE causes no clash.
constexpr WORD BF_SELECTED = 0x0004;
constexpr WORD BF_FULLBORDER = 0x0008;  // ENTER clicks a focused button
constexpr WORD TJ_RIGHT = 0x0020;
constexpr WORD TJ_LEFT = 0x0040;
constexpr WORD TJ_CENTER = 0x0080;
constexpr WORD EF_EDIT = 0x0100;
constexpr WORD EF_WRAP = 0x0400;
constexpr WORD SB_VERTICAL = 0x1000;
constexpr WORD TT_COPY = 0x2000;
constexpr WORD PS_TABSTOP = 0x8000;

// Thing types.
enum PegThingType : uint8_t {
    // The values fit the one-byte muType. A type that type_name does not list appears as "thing"
    // in the control listing.
    TYPE_THING = 0,
    TYPE_TITLE = 1,
    TYPE_PROMPT = 3,
    TYPE_TEXTBUTTON = 6,
    TYPE_BMBUTTON = 7,
    TYPE_RADIOBUTTON = 8,
    TYPE_STRING = 12,
    TYPE_TEXTBOX = 13,
    TYPE_SPINBUTTON = 15,
    TYPE_PROGRESSBAR = 18,
    // AutoScroll tests for this value to look past the group to the window around it.
    TYPE_GROUP = 25,
    TYPE_WINDOW = 40,
    TYPE_DECORATEDWIN = 41,
    TYPE_PRESENTATION = 50,
};
