// Algorithms R-U: scheduled biocide additions. Each event runs one cycle:
// an optional pre-bleed on the bleed relay, an optional dispersant addition
// before or after, the addition itself, and an optional bleed lockout.
#pragma once
#include "control/ctl_output.h"
#include "control/event_schedule.h"

class CtlBiocide : public CtlOutput {
public:
    static constexpr unsigned kRecordBytes = 8;

    CtlBiocide(int relay, char letter);
    ~CtlBiocide() override;

    void Init() override;
    void Reset() override;
    void ReadACF() override;
    void ModeChanged(HOA_e mode) override;
    int Message(int source, int kind, int arg) override;
    void Background() override;
    void Process() override;
    int Save(void* buffer, unsigned size) override;
    void Restore(void* buffer, unsigned size) override;
    void Abort();
    int NewPreBleed();
    int CheckRelay(int relay);

    int Phase() const { return phase_; }
    int Entry() const { return entry_; }
    int BleedRelay() const { return bleedRelay_; }
    int DispersantRelay() const { return dispRelay_; }
    int DispersantMode() const { return dispMode_; }
    int LockoutTime() const { return lockoutTime_; }
    bool PreBleed() const { return preBleed_ != 0; }
    const EventSchedule& Schedule() const { return sched_; }

private:
    bool ValidBleed() const { return bleedRelay_ >= 0 && bleedRelay_ < NumRelays; }
    bool ValidDisp() const { return dispRelay_ >= 0 && dispRelay_ < NumRelays; }
    void LockBleed();
    void ReleaseBleed();
    void MaskBleedLocks(bool suspend);
    // A bleed relay numbered above this one has no control yet at start-up:
    // the manager runs this restore again once every relay has one.
    bool DeferRestore();
    // The entry of a restored record has dosed, or is dosing, in this period.
    void MarkRestoredEntryDone();
    // Settings that cannot be used are traced once, until they change.
    enum { kBadBleed = 1, kBadLockout = 2, kBadDisp = 4 };
    void ReportBadSettings(int bad);

    int phase_ = 0;
    EventSchedule sched_;
    int entry_ = -1;
    int bleedRelay_ = -1;
    uint8_t preBleed_ = 0;
    int lockoutTime_ = 0;
    long lockoutStart_ = 0;
    int dispRelay_ = -1;
    int dispMode_ = 0;
    int lockedBleed_ = -1;  // the relay this control holds the Bio lock on
    int badReported_ = 0;
    // The minute (time / 60) the running or last cycle's event was found in:
    // the idle control keeps the entry through that minute, so a restart
    // inside it knows the event has dosed.
    long eventMinute_ = -1;
};

CtlOutput* NewCtlBiocide(int relay, char letter);
