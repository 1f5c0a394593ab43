/*
 * Switches a relay on and off by the clock alone. ReadACF splits the period into onTime_ and
 * offTime_ and starts the first on phase; Process swaps phases whenever timerLength_ has passed
 * since timerStart_. started_ is nonzero once the cycle runs, so a settings re-read does not begin
 * it again.
 */
#include "control/ctl_feed_perc_time.h"

#include <new>

#include "control/acf_read.h"
#include "core/acf_vocab.h"

namespace {
String Key(const String& tmpl, int relay) { return AcfKey(tmpl, a_fiFeedPctTimeXIndex, relay + 1); }
}  // namespace

int PercentOnTime(long percent, int period) {
    if (percent <= 0) return 0;
    if (percent >= 100) return period;
    // 30 % of 600 s gives 180 s on, leaving 420 s off. Fractions are dropped, and the caller gives
    // the remainder to the off time so that both parts add up to the period.
    return static_cast<int>(static_cast<long long>(period) * percent / 100);
}

CtlFeedPercTime::CtlFeedPercTime(int relay, char letter) : CtlOutput(relay, letter) { CtlFeedPercTime::Init(); }

void CtlFeedPercTime::Init() {
    onTime_ = 0;
    offTime_ = 0;
    started_ = 0;
    periodBad_ = false;
}

void CtlFeedPercTime::Reset() {
    Init();
    ReadACF();
}

void CtlFeedPercTime::ReadACF() {
    CtlOutput::ReadACF();
    outputLimit_ = 0;
    long percent = AcfLong(a_sFeedPctTimes, Key(a_fFeedPctTimeXPct, relay_));
    long period = AcfLong(a_sFeedPctTimes, Key(a_fFeedPctTimeXCycleLen, relay_));
    // No period, or one past a day: the relay would switch every scan or
    // stay on for good.
    periodBad_ = period < 1 || period > kMaxPeriod;
    if (periodBad_) {
        onTime_ = offTime_ = 0;
        // Clearing started_ makes the next valid period begin a fresh cycle.
        started_ = 0;
        return;
    }
    int on = PercentOnTime(percent, static_cast<int>(period));
    int off = static_cast<int>(period) - on;
    if (started_ && (on != onTime_ || off != offTime_)) {
        long phase = (on_ ? on : off) - Elapsed(timerStart_);
        timerLength_ = phase < 0 ? 1 : phase;
    }
    onTime_ = on;
    offTime_ = off;
    if (!started_) {
        // Process shows a failure while the period is unusable; it is removed here because the
        // period is now valid.
        if (status_ == OS_Failure) Status(OS_Blank);
        started_ = rtime();
        timerStart_ = 0;  // so that switching on stamps the on time too
        timerLength_ = onTime_;
        // Only Auto runs the cycle; Hand and Off keep the operator's output.
        if (mode_ == HOA_Auto) On(OS_Blank);
        // The phase is stamped in every mode, so its timer has a start even when On was not
        // called.
        timerStart_ = started_;
    }
}

void CtlFeedPercTime::Process() {
    if (periodBad_) {
        Off(OS_Failure);
        return;
    }
    // Neither part of a valid period can be longer than kMaxPeriod, so a longer timer does not
    // belong to this cycle and the control starts over from its settings.
    if (timerLength_ > kMaxPeriod) {
        Init();
        ReadACF();
        return;
    }
    if (Elapsed(timerStart_) < timerLength_) return;
    long now = rtime();
    if (on_) {
        Off(OS_Blank);
        // The new phase is timed from this scan, so a late scan lengthens the old phase and does
        // not shorten the next.
        timerStart_ = now;
        timerLength_ = offTime_;
    } else {
        // Zeroed before On for the same reason as at the first start, then set to the time of the
        // switch.
        timerStart_ = 0;
        timerLength_ = onTime_;
        On(OS_Blank);
        timerStart_ = now;
    }
}

CtlOutput* NewCtlFeedPercTime(int relay, char letter) { return new (std::nothrow) CtlFeedPercTime(relay, letter); }
