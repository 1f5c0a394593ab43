/*
 * Measures how long a source relay stays on and turns that into feed time for this one. Background
 * watches the source: it stamps sourceOnSince_ when a period starts and passes the resulting
 * seconds to AddFeedTime when it ends, while Process runs whatever feed is owed. A sourceOnSince_
 * of 0 means that no period is being timed, and the methods here rely on that.
 */
#include "control/ctl_feed_after_relay.h"

#include <new>

#include "control/acf_read.h"
#include "core/acf_vocab.h"
#include "core/clog.h"

namespace {
String Key(const String& tmpl, int relay) { return AcfKey(tmpl, a_fiFeedAfterARelayXIndex, relay + 1); }
}  // namespace

long FeedAfterTime(long fixedTime, long percent, long sourceSecs) {
    if (fixedTime > 0) return fixedTime;
    if (percent <= 0 || sourceSecs <= 0) return 0;
    // The product is formed in long long because it could overflow a 32-bit long. 25 % of 3600 s
    // gives 900 s; fractions are dropped, so 33 % of 10 s gives 3 s.
    return static_cast<long>(static_cast<long long>(percent) * sourceSecs / 100);
}

CtlFAR::CtlFAR(int relay, char letter) : CtlOutput(relay, letter) { CtlFAR::Init(); }

void CtlFAR::Init() {
    sourceOnSince_ = 0;
    percent_ = 0;
    fixedTime_ = 0;
}

void CtlFAR::Reset() {
    Init();
    ReadACF();
}

void CtlFAR::ReadACF() {
    CtlOutput::ReadACF();
    // Its own feed as the source would feed after itself for ever.
    if (inputRelay_ == &Record()) inputRelay_ = nullptr;
    percent_ = AcfLong(a_sFeedAfterRelays, Key(a_fFeedAfterARelayXPctTime, relay_));
    fixedTime_ = 0;
    // The fixed time is read only for its own algorithm letter. For the other it stays 0, which
    // makes FeedAfterTime use the percentage.
    if (letter_ == a_vFeedAfterARelayFixTime[0]) {
        fixedTime_ = AcfLong(a_sFeedAfterRelays, Key(a_fFeedAfterARelayXTimeToFeed, relay_));
        outputLimit_ = 0;
    }
    // A re-read while the source is on keeps the time it has been on.
    if (sourceOnSince_ == 0 && SourceOnInAuto()) sourceOnSince_ = rtime();
}

long CtlFAR::OnTime() {
    long secs = sourceOnSince_ ? rtime() - sourceOnSince_ : 0;
    return FeedAfterTime(fixedTime_, percent_, secs);
}

void CtlFAR::Background() {
    // Start-up holds the source off too: that is no end of its on period.
    if (!inputRelay_ || (lockMask_ & (1 << IL_Hold))) return;
    if (sourceOnSince_ == 0) {
        if (SourceOnInAuto()) sourceOnSince_ = rtime();
    } else if (!inputRelay_->on && inputRelay_->mode == HOA_Auto) {
        // OnTime reads sourceOnSince_, so the feed must be added before the stamp is cleared. A
        // source on for 600 s at 50 % adds 300 s.
        AddFeedTime(OnTime());
        sourceOnSince_ = 0;
    }
}

void CtlFAR::Process() {
    RunTimedFeed();
    // A feed already running is left to finish even when there is no source; the status shows only
    // once the output is off.
    if (!inputRelay_ && !on_) Off(OS_NoSensor);
}

int CtlFAR::Save(void* buffer, unsigned size) {
    int n = StartRecord(buffer, size, kRecordBytes);
    if (n == 0) return 0;
    unsigned char* p = static_cast<unsigned char*>(buffer);
    PutLe32(p + 4, static_cast<uint32_t>(FeedTimeLeft()));
    // The source period is saved as a duration, not as a start time, so the time without power is
    // not counted.
    PutLe32(p + 8, static_cast<uint32_t>(sourceOnSince_ ? rtime() - sourceOnSince_ : 0));
    PutLe32(p + 12, static_cast<uint32_t>(status_));
    return n;
}

void CtlFAR::Restore(void*, unsigned) {
    unsigned char rec[kRecordBytes];
    if (!ReadSavedRecord(rec, sizeof rec)) return;
    if (rec[0] != static_cast<unsigned char>(letter_)) return;
    Off(SavedStatus(static_cast<int32_t>(GetLe32(rec + 12))));
    int32_t owed = static_cast<int32_t>(GetLe32(rec + 4));
    int32_t sourceSecs = static_cast<int32_t>(GetLe32(rec + 8));
    // The feed cut short by the power loss runs its remaining time.
    AddFeedTime(owed);
    // Moves the start back by the saved seconds, replacing any stamp ReadACF made. If the source
    // does not come back on, Background ends the period once the hold is over and feeds for it.
    if (sourceSecs > 0) sourceOnSince_ = rtime() - sourceSecs;
}

CtlOutput* NewCtlFAR(int relay, char letter) { return new (std::nothrow) CtlFAR(relay, letter); }
