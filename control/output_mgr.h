// The output manager owns the eight relay controls: it builds each from the
// algorithm letter in [Relays] RXType and replaces it when the letter
// changes, restores saved state after a short power loss, updates every
// control once per scan, routes messages between controls and from outside,
// and can put a temporary control in front of a relay's own one.
#pragma once
#include "control/ctl_output.h"
#include "control/ctl_types.h"

// Builds the control of one algorithm; null when out of memory.
using ControlMaker = CtlOutput* (*)(int relay, char letter);

// Message sources beside the relays 0-7 and -1.
constexpr int kMsgFromManager = 16;
constexpr int kMsgFromOutside = 17;  // web, data log
constexpr int kMsgToManager = 16;
constexpr int kMsgToAll = -1;

class OutputMgr {
public:
    OutputMgr();
    // The controls are left in place at exit: deleting them would switch
    // relays through a board link that may already be gone.
    ~OutputMgr() = default;
    OutputMgr(const OutputMgr&) = delete;
    OutputMgr& operator=(const OutputMgr&) = delete;

    void Initialize();
    CtlOutput* NewControl(int relay);
    void CheckAlgoChange(int relay);
    void Update();
    void SetMode(int relay, int mode);
    void Lock(int relay, int kind);
    void Unlock(int relay, int kind);
    int Message(int target, int source, int kind, int arg);
    int HandleMessage(int source, int kind, int arg);
    void AllOff();
    int Calibrate(int channel, bool ended);
    int AddObject(int relay, CtlOutput* control);
    int RemoveObject(int relay);
    void DelayedRemoveObject(int relay);
    bool ReadAltFRAMOutputMask();
    int OutputStateInAltLoc(int relay);

    // Slot 0-15 (8-15 the parked controls); null when empty.
    CtlOutput* Control(int slot) const { return slot >= 0 && slot < 16 ? slots_[slot] : nullptr; }
    unsigned char AltMask() const { return static_cast<unsigned char>(altMask_); }
    // Deletes every control (each switches its relay off) and starts empty.
    void DeleteControls();

    // The trace name of an algorithm letter.
    static const char* TraceName(char letter);
    // The letter configured for a relay: the first character of RXType, 'N'
    // when missing or empty.
    static char ConfiguredLetter(int relay);
    // Puts another class behind a letter A-Y; returns the one it replaces.
    static ControlMaker SetControlMaker(char letter, ControlMaker maker);

private:
    CtlOutput* slots_[16];
    int unused_[2];
    int pendingRemoval_;
    char altMask_;
};

extern OutputMgr output_mgr;
