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
    DD.relayVolume[relay_] = lastReading_ - volumeBase_;
}

int CtlFBF::Save(void* buffer, unsigned size) {
    int n = StartRecord(buffer, size, kRecordBytes);
    if (n == 0) return 0;
    unsigned char* p = static_cast<unsigned char*>(buffer);
    PutLe32(p + 4, static_cast<uint32_t>(static_cast<int32_t>(on_ ? FeedTimeLeft() : 0)));
    float counted = lastReading_ > kValueInvalid && volumeBase_ > kValueInvalid ? lastReading_ - volumeBase_ : 0.0f;
    PutRecordFloat(p + 8, counted);
    PutLe32(p + 12, static_cast<uint32_t>(status_));
    return n;
}

void CtlFBF::Restore(void*, unsigned) {
    unsigned char rec[kRecordBytes];
    if (!ReadSavedRecord(rec, sizeof rec)) return;
    printf("restoring feed(FBF) status..\n");
    int32_t status = static_cast<int32_t>(GetLe32(rec + 12));
    if (status < 0) {
        printf("feed status invalid setting it to empty.\n");
        status = 0;
    }
    if (rec[0] != static_cast<unsigned char>(letter_)) return;
    int32_t left = static_cast<int32_t>(GetLe32(rec + 4));
    printf("restoring feed...\n");
    printf("  %d remaining\n", left);
    ResumeTimedFeed(left, SavedStatus(status));
    if (lastReading_ <= kValueInvalid) lastReading_ = Total();
    RestorePartVolume(GetRecordFloat(rec + 8), volumeBase_, pendingVolume_);
}

CtlOutput* NewCtlFBF(int relay, char letter) { return new (std::nothrow) CtlFBF(relay, letter); }
