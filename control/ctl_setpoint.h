// Algorithms A (on/off setpoint) and B (on/off setpoint with a second
// setpoint while a level alarm is active): the relay switches on when the
// input crosses the setpoint, after an on-delay, and off once it is back past
// the setpoint by the dead band.
#pragma once
#include "control/ctl_output.h"

// The keys of one section: A's [OnOffSetpoints] or B's [OnOff2ndSetpoints].
struct SetpointKeys {
    const String* section;
    const int32_t* index;  // of the relay digit in each key
    const String* setpoint;
    const String* deadBand;
    const String* direction;
    const String* onDelay;
};

class CtlSetPoint : public CtlOutput {
public:
    CtlSetPoint(int relay, char letter);

    void Init() override;
    void Reset() override;
    void ReadACF() override;
    void Process() override;
    int Save(void*, unsigned) override { return 0; }
    void Restore(void*, unsigned) override {}

    void StartOnDelay();
    void StopOnDelay();

protected:
    CtlSetPoint(int relay, char letter, const SetpointKeys& keys);
    void ReadSetpointKeys();
    // The key of this relay in the section.
    String Key(const String& tmpl) const;
    virtual float EffectiveSetpoint() const { return setpoint_; }

    float setpoint_ = 0.0f;
    float deadBand_ = 0.0f;
    int forceHigher_ = 0;
    int onDelay_ = 0;
    bool onDelayRunning_ = false;

private:
    const SetpointKeys& keys_;
};

class Ctl2ndSetPoint : public CtlSetPoint {
public:
    Ctl2ndSetPoint(int relay, char letter);

    void Init() override;
    void ReadACF() override;

    // The alarm byte a BXLoLvlInput code names: 'A' + '1'-'8' the low alarm of
    // 4-20 mA level n, 'D' + '1'-'9' that of level switch n; the second
    // character is not looked at. Null for anything else.
    static uint8_t* GetLevelInput(char family, char, char digit);

protected:
    float EffectiveSetpoint() const override;

private:
    float lowLevelSetpoint_ = 0.0f;
    uint8_t* lowLevelAlarm_ = nullptr;
};

CtlOutput* NewCtlSetPoint(int relay, char letter);
CtlOutput* NewCtl2ndSetPoint(int relay, char letter);
