// The four 4-20 mA outputs: each retransmits one live value as a current
// between two configured values; the calibration interlocks freeze it and
// the loop calibration holds it at 4 or 20 mA.
#pragma once
#include <atomic>
#include <cstdint>

#include "control/ctl_types.h"

enum Four20OutCalMode : int32_t { F20_Normal = 0, F20_Hold4 = 1, F20_Hold20 = 2 };

class CFour20Out {
public:
    static constexpr int kOutputs = 4;

    void Init(int output);
    void ReadACF();
    void Update();
    void UpdateOutputs(int output, float current, OutSt_e status);
    // From any thread: the scan enters or leaves the loop calibration at its
    // next pass over this output.
    void LoopCal(Four20OutCalMode mode);
    static void Lock(int output, Interlock_e kind);
    static void Unlock(int output, Interlock_e kind);
    void LockStatus();
    // The live value a source code names; null for none.
    static float* LookupSourceValue(const char* code);

    int32_t output;
    float at4;
    float at20;
    float gain;
    float* source;
    Four20OutCalMode calMode;
    OutSt_e status;
    OutSt_e savedStatus;
    uint32_t lockMask;
    std::atomic<int32_t> requestedMode;
};

extern CFour20Out Four20Out[CFour20Out::kOutputs];
