// Interlocks hold relay outputs off while a digital input is in its locking
// state, while another relay is on, or while a sensor is calibrated. Each
// sets or clears one lock kind on the affected relays through the output
// manager (and, for calibration, on the 4-20 mA outputs).
#pragma once
#include <cstdint>

#include "control/ctl_types.h"

class InputInterlock {
public:
    ~InputInterlock();
    void Init(int input);
    void Update();
    void ReadACF();

    bool configured = false;
    int input = 0;          // digital input 0-8
    int lockWhenOpen = 0;
    int lastState = -1;     // 1 reads open, 0 closed, -1 not yet evaluated
    int relayMask = 0;
};

class OutputInterlock {
public:
    void Init(int relay);
    void Update();
    void ReadACF();
    // Suspends (or ends the suspension of) this relay's lock on target.
    bool MaskLock(int target, bool suspend);

    int relay = -1;
    bool active = false;
    bool refresh = false;
    int lockMask = 0;
    bool selfRefused = false;  // the list named the relay itself

    // Entry r: the relay whose lock on relay r is suspended, -1 for none.
    static int mask[NumRelays];
    // 1 while relay r locks others.
    static uint8_t locking[NumRelays];
};

class Interlock {
public:
    static constexpr int kInputs = 9;
    static constexpr int kSensors = 4;

    Interlock();
    void Init();
    void Update();
    void ReadACF();
    void ReadACF_SensorInterlocks();
    void SetCalInterlock(int channel);
    void ClearCalInterlock(int channel);

    static int LockPriority(int mask);
    static OutSt_e LockStatus(Interlock_e kind);
    static const char* LockName(Interlock_e kind);

    InputInterlock inputs[kInputs];
    OutputInterlock outputs[NumRelays];
    int sensorRelayMask[kSensors];
    int sensorOutputMask[kSensors];

private:
    void CalInterlock(int channel, bool set);

    // What each running calibration locked.
    int calLockedRelays_[kSensors];
    int calLockedOutputs_[kSensors];
};

extern Interlock Interlocks;

// Relays named in a list such as "R2,R5": bit r for relay r + 1.
int RelayListMask(const char* text);
