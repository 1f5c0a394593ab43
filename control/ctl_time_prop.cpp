/*
 * Turns the distance between input and setpoint into a share of on-time, worked out once at the
 * start of each period. Process runs the period and uses the base class timer first for the on
 * part and then for the off rest. Background notes when a lock began, and the next Process moves
 * or drops the period accordingly. A cycleStart_ or lockStart_ of 0 means that none is running.
 */
#include "control/ctl_time_prop.h"

#include <new>

#include "control/acf_read.h"
#include "core/acf_vocab.h"

namespace {
constexpr long kMaxPeriod = 86400;  // one day

String Key(const String& tmpl, int relay) { return AcfKey(tmpl, a_fiTimeProportionalXIndex, relay + 1); }
}  // namespace

// With a period of 600 s, a band of 2.0 and an error of 0.5 this gives 150 s. Fractions are cut,
// so a share under one second gives 0. The negated tests also turn a NaN error into 0.
int TimePropOnTime(int period, float error, float band) {
    if (error > band) return period;
    if (!(error > 0.0f) || !(band > 0.0f)) return 0;
    return static_cast<int>(static_cast<double>(period) * error / band);
}

CtlTimeProp::CtlTimeProp(int relay, char letter) : CtlOutput(relay, letter) { CtlTimeProp::Init(); }

void CtlTimeProp::Init() {
    setpoint_ = 0.0f;
    period_ = 0;
    band_ = 0.0f;
    cycleStart_ = 0;
    forceHigher_ = 1;
    lockStart_ = 0;
}

void CtlTimeProp::Reset() {
    Init();
    ReadACF();
}

void CtlTimeProp::ReadACF() {
    CtlOutput::ReadACF();
    const String& section = a_sTimeProportionals;
    float setpoint = AcfFloat(section, Key(a_fTimeProportionalXSetPoint, relay_));
    long minutes = AcfLong(section, Key(a_fTimeProportionalXSamplePeriod, relay_));
    float band = AcfFloat(section, Key(a_fTimeProportionalXProportionalBand, relay_));
    int higher = AcfText(section, Key(a_fTimeProportionalXControlDirection, relay_)) == ForceLower ? 0 : 1;
    int period = 0;
    // The range is checked before multiplying, so the seconds fit an int; a period left at 0 makes
    // Process report a failure.
    if (minutes >= 0 && minutes <= kMaxPeriod / 60)
        period = static_cast<int>(minutes * 60);
    else
        Status(OS_Failure);
    // Only a real change restarts the period; rereading the same settings leaves it running.
    if (setpoint != setpoint_ || period != period_ || band != band_ || higher != forceHigher_) cycleStart_ = 0;
    setpoint_ = setpoint;
    period_ = period;
    band_ = band;
    forceHigher_ = higher;
}

void CtlTimeProp::Background() {
    if (!Locked()) return;
    long now = rtime();
    if (lockStart_ == 0) {
        lockStart_ = now;
        return;
    }
    // Only an Auto relay holds a wanted-on to forget; Hand stays the operator's.
    if (now - lockStart_ > period_ && mode_ == HOA_Auto && wantedOn_) {
        Off(OS_Blank);
        LockStatus();
    }
}

void CtlTimeProp::StartPeriod(long now) {
    // Counting from the old start avoids drift: start 1000 and period 600 give 1600 even when
    // called at 1603. Called at 2300, that period is over too, so it starts at 2300.
    cycleStart_ = cycleStart_ ? cycleStart_ + period_ : now;
    // A period missed while in Hand starts afresh rather than being caught
    // up one scan at a time.
    if (cycleStart_ + period_ <= now) cycleStart_ = now;
}

void CtlTimeProp::Process() {
    long now = rtime();
    if (lockStart_) {
        long locked = now - lockStart_;
        lockStart_ = 0;
        if (locked <= period_) {
            // A 120 s lock moves a start of 1000 to 1120, so the period keeps its full length.
            if (cycleStart_) cycleStart_ += locked;
        } else {
            cycleStart_ = 0;
            Off(OS_Blank);
        }
    }
    // A band of 0 or below leaves no proportion to work with.
    if (period_ <= 0 || setpoint_ <= kValueInvalid || band_ <= kValueInvalid || !(band_ > 0.0f)) {
        Off(OS_Failure);
        return;
    }
    if (status_ == OS_Failure) Status(OS_Blank);
    long left = cycleStart_ + period_ - now;
    if (cycleStart_ && left > 0) {
        // Within a period the input is not read; the only step left is switching off when the
        // on-time ends.
        if (on_ && Remaining(timerStart_, timerLength_) == 0) {
            Off(OS_Blank);
            timerStart_ = now;
            timerLength_ = left;
        }
        return;
    }
    StartPeriod(now);
    float value = inputValue_ ? *inputValue_ : kValueInvalid;
    int onTime = 0;
    if (value > kValueInvalid) onTime = TimePropOnTime(period_, forceHigher_ ? setpoint_ - value : value - setpoint_, band_);
    if (onTime == 0) {
        Off(OS_Blank);
        timerStart_ = now;
        timerLength_ = period_;
        return;
    }
    if (on_) {
        // Still on from a full period, the relay runs through without a break: 600 s plus a new
        // 150 s make 750 s from the old start.
        timerLength_ += onTime;
    } else {
        timerStart_ = now;
        timerLength_ = onTime;
    }
    On(OS_Blank);
}

CtlOutput* NewCtlTimeProp(int relay, char letter) { return new (std::nothrow) CtlTimeProp(relay, letter); }
