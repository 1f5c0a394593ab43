// Algorithm N, and every letter without an algorithm: the relay stays off in
// Auto. It reads no relay keys, so Hand has no time limit.
#pragma once
#include "control/ctl_output.h"

class CtlNone : public CtlOutput {
public:
    CtlNone(int relay, char letter) : CtlOutput(relay, letter) {}

    void Init() override {}
    void ReadACF() override {}
    void Reset() override {}
    void Restore(void*, unsigned) override {}
    int Save(void*, unsigned) override { return 0; }
    void Process() override { Off(OS_Blank); }
};

CtlOutput* NewCtlNone(int relay, char letter);
