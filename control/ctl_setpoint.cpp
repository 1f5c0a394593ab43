/*
 * Switches a relay around a setpoint with a dead band and an on-delay. The key table handed to the
 * constructor decides which section is read, so both classes share one reading and switching path.
 * ReadACF loads the settings, and Process then compares the live input with them and drives the
 * on-delay helpers. The derived class adds a low-level setpoint, which Process picks up through
 * EffectiveSetpoint.
 */
#include "control/ctl_setpoint.h"

#include <climits>
#include <new>

#include "control/acf_read.h"
#include "core/acf_vocab.h"
#include "core/system_alarms.h"
#include "core/timer.h"

namespace {
const SetpointKeys kAKeys{&a_sOnOffSetpoints,          &a_fiOnOffSetpointXIndex,
                          &a_fOnOffSetpointXSetpoint,  &a_fOnOffSetpointXDeadBand,
                          &a_fOnOffSetpointXControlDirection, &a_fOnOffSetpointXOnDelay};
const SetpointKeys kBKeys{&a_sOnOff2ndSetpoints,          &a_fiOnOff2ndSetpointXIndex,
                          &a_fOnOff2ndSetpointXSetpoint,  &a_fOnOff2ndSetpointXDeadBand,
                          &a_fOnOff2ndSetpointXControlDirection, &a_fOnOff2ndSetpointXOnDelay};
}  // namespace

CtlSetPoint::CtlSetPoint(int relay, char letter) : CtlSetPoint(relay, letter, kAKeys) {}

// Init is called by qualified name because a virtual call made here would not reach a derived
// class; Ctl2ndSetPoint runs its own Init afterwards.
CtlSetPoint::CtlSetPoint(int relay, char letter, const SetpointKeys& keys) : CtlOutput(relay, letter), keys_(keys) {
    CtlSetPoint::Init();
}

void CtlSetPoint::Init() {
    setpoint_ = 0.0f;
    deadBand_ = 0.0f;
    forceHigher_ = 0;
    onDelay_ = 0;
    onDelayRunning_ = false;
}

// Both calls are virtual, so algorithm B also drops and rereads its low-level settings here.
void CtlSetPoint::Reset() {
    Init();
    ReadACF();
}

void CtlSetPoint::ReadACF() {
    CtlOutput::ReadACF();
    ReadSetpointKeys();
}

String CtlSetPoint::Key(const String& tmpl) const { return AcfKey(tmpl, *keys_.index, relay_ + 1); }

void CtlSetPoint::ReadSetpointKeys() {
    const String& section = *keys_.section;
    setpoint_ = AcfFloat(section, Key(*keys_.setpoint));
    deadBand_ = AcfFloat(section, Key(*keys_.deadBand));
    // Any text other than ForceLower selects forcing higher.
    forceHigher_ = AcfText(section, Key(*keys_.direction)) == ForceLower ? 0 : 1;
    long delay = AcfLong(section, Key(*keys_.onDelay));
    onDelay_ = delay > INT_MAX ? INT_MAX : delay < INT_MIN ? INT_MIN : static_cast<int>(delay);
}

void CtlSetPoint::StartOnDelay() {
    timerStart_ = rtime();
    timerLength_ = onDelay_;
    onDelayRunning_ = true;
    Status(OS_OnDelay);
}

void CtlSetPoint::StopOnDelay() {
    onDelayRunning_ = false;
    timerLength_ = 0;
    timerStart_ = 0;
}

void CtlSetPoint::Process() {
    float sp = EffectiveSetpoint();
    float value = inputValue_ ? *inputValue_ : kValueInvalid;
    // Readings below kValueInvalid mean no sensor, and one equal to it, or a null input pointer,
    // means a sensor error; only values above it are compared.
    if (value < kValueInvalid) {
        Off(OS_NoSensor);
        return;
    }
    if (value == kValueInvalid) {
        Off(OS_SensorError);
        return;
    }
    if (status_ == OS_SensorError || status_ == OS_NoSensor) Status(OS_Blank);
    if (on_) {
        On(OS_Blank);
        // Forcing higher with setpoint 7.0 and dead band 0.2, the relay goes on below 7.0 and off
        // above 7.2; forcing lower, on above 7.0 and off below 6.8.
        if (forceHigher_ ? value > sp + deadBand_ : value < sp - deadBand_) Off(OS_Blank);
        return;
    }
    Off(onDelayRunning_ ? OS_OnDelay : OS_Blank);
    bool demand = forceHigher_ ? value < sp : value > sp;
    if (demand) {
        if (!onDelayRunning_) StartOnDelay();
        if (Remaining(timerStart_, timerLength_) <= 0) {
            StopOnDelay();
            Status(OS_Blank);
            On(OS_Blank);
        }
    } else if (onDelayRunning_ && Remaining(timerStart_, timerLength_) <= 0) {
        // Losing the demand does not stop a running delay. With 30 s, a demand that goes at 10 s
        // and returns at 20 s still switches on at 30 s; one absent at the end drops the delay
        // here.
        StopOnDelay();
        Status(OS_Blank);
    }
}

Ctl2ndSetPoint::Ctl2ndSetPoint(int relay, char letter) : CtlSetPoint(relay, letter, kBKeys) { Ctl2ndSetPoint::Init(); }

void Ctl2ndSetPoint::Init() {
    CtlSetPoint::Init();
    lowLevelSetpoint_ = 0.0f;
    lowLevelAlarm_ = nullptr;
}

void Ctl2ndSetPoint::ReadACF() {
    CtlSetPoint::ReadACF();
    lowLevelSetpoint_ = AcfFloat(a_sOnOff2ndSetpoints, Key(a_fOnOff2ndSetpointXLowLevelSetpoint));
    String code = AcfText(a_sOnOff2ndSetpoints, Key(a_fOnOff2ndSetpointXLowLevelInput));
    // The length test must come first, since three characters are indexed. The pointer leads into
    // the live alarm bytes, so EffectiveSetpoint follows the alarm without another read.
    lowLevelAlarm_ = code.length >= 3 ? GetLevelInput(code[0], code[1], code[2]) : nullptr;
}

uint8_t* Ctl2ndSetPoint::GetLevelInput(char family, char, char digit) {
    int n = digit - '0';
    if (family == 'A' && n >= 1 && n <= 8) return &SV.alarms.byte[InputAlarmByte(kAlarmLevelLow1, n)];
    if (family == 'D' && n >= 1 && n <= 9) return &SV.alarms.byte[AlarmByteOf(kAlarmLevelSwitchLow1, n)];
    return nullptr;
}

float Ctl2ndSetPoint::EffectiveSetpoint() const {
    return lowLevelAlarm_ && *lowLevelAlarm_ ? lowLevelSetpoint_ : setpoint_;
}

CtlOutput* NewCtlSetPoint(int relay, char letter) { return new (std::nothrow) CtlSetPoint(relay, letter); }
CtlOutput* NewCtl2ndSetPoint(int relay, char letter) { return new (std::nothrow) Ctl2ndSetPoint(relay, letter); }
