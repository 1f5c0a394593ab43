/*
 * Doses biocide through one relay as a cycle of numbered phases. Background finds a due schedule
 * entry and sets phase 2; Process then walks through the optional pre-bleed (3-4), dispersant
 * before the dose (6-7), the dose (8-10), dispersant after it (11-12) and the bleed lockout
 * (14-16) back to idle at 0. Message lets the bleed and dispersant relays move a waiting phase on
 * or end the cycle, and Abort ends it early. Save and Restore carry the phase and its remaining
 * time over a restart.
 */
#include "control/ctl_biocide.h"

#include <cstdio>
#include <ctime>
#include <new>

#include "control/acf_read.h"
#include "control/ctl_prebleed.h"
#include "control/interlocks.h"
#include "control/live_word.h"
#include "control/output_mgr.h"
#include "core/acf_vocab.h"
#include "core/clog.h"
#include "core/hw/hardware.h"
#include "core/system_alarms.h"
#include "core/trace.h"
#include "platform/plat.h"

namespace {
// Per bleed relay, the biocide relays holding its Bio lock: biocide relays
// sharing one bleed relay must not end each other's lockout.
int bioHolders[NumRelays];

// A relay named "R1".."R8"; -1 for anything else and for the relay itself.
int NamedRelay(const String& value, int self) {
    if (value.length < 2 || value[0] != 'R' || value[1] < '1' || value[1] > '8') return -1;
    int r = value[1] - '1';
    return r == self ? -1 : r;
}

EventSchedule::Kind KindOf(char letter) {
    switch (letter) {
        case 'S': return EventSchedule::Week1;
        case 'T': return EventSchedule::Week2;
        case 'U': return EventSchedule::Week4;
        default: return EventSchedule::Daily;
    }
}

String BioKey(const String& tmpl, int relay) { return AcfKey(tmpl, a_fiBioTimerXIndex, relay + 1); }
}  // namespace

CtlBiocide::CtlBiocide(int relay, char letter) : CtlOutput(relay, letter) { CtlBiocide::Init(); }

CtlBiocide::~CtlBiocide() {
    if (phase_ != 0) Abort();
    ReleaseBleed();
    LiveStoreByte(SV.alarms.byte[AlarmByteOf(kAlarmBiocideSkipped1, relay_ + 1)], 0);
}

void CtlBiocide::Init() {
    phase_ = 0;
    entry_ = -1;
    bleedRelay_ = -1;
    dispRelay_ = -1;
    preBleed_ = 0;
    lockoutTime_ = 0;
    lockoutStart_ = 0;
    dispMode_ = 0;
    sched_.Clear(plat::time());
    sched_.kind = KindOf(letter_);
    DD.scheduleWeek[relay_] = 1;
    Record().cycleActive = 0;
}

void CtlBiocide::Reset() {
    if (phase_ != 0) Abort();
    // The events handled in this period stay handled, and the settings are
    // compared with the ones in use, not with the cleared ones.
    EventSchedule handled = sched_;
    int bleed = bleedRelay_, lockout = lockoutTime_, disp = dispRelay_, dispMode = dispMode_;
    uint8_t preBleed = preBleed_;
    Init();
    sched_ = handled;
    bleedRelay_ = bleed;
    lockoutTime_ = lockout;
    dispRelay_ = disp;
    dispMode_ = dispMode;
    preBleed_ = preBleed;
    ReadACF();
}

// Reads the settings into locals first and compares them with the members, because a running cycle
// has to be aborted on the old relays before the new ones are taken over.
void CtlBiocide::ReadACF() {
    CtlOutput::ReadACF();
    String bleedName = AcfText(a_sBioTimers, BioKey(a_fBioTimerXBleedRelay, relay_));
    int bleed = NamedRelay(bleedName, relay_);
    int bad = bleedName.length > 0 && bleed < 0 ? kBadBleed : 0;
    uint8_t preBleed = 0;
    int lockout = 0;
    if (bleed >= 0) {
        String kind = AcfText(a_sBioTimers, BioKey(a_fBioTimerXPreBleed, relay_));
        preBleed = kind == "TB" || kind == "CB";
        long minutes = AcfLong(a_sBioTimers, BioKey(a_fBioTimerXBleedLockoutTime, relay_));
        // Minutes become seconds, 90 giving 5400; a value outside 0 to 1440 counts as no lockout
        // and is reported.
        lockout = minutes >= 0 && minutes <= 1440 ? static_cast<int>(minutes * 60) : 0;
        if (minutes < 0 || minutes > 1440) bad |= kBadLockout;
        // A bleed relay with neither pre-bleed nor lockout has nothing to do in the cycle, so it
        // is dropped.
        if (!preBleed && lockout == 0) bleed = -1;
    }
    int dispMode = 0;
    int disp = -1;
    String add = AcfText(a_sBioTimers, BioKey(a_fBioTimerXDispersantAddition, relay_));
    if (add == "BB" || add == "AB") {
        dispMode = add == "BB" ? 1 : 2;
        disp = NamedRelay(AcfText(a_sBioTimers, BioKey(a_fBioTimerXDispersantRelay, relay_)), relay_);
        if (disp < 0) {
            dispMode = 0;
            bad |= kBadDisp;
        }
    }
    ReportBadSettings(bad);
    EventSchedule fresh = sched_;
    bool changed = fresh.Read(KindOf(letter_), a_sBioTimers, relay_);
    changed = changed || preBleed != preBleed_ || bleed != bleedRelay_ || lockout != lockoutTime_ ||
              dispMode != dispMode_ || disp != dispRelay_;
    // A running cycle ends on the relays it started with.
    if (changed && phase_ != 0) Abort();
    bleedRelay_ = bleed;
    preBleed_ = preBleed;
    lockoutTime_ = lockout;
    dispMode_ = dispMode;
    dispRelay_ = disp;
    sched_ = fresh;
    if (changed) sched_.Forget();
}

// A bad setting is traced when it appears, not at every reread; since badReported_ takes over the
// present set, one that goes and comes back is traced again. The bits must follow the order of
// kWhat.
void CtlBiocide::ReportBadSettings(int bad) {
    static const char* const kWhat[] = {"bleed relay", "bleed lockout time", "dispersant relay"};
    for (int k = 0; k < 3; ++k)
        if ((bad & (1 << k)) && !(badReported_ & (1 << k))) Trace(1, "R%d biocide: %s not usable, taken as none", relay_ + 1, kWhat[k]);
    badReported_ = bad;
}

void CtlBiocide::ModeChanged(HOA_e mode) {
    if (mode_ == HOA_Auto && mode != HOA_Auto && phase_ != 0) Abort();
}

void CtlBiocide::LockBleed() {
    if (!ValidBleed()) return;
    ReleaseBleed();
    lockedBleed_ = bleedRelay_;
    bioHolders[lockedBleed_] |= 1 << relay_;
    output_mgr.Lock(lockedBleed_, IL_Bio);
}

void CtlBiocide::ReleaseBleed() {
    if (lockedBleed_ < 0) return;
    int bleed = lockedBleed_;
    lockedBleed_ = -1;
    // With relay indexes 2 and 4 holding, the mask is 20; releasing 2 leaves 16, and the bleed
    // relay stays locked until 4 lets go.
    bioHolders[bleed] &= ~(1 << relay_);
    if (bioHolders[bleed] == 0) output_mgr.Unlock(bleed, IL_Bio);
}

void CtlBiocide::MaskBleedLocks(bool suspend) {
    if (!ValidBleed()) return;
    Interlocks.outputs[bleedRelay_].MaskLock(relay_, suspend);
    Interlocks.outputs[relay_].MaskLock(bleedRelay_, suspend);
}

// Tells the partners with messages 3 and 8, the counterparts of the requests 2 and 7 sent by
// Process. phase_ is cleared last, so a reply that steps the phase meanwhile has no lasting
// effect.
void CtlBiocide::Abort() {
    Off(OS_Blank);
    Record().cycleActive = 0;
    onStart_ = 0;
    timerStart_ = 0;
    lockoutStart_ = 0;
    timerLength_ = 0;
    if (bleedRelay_ >= 0) output_mgr.Message(bleedRelay_, relay_, 3, 0);
    if (dispRelay_ >= 0) output_mgr.Message(dispRelay_, relay_, 8, 0);
    ReleaseBleed();
    phase_ = 0;
}

// Answers 1 when there is no point in waiting for relay r: its number is out of range, it is not
// in Auto, or it is off and answers 0 to message 15.
int CtlBiocide::CheckRelay(int r) {
    if (r < 0 || r >= NumRelays || SV.output[r].mode != HOA_Auto) return 1;
    return !SV.output[r].on && output_mgr.Message(r, relay_, 15, 0) == 0 ? 1 : 0;
}

// Makes sure a pre-bleed control, known by its answer '+' to message 10, sits on the bleed relay.
// On 0 the cycle goes on to the dose without pre-bleed.
int CtlBiocide::NewPreBleed() {
    if (!ValidBleed() || SV.output[bleedRelay_].mode != HOA_Auto) return 0;
    if (output_mgr.Message(bleedRelay_, relay_, 10, 0) == '+') return 1;
    CtlOutput* pre = NewCtlPreBleed(bleedRelay_);
    if (!pre) return 0;
    if (!output_mgr.AddObject(bleedRelay_, pre)) {
        // The manager did not take the object, so it still belongs to this method and is deleted
        // here.
        delete pre;
        return 0;
    }
    return 1;
}

// Kinds 4 and 9 move on a phase that waits for the bleed or dispersant relay, and 11 cancels the
// cycle. A known kind returns 1 even when the source or phase does not match and nothing is done.
int CtlBiocide::Message(int source, int kind, int) {
    switch (kind) {
        case 4:
            if (source == bleedRelay_ && phase_ == 4) {
                Interlocks.outputs[bleedRelay_].MaskLock(relay_, false);
                phase_ = 5;
            }
            return 1;
        case 9:
            if (source == dispRelay_) {
                if (phase_ == 7) phase_ = 8;
                else if (phase_ == 12) phase_ = 13;
            }
            return 1;
        case 11:
            if (source == bleedRelay_ || source == dispRelay_) {
                if (phase_ != 0) Abort();
                sched_.Forget();
            }
            return 1;
        default:
            return 0;
    }
}

// An event that falls due during a cycle aborts that cycle, raises the skipped alarm and starts
// its own cycle; a later event that finds the control idle clears the alarm.
void CtlBiocide::Background() {
    int week = DD.scheduleWeek[relay_];
    int found = sched_.Check(plat::time(), &week);
    DD.scheduleWeek[relay_] = week;
    if (found >= 0) {
        uint8_t& skipped = SV.alarms.byte[AlarmByteOf(kAlarmBiocideSkipped1, relay_ + 1)];
        if (phase_ != 0) {
            Abort();
            skipped = 1;
        } else {
            skipped = 0;
        }
        phase_ = 2;
        entry_ = found;
        eventMinute_ = static_cast<long>(sched_.lastCheck / 60);
    }
    // Process does not run while locked, and so nothing is saved: the
    // event must not be lost to a power loss meanwhile.
    if (found >= 0 && Locked()) {
        int n = Save(ctl_state_buffer, kStateBytes);
        if (n > 0) HW.FRAM_Write2(FRAM_Addr[relay_], FRAM_Addr2[relay_], ctl_state_buffer, n);
    }
}

// A break goes straight on to the next phase in the same call, a return waits for the next call;
// with no partners set, a cycle gets from phase 2 to the dose in phase 9 in one call.
void CtlBiocide::Process() {
    for (;;) {
        switch (phase_) {
            case 0:
                // entry_ outlives the cycle until the minute of its event is over, so a record
                // saved in that minute still names it and Restore can mark it as handled.
                if (sched_.lastCheck / 60 != eventMinute_) entry_ = -1;
                Off(OS_Blank);
                Record().cycleActive = 0;
                onStart_ = 0;
                return;
            case 1:
                phase_ = 2;
                return;
            case 2:
                Off(OS_Blank);
                Record().cycleActive = 1;
                phase_ = preBleed_ ? 3 : 5;
                break;
            case 3: {
                Off(OS_PreBleed);
                MaskBleedLocks(true);
                int accepted = NewPreBleed() ? output_mgr.Message(bleedRelay_, relay_, 2, 0) : 0;
                phase_ = accepted == 1 ? 4 : 5;
                break;
            }
            case 4:
                Off(OS_PreBleed);
                // Message 4 also ends this wait; the poll covers a bleed relay that was stopped or
                // taken out of Auto without sending it.
                if (!CheckRelay(bleedRelay_)) return;
                phase_ = 5;
                break;
            case 5:
                Off(OS_Blank);
                MaskBleedLocks(false);
                phase_ = dispMode_ == 1 ? 6 : 8;
                break;
            case 6:
            case 11:
                Off(OS_DispersantAdd);
                // An accepted request leads to the waiting phase, 7 or 12; a refused one skips it,
                // to 8 or 13.
                phase_ = output_mgr.Message(dispRelay_, relay_, 7, 0) ? phase_ + 1 : phase_ + 2;
                break;
            case 7:
            case 12:
                Off(OS_DispersantAdd);
                if (!CheckRelay(dispRelay_)) return;
                ++phase_;
                break;
            case 8:
                On(OS_BioAdd);
                timerLength_ = entry_ >= 0 && entry_ < EventSchedule::kEntries ? sched_.entry[entry_].duration : 0;
                phase_ = 9;
                break;
            case 9:
                On(OS_BioAdd);
                if (Remaining(timerStart_, timerLength_) > 0) return;
                phase_ = 10;
                break;
            case 10:
                Off(OS_Blank);
                timerLength_ = 0;
                phase_ = dispMode_ == 2 ? 11 : 13;
                break;
            case 13:
                Off(OS_Blank);
                onStart_ = 0;
                phase_ = lockoutTime_ ? 14 : 17;
                break;
            case 14:
                Off(OS_BleedLockoutTime);
                LockBleed();
                lockoutStart_ = rtime();
                phase_ = 15;
                break;
            case 15:
                Off(OS_BleedLockoutTime);
                if (Elapsed(lockoutStart_) < lockoutTime_) return;
                phase_ = 16;
                break;
            case 16:
                Off(OS_Blank);
                lockoutStart_ = 0;
                ReleaseBleed();
                phase_ = 17;
                break;
            case 17:
                Off(OS_Blank);
                phase_ = 0;
                Record().cycleActive = 0;
                return;
            default:
                // Abort sets phase 0, and the loop then settles it as idle and returns.
                Abort();
                break;
        }
    }
}

// Stores the time left, not a clock time, so time without power does not count: a dose of 600 s
// saved after 200 s holds 400.
int CtlBiocide::Save(void* buffer, unsigned size) {
    int n = StartRecord(buffer, size, kRecordBytes);
    if (n == 0) return 0;
    unsigned char* p = static_cast<unsigned char*>(buffer);
    p[2] = static_cast<unsigned char>(phase_);
    p[3] = static_cast<unsigned char>(entry_);
    long left = 0;
    if (phase_ == 4)
        left = output_mgr.Message(bleedRelay_, relay_, 14, 0);
    else if (phase_ == 9)
        left = on_ ? Remaining(timerStart_, timerLength_) : timerLength_;
    else if (phase_ == 15)
        left = lockoutTime_ - Elapsed(lockoutStart_);
    PutLe32(p + 4, static_cast<uint32_t>(left > 0 ? left : 0));
    return n;
}

// A bleed relay with a higher number that answers 0 to message 10 has no control to talk to yet,
// so message 13 to the manager puts this restore off.
bool CtlBiocide::DeferRestore() {
    if (bleedRelay_ > relay_ && output_mgr.Message(bleedRelay_, relay_, 10, 0) == 0) {
        output_mgr.Message(kMsgToManager, relay_, 13, 0);
        return true;
    }
    return false;
}

void CtlBiocide::MarkRestoredEntryDone() {
    time_t now = plat::time();
    struct tm local {};
    if (!localtime_r(&now, &local)) return;
    // Only an event of this very minute could be found again after the
    // restart; an idle record names an entry only through its minute.
    bool running = phase_ >= 2 && phase_ <= 17;
    // An entry at 08:30 is minute 510: an idle record restored at 08:30 marks it, one restored at
    // 08:31 does not. A running cycle marks its entry whatever the time.
    if (running || sched_.entry[entry_].minute == 60 * local.tm_hour + local.tm_min) {
        sched_.MarkHandled(entry_, now);
        eventMinute_ = static_cast<long>(now / 60);
    }
}

void CtlBiocide::Restore(void*, unsigned) {
    unsigned char rec[kRecordBytes];
    if (!ReadSavedRecord(rec, sizeof rec)) return;
    // A record another algorithm left behind, or an entry outside the
    // schedule, is no cycle of this control.
    if (rec[0] != static_cast<unsigned char>(letter_) || rec[3] >= EventSchedule::kEntries) {
        phase_ = 0;
        return;
    }
    phase_ = rec[2];
    entry_ = rec[3];
    MarkRestoredEntryDone();
    int32_t left = static_cast<int32_t>(GetLe32(rec + 4));
    if (left < 0 || left > 86400) return;
    if (phase_ < 2 || phase_ > 17) {
        phase_ = 0;
        return;
    }
    if (phase_ == 2 || phase_ == 17) return;
    switch (phase_) {
        case 4:
            Off(OS_PreBleed);
            if (DeferRestore()) return;
            Record().cycleActive = 1;
            // The interlock masks are not part of the record and are set again.
            MaskBleedLocks(true);
            NewPreBleed();
            // Message 2 asks for the pre-bleed anew, and 13 then gives it the time that was left.
            if (output_mgr.Message(bleedRelay_, relay_, 2, 0) == 1) output_mgr.Message(bleedRelay_, relay_, 13, left);
            break;
        case 9:
            Record().cycleActive = 1;
            On(OS_BioAdd);
            timerLength_ = left;
            break;
        case 15:
            if (DeferRestore()) return;
            Record().cycleActive = 1;
            Off(OS_BleedLockoutTime);
            LockBleed();
            // The start is set back in time: with a lockout of 5400 s and 1800 s left it lies 3600
            // s ago, so phase 15 waits just the remaining 1800 s.
            lockoutStart_ = rtime() + left - lockoutTime_;
            break;
        default:
            Record().cycleActive = 1;
            break;
    }
}

CtlOutput* NewCtlBiocide(int relay, char letter) { return new (std::nothrow) CtlBiocide(relay, letter); }
