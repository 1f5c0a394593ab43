// Algorithm X: feed by mass balance. Every set volume of makeup water
// (up to three meters summed) earns a feed whose length comes from the
// wanted product level, the product's density, the pump's rating and setting
// and the cycles of concentration (the relay's input over the makeup
// conductivity of the second input, or a fixed value).
#pragma once
#include "control/ctl_output.h"

// Seconds of feed per makeup volume at one cycle; 0 when a setting leaves
// no usable rate.
float MassBalanceFeedFactor(float level, float volume, float density, float rating, float setting);
// Seconds for one feed at these cycles, never below the cycles setpoint;
// -1 when the cycles leave none (zero or negative).
long MassBalanceFeedSecs(float factor, float cycles, float cyclesSetpoint);

class CtlFMB : public CtlOutput {
public:
    static constexpr int kMeters = 3;

    CtlFMB(int relay, char letter);

    void Init() override;
    void Reset() override;
    void ReadACF() override;
    void ResetMakeup() override;
    void Process() override;
    int Save(void* buffer, unsigned size) override;
    void Restore(void* buffer, unsigned size) override;

    float MakeupVolume() const;
    float FeedFactor() const { return feedFactor_; }

private:
    const float* makeupCond_ = nullptr;
    float volumePerFeed_ = 0;
    float volumeBase_ = kValueInvalid;
    float lastTotal_ = 0;
    float pendingVolume_ = 0;  // counted before a restart, before the base is known
    float cyclesSetpoint_ = 0;
    float feedFactor_ = 0;
    float fixedMakeupCond_ = 0;
    float* meters_[kMeters] = {};
};

CtlOutput* NewCtlFMB(int relay, char letter);
