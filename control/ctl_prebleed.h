// The pre-bleed: a temporary control a biocide control puts in front of its
// bleed relay. It holds the relay on while any biocide relay's pre-bleed
// request is pending (for a time, or until an input falls to a value) and
// asks to be removed when the last one has ended.
#pragma once
#include "control/ctl_output.h"

// True when relay 0-7 runs a biocide schedule: the only controls whose
// requests start a pre-bleed or a dispersant addition.
bool IsBiocideRelay(int relay);

class CtlPreBleed : public CtlOutput {
public:
    static constexpr int kRequests = 8;
    static constexpr float kNoValue = -1000001.0f;

    struct Request {
        int requester = -1;
        int time = 0;   // s; 0 = no limit (conductivity only)
        long start = 0; // this control's on-time when the request began
        float condValue = kNoValue;
        float* condInput = nullptr;
        bool Valid() const { return time != 0 || condInput != nullptr; }
    };

    CtlPreBleed(int relay, char letter = '+');
    ~CtlPreBleed() override;

    void Init() override;
    void Reset() override;
    void ReadACF() override;
    void Process() override;
    void ModeChanged(HOA_e mode) override;
    int Message(int source, int kind, int arg) override;
    int Save(void*, unsigned) override { return 0; }
    void Restore(void*, unsigned) override {}
    int ReadBioACF(int record);

    int Count() const { return count_; }
    const Request& At(int i) const { return requests_[i]; }

private:
    long OnTime() { return on_ ? Elapsed(onStart_) : 0; }
    void RemoveAt(int i);
    void ShowCountdown();
    void EndAll();

    Request requests_[kRequests];
    int count_ = 0;
};

CtlOutput* NewCtlPreBleed(int relay);
