// Algorithms K and L: feed after a source relay. They time how long the
// source (the assigned input, a relay) is on in Auto; when it goes off they
// feed for a percentage of that time (K) or for a fixed time (L). The feed
// still owed and the source's time so far survive a short power loss.
#pragma once
#include "control/ctl_output.h"

// Seconds to feed after a source period: the fixed time when it is set,
// else the percentage of the source's on time.
long FeedAfterTime(long fixedTime, long percent, long sourceSecs);

class CtlFAR : public CtlOutput {
public:
    static constexpr unsigned kRecordBytes = 16;

    CtlFAR(int relay, char letter);

    void Init() override;
    void Reset() override;
    void ReadACF() override;
    void Background() override;
    void Process() override;
    int Save(void* buffer, unsigned size) override;
    void Restore(void* buffer, unsigned size) override;

    long OnTime();
    long FeedOwed() { return FeedTimeLeft(); }

private:
    bool SourceOnInAuto() const { return inputRelay_ && inputRelay_->on && inputRelay_->mode == HOA_Auto; }

    long sourceOnSince_ = 0;
    long percent_ = 0;
    long fixedTime_ = 0;
};

CtlOutput* NewCtlFAR(int relay, char letter);
