// A control of the test's own behind an algorithm letter: it switches on
// while the test asks for it (or runs one timed feed), counts its calls and
// saves and restores a record like the controls that keep state.
#pragma once
#include <cstring>

#include "control/output_mgr.h"
#include "core/hw/hardware.h"
#include "core/timer.h"

// The switches and tallies are static arrays of eight indexed by relay_ without a range check, so
// a test can use them without holding the control, and they outlast any one control object until
// Clear.
struct ProbeCtl : public CtlOutput {
    ProbeCtl(int relay, char letter) : CtlOutput(relay, letter) {
        if (invert[relay]) inverted_ = 1;
    }
    void Init() override { ++inits[relay_]; }
    void Reset() override {
        Init();
        ReadACF();
    }
    // A positive feed takes precedence over demand. One scan switches the relay on, a later one
    // that finds no time remaining switches it off and sets fed, and fed then blocks another
    // start.
    void Process() override {
        ++processed[relay_];
        if (feed[relay_] > 0) {
            if (on_ && Remaining(timerStart_, timerLength_) == 0) {
                Off(OS_Blank);
                fed[relay_] = true;
            } else if (!on_ && !fed[relay_]) {
                if (timerLength_ == 0) timerLength_ = feed[relay_];
                On(OS_Blank);
            }
            // Without this return a false demand would switch off the relay the feed has just
            // switched on.
            return;
        }
        if (demand[relay_])
            On(OS_Blank);
        else
            Off(OS_Blank);
    }
    // Writes four bytes but reports saveBytes, so the test chooses the size that is returned. With
    // saveBytes at 0 or a buffer under four bytes nothing is written.
    int Save(void* buffer, unsigned size) override {
        if (saveBytes == 0 || size < 4) return 0;
        unsigned char* p = static_cast<unsigned char*>(buffer);
        p[0] = static_cast<unsigned char>(letter_);
        p[1] = static_cast<unsigned char>(mode_);
        p[2] = static_cast<unsigned char>(0x40 + relay_);
        p[3] = static_cast<unsigned char>(on_);
        return saveBytes;
    }
    // Ignores its arguments and reads the record from FRAM itself. A failed read or another
    // control's letter leaves the relay and restored untouched; the saved mode is not applied.
    void Restore(void*, unsigned) override {
        unsigned char rec[16];
        int slot = output_mgr.OutputStateInAltLoc(relay_);
        if (HW.FRAM_Read2(FRAM_Addr[slot], FRAM_Addr2[slot], rec, 4) != 0) return;
        if (rec[0] != static_cast<unsigned char>(letter_)) return;
        // Relay 2 gives 0x40 + 2 = 66, which differs from the 0 that Clear leaves.
        restored[relay_] = rec[2];
        if (rec[3]) On(OS_Blank);
    }
    int Message(int, int kind, int) override { return kind == 12 && removable[relay_] ? 12 : 0; }
    int Calibrate(bool ended) override {
        ++calibrations[relay_];
        return ended ? 7 : 3;
    }

    static void Clear() {
        memset(demand, 0, sizeof demand);
        memset(feed, 0, sizeof feed);
        memset(fed, 0, sizeof fed);
        memset(invert, 0, sizeof invert);
        memset(processed, 0, sizeof processed);
        memset(inits, 0, sizeof inits);
        memset(restored, 0, sizeof restored);
        memset(removable, 0, sizeof removable);
        memset(calibrations, 0, sizeof calibrations);
        saveBytes = 0;
    }
    static CtlOutput* Make(int relay, char letter) { return new ProbeCtl(relay, letter); }

    static inline bool demand[8];
    static inline int feed[8];
    static inline bool fed[8];
    static inline bool invert[8];
    static inline int processed[8];
    static inline int inits[8];
    static inline int restored[8];
    static inline bool removable[8];
    static inline int calibrations[8];
    static inline int saveBytes = 0;
};

// The probe behind a letter (C unless told) for the life of a test.
class ProbeLetter {
public:
    explicit ProbeLetter(char letter = 'C') : letter_(letter) {
        ProbeCtl::Clear();
        // The previous maker is kept for the destructor, so probes nested on one letter must end
        // in reverse order.
        old_ = OutputMgr::SetControlMaker(letter, ProbeCtl::Make);
    }
    ~ProbeLetter() { OutputMgr::SetControlMaker(letter_, old_); }

private:
    char letter_;
    ControlMaker old_;
};
