// Algorithm Y: bleed a set volume for every set volume of makeup. Up to
// three makeup meters and two bleed meters are summed, each from the moment
// it was first read and across its resets. Each makeup unit owes a bleed
// share; the valve stays open until the bleed meters have counted it.
#pragma once
#include "control/ctl_output.h"

// Meters summed from their first reading: a meter reset keeps what it had
// counted before.
struct MeterSum {
    struct Meter {
        float* total = nullptr;
        float base = -1000000.0f;
        float last = -1000000.0f;
    };
    // The summed volume, or the invalid marker when no meter reads 0 or more.
    static float Sum(Meter* meters, int n);
};

class CtlBVBMV : public CtlOutput {
public:
    static constexpr unsigned kRecordBytes = 16;
    static constexpr int kMakeupMeters = 3;
    static constexpr int kBleedMeters = 2;

    CtlBVBMV(int relay, char letter);

    void Init() override;
    void Reset() override;
    int Restart() override;
    void ReadACF() override;
    void ResetMakeup() override;
    void Process() override;
    int Save(void* buffer, unsigned size) override;
    void Restore(void* buffer, unsigned size) override;

    float MakeupVolume() { return MeterSum::Sum(makeup_, kMakeupMeters); }
    float BleedVolume() { return MeterSum::Sum(bleed_, kBleedMeters); }
    float OwedBleed() const { return owed_; }

private:
    // Reads the codes of one kind; true when any of them changed.
    bool ReadMeters(const char* const* keys, MeterSum::Meter* meters, String* codes, int n);
    static bool AnySet(const MeterSum::Meter* meters, int n);

    float makeupUnit_ = 0;
    float bleedPerUnit_ = 0;
    float owed_ = 0;
    float makeupBase_ = -1000000.0f, lastMakeup_ = -1000000.0f;
    float bleedBase_ = -1000000.0f, lastBleed_ = -1000000.0f;
    MeterSum::Meter makeup_[kMakeupMeters];
    MeterSum::Meter bleed_[kBleedMeters];
    String makeupCodes_[kMakeupMeters];
    String bleedCodes_[kBleedMeters];
};

CtlOutput* NewCtlBVBMV(int relay, char letter);
