// Algorithm V: dispersant additions on request. Biocide relays queue a
// request; the relay runs one on-time per request in order of arrival,
// without switching off between them.
#pragma once
#include "control/ctl_output.h"

class CtlDisp : public CtlOutput {
public:
    static constexpr unsigned kRecordBytes = 16;
    static constexpr int kSlots = 8;

    CtlDisp(int relay, char letter);

    void Init() override;
    void Reset() override;
    void ReadACF() override;
    void Process() override;
    int Message(int source, int kind, int arg) override;
    int Save(void* buffer, unsigned size) override;
    void Restore(void* buffer, unsigned size) override;

    void queue_add(int relay);
    void queue_del(int index);
    int queue_find(int relay) const;
    int Count() const { return count_; }
    int OnTime() const { return onTime_; }

private:
    int onTime_ = 0;
    int queue_[kSlots];
    int count_ = 0;
};

CtlOutput* NewCtlDisp(int relay, char letter);
