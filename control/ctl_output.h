// The control of one relay: everything that does not depend on the
// algorithm. Hand/off/auto with the hand and output time limits, the locks
// interlocks put on the output, the switching of relay and LED with event
// records, the status record in SV, the assigned input, and the state saved
// to FRAM in every Auto scan. Each algorithm derives from it.
#pragma once
#include <atomic>
#include <cstdint>

#include "control/ctl_types.h"
#include "control/live_word.h"
#include "core/String.h"
#include "core/critsec.h"
#include "core/live_data.h"
#include "core/timer.h"

class CtlOutput {
public:
    static constexpr int kStateBytes = 16;

    CtlOutput(int relay, char letter);
    virtual ~CtlOutput();
    CtlOutput(const CtlOutput&) = delete;
    CtlOutput& operator=(const CtlOutput&) = delete;

    virtual void Reset() = 0;
    virtual void ModeChanged(HOA_e) {}
    virtual int Calibrate(bool) { return 0; }
    virtual int Restart() { return 0; }
    virtual int Message(int source, int kind, int arg);
    virtual void ReadACF();
    virtual void ResetMakeup() {}
    virtual void Init() = 0;
    virtual void Process() = 0;
    virtual void Background() {}
    virtual int Save(void* buffer, unsigned size) = 0;
    virtual void Restore(void* buffer, unsigned size) = 0;
    virtual void Changed() {}

    void Initialize(bool restore);
    void Update();
    void Mode(HOA_e mode);
    void On(OutSt_e status);
    void Off(OutSt_e status);
    void Status(OutSt_e status);
    void Lock(Interlock_e kind);
    void Unlock(Interlock_e kind);
    void LockStatus();
    void SetOutput(bool led, bool coil);
    // Leaves the relay as it is to the control that follows in the same
    // scan: the output reads off here, with no switch made or logged.
    void HandOver();
    void AutoControl();
    void HandControl();
    void DecodeInputSource(String& source, float*& value, OutStatus*& relayStatus, int& channel);

    // Copies the relay's saved record to its alternate slot and sets the
    // relay's bit in mask, written to FRAM; 1 when the mask was written.
    static int MoveOutputStateAltFRAMLoc(int relay, char& mask);

    int Relay() const { return relay_; }
    char Letter() const { return letter_; }
    int LockMask() const { return lockMask_; }
    HOA_e CurrentMode() const { return mode_; }
    bool IsOn() const { return on_; }
    bool Inverted() const { return inverted_ != 0; }
    int InputChannel() const { return inputChannel_; }
    bool InputIs420() const { return inputIs420_ != 0; }
    int OutputLimit() const { return outputLimit_; }
    int HandLimit() const { return handLimit_; }
    // The relay's status record (SV record 0-7).
    OutStatus& Record() const { return SV.output[relay_]; }
    void ClearTimeOutAlarm() { LiveStoreByte(*timeOutAlarm_, 0); }

protected:
    void RelayOn(OutSt_e status);
    void RelayOff(OutSt_e status);
    bool Locked() const { return lockMask_ != 0; }

    // A timed feed on the base's timer: the seconds still owed are the timer
    // length, which keeps counting across locks and grows while feeding.
    void AddFeedTime(long seconds);
    // One Auto step of the feed: off once its time has run, on while time is owed.
    void RunTimedFeed();
    long FeedTimeLeft() { return on_ ? Remaining(timerStart_, timerLength_) : timerLength_; }
    // A feed restored after a restart: on for the seconds still owed, else off.
    void ResumeTimedFeed(long left, OutSt_e status);
    // The part volume counted before a restart: taken off the base, or kept
    // until the base is known.
    static void RestorePartVolume(float saved, float& base, float& pending);
    // The saved record of a feed timed from a counted volume (the flow and
    // mass-balance feeds): the seconds owed, the part volume counted towards
    // the next feed, and the status.
    static constexpr unsigned kVolumeFeedRecord = 16;
    int SaveVolumeFeed(void* buffer, unsigned size, float counted);
    // Resumes such a feed after a restart; false when no record of this control is saved.
    bool RestoreVolumeFeed(const char* kind, float& base, float& pending);

    // The relay's record saved before a restart (from its alternate slot
    // while parked); false when it does not read back intact.
    bool ReadSavedRecord(unsigned char* record, unsigned size) const;
    // A status code read from a saved record: anything outside the table is blank.
    static OutSt_e SavedStatus(int32_t code) { return code >= 0 && code < OS_Count ? static_cast<OutSt_e>(code) : OS_Blank; }
    // A saved record starts with the letter and the mode.
    int StartRecord(void* buffer, unsigned size, unsigned length) const;
    // Floats in a saved record, little-endian like its ints.
    static void PutRecordFloat(unsigned char* out, float v);
    static float GetRecordFloat(const unsigned char* in);

    bool on_ = false;
    bool wantedOn_ = false;
    OutSt_e status_ = OS_Blank;
    OutSt_e savedStatus_ = OS_Blank;
    HOA_e mode_ = HOA_Auto;
    int inverted_ = 0;
    int lockMask_ = 0;
    int handLimit_ = 0;    // s; 0 no limit, negative: Hand refused
    char letter_;
    float* inputValue_ = nullptr;
    OutStatus* inputRelay_ = nullptr;
    int inputChannel_ = -1;
    int inputIs420_ = 0;
    int relay_;
    long timerStart_ = 0;
    long onStart_ = 0;
    long handStart_ = 0;
    int outputLimit_ = 0;  // s; 0 no limit
    uint8_t* timeOutAlarm_;
    long timerLength_ = 0;
    // Update is running: a switch made meanwhile reaches the coil in it.
    bool inUpdate_ = false;
    // Switched on outside Update (a lock released by another thread or
    // relay): the coil follows at the next Update, and the timers with it.
    bool onBeforeCoil_ = false;
};

// Serialises Mode, On and Off across the scan, web and panel threads.
// Taken only through SwitchLock, never with a CritLock of its own: Mode runs
// the control's Reset (and so its Init and ReadACF) inside it, and any of
// these may switch the relay again. A new control needs no care here.
extern CritSec output_change;

// Holds output_change, or passes through on a thread that holds it already.
class SwitchLock {
public:
    SwitchLock();
    ~SwitchLock();
    SwitchLock(const SwitchLock&) = delete;
    SwitchLock& operator=(const SwitchLock&) = delete;

private:
    bool taken_;
};
// 1 while start-up holds every control; controls built meanwhile hold lock 0.
extern std::atomic<uint8_t> ctl_hold;

// The one buffer that carries a control's FRAM record to and from FRAM.
extern unsigned char ctl_state_buffer[CtlOutput::kStateBytes];

// FRAM record slots: value and complement addresses, entries 0-7 the relays,
// 8-15 the alternate slots of parked controls.
extern const unsigned short FRAM_Addr[16];
extern const unsigned short FRAM_Addr2[16];
constexpr unsigned short kFramAltMask = 1065;
constexpr unsigned short kFramAltMaskCopy = 1064;

// A [Relays] time-limit key (minutes) of relay 0-7 in seconds, held within
// the int range.
int RelayTimeLimit(const String& tmpl, int relay);
// The output time limit of relay 0-7 in seconds; 0 (none) for a negative one.
int RelayOutputLimit(int relay);

// Whole steps a meter total has advanced past *mark (see TrackVolume).
int TrackVolume(float total, float step, float* mark, float* last);
// 0 keep, 1 switch off, 2 switch on, 18 input error.
int Setpoint(float value, float setpoint, float deadband, Direction_e direction, bool on);
bool InputRangeError(float value, float low, float high);
float VolConvFact(char from, char to);
