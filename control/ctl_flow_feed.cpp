/*
 * Turns metered water into feed time. Process passes the meter total to TrackVolume, which tells
 * how many trigger volumes have gone by since volumeBase_, adds their seconds to the base class's
 * timer and lets RunTimedFeed switch the relay. volumeBase_ marks the water already turned into
 * feed time; lastReading_ minus volumeBase_ is the part volume that Save keeps and Restore hands
 * back.
 */
#include "control/ctl_flow_feed.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "control/acf_read.h"
#include "core/acf_vocab.h"
#include "core/clog.h"

CtlFBF::CtlFBF(int relay, char letter) : CtlOutput(relay, letter) { CtlFBF::Init(); }

void CtlFBF::Init() {
    triggerVolume_ = 0;
    secsPerTrigger_ = 0;
    pendingVolume_ = 0;
    // Water metered before this point earns no feed. Without a reading both stay kValueInvalid and
    // Process sets the base later.
    volumeBase_ = lastReading_ = Total();
}

void CtlFBF::Reset() {
    Init();
    ReadACF();
}

void CtlFBF::ReadACF() {
    CtlOutput::ReadACF();
    triggerVolume_ = 0;
    secsPerTrigger_ = 0;
    if (letter_ != 'I') return;
    triggerVolume_ = AcfFloat(a_sFlowBasedFeeds, AcfKey(a_fFlowBasedFeedXUnitVolume2Tigger, a_fiFlowBasedFeedXIndex, relay_ + 1));
    secsPerTrigger_ = AcfLong(a_sFlowBasedFeeds, AcfKey(a_fFlowBasedFeedXOutputOnTime, a_fiFlowBasedFeedXIndex, relay_ + 1));
}

void CtlFBF::Process() {
    if (secsPerTrigger_ == 0 || !(triggerVolume_ > 0.0f)) {
        // Nothing new is owed, but a feed under way still ends.
        if (on_) RunTimedFeed();
        return;
    }
    float total = Total();
    if (volumeBase_ <= kValueInvalid) {
        if (total <= kValueInvalid) return;
        // Part volume from before a restart still counts: a total of 500 with 30 pending gives a
        // base of 470.
        volumeBase_ = total - pendingVolume_;
        pendingVolume_ = 0;
        lastReading_ = total;
    }
    // A meter that stops reading counts nothing until it reads again.
    if (total <= kValueInvalid) return;
    int n = TrackVolume(total, triggerVolume_, &volumeBase_, &lastReading_);
    if (n > 0 && secsPerTrigger_ > 0) {
        // Owed time is capped by the feed timer; a huge count must not overflow first.
        long long secs = static_cast<long long>(n) * secsPerTrigger_;
        AddFeedTime(secs > 86400LL * 10 ? 86400L * 10 : static_cast<long>(secs));
    }
    RunTimedFeed();
    // TrackVolume has moved the base by now, so this is the part volume not yet turned into feed
    // time.
    DD.relayVolume[relay_] = lastReading_ - volumeBase_;
}

int CtlFBF::Save(void* buffer, unsigned size) {
    float counted = lastReading_ > kValueInvalid && volumeBase_ > kValueInvalid ? lastReading_ - volumeBase_ : 0.0f;
    return SaveVolumeFeed(buffer, size, counted);
}

void CtlFBF::Restore(void*, unsigned) {
    if (!RestoreVolumeFeed("FBF", volumeBase_, pendingVolume_)) return;
    if (lastReading_ <= kValueInvalid) lastReading_ = Total();
}

CtlOutput* NewCtlFBF(int relay, char letter) { return new (std::nothrow) CtlFBF(relay, letter); }
