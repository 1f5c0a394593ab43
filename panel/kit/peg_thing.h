// The kit's base object: a rectangle in a tree of things (parent, first child,
// doubly linked siblings), with status and style bits, four colour slots, a
// signal mask and its message handler.
#pragma once
#include <string>

#include "panel/kit/peg_types.h"

class PegScreen;
class PegPresentationManager;
class PegMessageQueue;
class PegWindow;
struct PegFont;

// Colour slots of a thing.
enum PegColorSlot { PCI_NORMAL = 0, PCI_SELECTED = 1, PCI_NTEXT = 2, PCI_STEXT = 3 };

class PegThing {
public:
    PegThing(const PegRect& rect, WORD id = 0, WORD style = 0);
    PegThing(WORD id = 0, WORD style = 0);
    virtual ~PegThing();
    PegThing(const PegThing&) = delete;
    PegThing& operator=(const PegThing&) = delete;

    virtual int Message(const PegMessage& mesg);
    virtual void Draw();
    // Adds at the head of the child list (moves a present child there).
    virtual void Add(PegThing* child, bool draw = true);
    // Adds at the tail: drawn under the others, last in TAB order.
    virtual void AddToEnd(PegThing* child, bool draw = true);
    virtual PegThing* Remove(PegThing* child, bool draw = true);
    virtual void Resize(const PegRect& rect);
    virtual void ParentShift(int dx, int dy);
    virtual const char* DataGet() { return nullptr; }
    virtual void DataSet(const char*) {}
    // The text as the display shows it (masked fields hide theirs).
    virtual std::string ShownText() {
        const char* t = DataGet();
        return t ? t : "";
    }
    // Whether the thing is a window (its children are its screen).
    virtual bool IsWindow() const { return false; }
    // Where its text's pixels go (empty without text), and what its drawing
    // may change; a screen is legible when no thing paints over another's text.
    virtual PegRect TextRect() { return PegRect(); }
    virtual PegRect PaintRect() { return mReal; }

    void Invalidate();
    void Invalidate(const PegRect&) { Invalidate(); }
    // Posts the signal's message to the parent when the mask allows it.
    bool CheckSendSignal(WORD code);
    void SendSignal(WORD code) { CheckSendSignal(code); }

    PegThing* Parent() const { return mpParent; }
    PegThing* First() const { return mpFirst; }
    PegThing* Next() const { return mpNext; }
    PegThing* Previous() const { return mpPrev; }
    WORD Id() const { return mwId; }
    void SetId(WORD id) { mwId = id; }
    uint8_t Type() const { return muType; }
    void Type(uint8_t t) { muType = t; }
    WORD Style() const { return mwStyle; }
    virtual void Style(WORD s) { mwStyle = s; }
    WORD StatusBits() const { return mwStatus; }
    WORD GetStatus() const { return mwStatus; }
    void AddStatus(WORD bits) { mwStatus = static_cast<WORD>(mwStatus | bits); }
    void RemoveStatus(WORD bits) { mwStatus = static_cast<WORD>(mwStatus & ~bits); }
    bool StatusIs(WORD bits) const { return (mwStatus & bits) == bits; }
    uint8_t GetColor(int slot) const { return muColors[slot & 3]; }
    void SetColor(int slot, uint8_t colour) { muColors[slot & 3] = colour; }
    WORD GetSignals() const { return mwSignalMask; }
    void SetSignals(WORD mask) { mwSignalMask = mask; }
    void AddSignal(WORD code) { mwSignalMask = static_cast<WORD>(mwSignalMask | SIGMASK(code)); }
    int TopScrollMargin() const { return miTopMargin; }
    int BottomScrollMargin() const { return miBottomMargin; }
    void SetScrollMargins(int top, int bottom) {
        miTopMargin = top;
        miBottomMargin = bottom;
    }
    PegFont* GetFont() const { return mpFont; }
    void SetFont(PegFont* f) { mpFont = f; }
    void SetTopMargin(int m) { miTopMargin = m; }
    void SetBottomMargin(int m) { miBottomMargin = m; }

    bool HasFocus() const;
    bool IsTabStop() const { return StatusIs(PSF_TABBABLE); }
    // Whether the thing is on the front window, so drawing reaches the LCD.
    bool Visible() const;
    // The top-level window that holds the thing (itself for a window).
    PegThing* TopWindow();
    // The rectangle drawing of this thing must stay inside.
    PegRect ClipRect() const;
    bool IsChild(const PegThing* child) const;
    // Reorders the child list without drawing: child goes directly after or
    // before sibling (both must be children of this thing).
    void MoveChildAfter(PegThing* child, PegThing* sibling);
    void MoveChildBefore(PegThing* child, PegThing* sibling);

    PegScreen* Screen() const { return mpScreen; }
    PegPresentationManager* Presentation() const { return mpPresentation; }
    PegMessageQueue* MessageQueue() const { return mpMessageQueue; }

    PegRect mReal;    // the whole thing, screen coordinates
    PegRect mClient;  // the part that holds its client children
    PegRect mClip;    // what its parent leaves visible

    static PegScreen* mpScreen;
    static PegPresentationManager* mpPresentation;
    static PegMessageQueue* mpMessageQueue;

protected:
    // Handling of a key the thing does not use: TAB moves the focus, the
    // rest goes to the parent.
    int DefaultKeyHandler(const PegMessage& mesg);
    // The thing's own pixels; children are drawn after it.
    virtual void DrawSelf() {}
    void DrawChildren();
    void Link(PegThing* child, bool at_head);
    void Unlink(PegThing* child);

    PegThing* mpParent = nullptr;
    PegThing* mpFirst = nullptr;
    PegThing* mpNext = nullptr;
    PegThing* mpPrev = nullptr;
    WORD mwId = 0;
    uint8_t muType = TYPE_THING;
    WORD mwStyle = 0;
    WORD mwStatus = 0;
    uint8_t muColors[4] = {WHITE, BLACK, BLACK, WHITE};
    WORD mwSignalMask = 0;
    int miTopMargin = 0, miBottomMargin = 0;
    PegFont* mpFont = nullptr;

    friend class PegPresentationManager;
};

// One line of the control listing the test hook writes: text, rectangle,
// focus and TAB stop of every visible control of the front window.
std::string DumpControls(PegThing* window);
