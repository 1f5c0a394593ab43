// Algorithm J: the relay is on while its mapped relay is on in Auto.
#pragma once
#include "control/ctl_output.h"

// The relay 0-7 a JXMappedRelay value names by its second character ('1' to
// '8'); -1 for anything else and for the relay itself.
int MappedRelayOf(const String& value, int self);

class CtlFWR : public CtlOutput {
public:
    static constexpr unsigned kRecordBytes = 12;

    CtlFWR(int relay, char letter);

    void Init() override;
    void Reset() override;
    void ReadACF() override;
    void Process() override;
    int Save(void* buffer, unsigned size) override;
    void Restore(void* buffer, unsigned size) override;

    int MappedRelay() const { return mappedRelay_; }

private:
    long lastOn_ = 0;
    int mappedRelay_ = -1;
};

CtlOutput* NewCtlFWR(int relay, char letter);
