/*
 * Divides one sensor reading by another and switches a relay on the result. Background works out
 * the ratio, publishes it in DD.cycles and updates the two alarm bytes; Process takes the ratio
 * from DD.cycles and does not compute it, so it acts on what the last Background call left there.
 * ReadACF picks the second sensor and the limits that both use.
 */
#include "control/ctl_coc.h"

#include <cmath>
#include <new>

#include "control/acf_read.h"
#include "control/alarm_hysteresis.h"
#include "control/live_word.h"
#include "core/acf_vocab.h"
#include "core/system_alarms.h"

namespace {
String Key(const String& tmpl, int relay) { return AcfKey(tmpl, a_fiCoCXIndex, relay + 1); }
}  // namespace

float CyclesOf(float tower, float makeup, bool haveMakeup) {
    // A makeup of 0 is refused before the division. Otherwise a tower reading of 1500 over a
    // makeup of 500 gives 3 cycles.
    if (!haveMakeup || tower <= kValueInvalid || makeup <= kValueInvalid || makeup == 0.0f) return kValueInvalid;
    float cycles = tower / makeup;
    // A ratio that reads as one of the markers is no value either.
    if (!std::isfinite(cycles) || cycles <= kValueInvalid) return kValueInvalid;
    return cycles;
}

CtlCoC::CtlCoC(int relay, char letter) : CtlOutput(relay, letter) { CtlCoC::Init(); }

// With the control gone nothing would update these two bytes again, so a standing alarm would stay
// set. Alarm numbers count relays from 1, hence relay_ + 1.
CtlCoC::~CtlCoC() {
    LiveStoreByte(SV.alarms.byte[AlarmByteOf(kAlarmCyclesHigh1, relay_ + 1)], 0);
    LiveStoreByte(SV.alarms.byte[AlarmByteOf(kAlarmCyclesLow1, relay_ + 1)], 0);
}

void CtlCoC::Init() {
    secondInput_ = nullptr;
    setpoint_ = 0.0f;
    deadBand_ = 0.0f;
    forceHigher_ = 0;
    highAlarm_ = 0.0f;
    lowAlarm_ = 0.0f;
}

void CtlCoC::Reset() {
    Init();
    ReadACF();
}

void CtlCoC::ReadACF() {
    CtlOutput::ReadACF();
    String second = AcfText(a_sRelays, AcfKey(a_fRelayXAssignedInput2, a_fiRelayXIndex, relay_ + 1));
    int n = second.length >= 2 ? second[1] - '0' : -1;
    // Accepts S1 to S4, so S3 selects DD.sensor[2]. Anything else leaves the pointer null, which
    // makes the ratio invalid and keeps the relay off.
    secondInput_ = second.length >= 2 && second[0] == 'S' && n >= 1 && n <= 4 ? &DD.sensor[n - 1].value : nullptr;
    const String& section = a_sCoCs;
    setpoint_ = AcfFloat(section, Key(a_fCoCXSetPoint, relay_));
    deadBand_ = AcfFloat(section, Key(a_fCoCXDeadband, relay_));
    forceHigher_ = AcfText(section, Key(a_fCoCXDirection, relay_)) == "H" ? 1 : 0;
    highAlarm_ = AcfFloat(section, Key(a_fCoCXHighAlarm, relay_));
    lowAlarm_ = AcfFloat(section, Key(a_fCoCXLowAlarm, relay_));
}

void CtlCoC::Background() {
    float tower = inputValue_ ? *inputValue_ : kValueInvalid;
    float makeup = secondInput_ ? *secondInput_ : kValueInvalid;
    float cycles = CyclesOf(tower, makeup, secondInput_ != nullptr);
    DD.cycles[relay_] = cycles;
    uint8_t& high = SV.alarms.byte[AlarmByteOf(kAlarmCyclesHigh1, relay_ + 1)];
    uint8_t& low = SV.alarms.byte[AlarmByteOf(kAlarmCyclesLow1, relay_ + 1)];
    // Without a ratio there is nothing to compare, so both alarms are cleared instead of holding
    // their last state.
    if (cycles <= kValueInvalid) {
        high = low = 0;
        return;
    }
    // An alarm limit left at 0 is no alarm, as for the inputs.
    high = NextHighAlarm(high != 0, cycles, highAlarm_, highAlarm_ * 0.99f) ? 1 : 0;
    low = NextLowAlarm(low != 0, cycles, lowAlarm_, lowAlarm_ * 1.01f) ? 1 : 0;
}

void CtlCoC::Process() {
    float cycles = DD.cycles[relay_];
    switch (Setpoint(cycles, setpoint_, deadBand_, forceHigher_ ? DIR_ForceHigher : DIR_ForceLower, on_)) {
        case 18:
            Off(cycles < kValueInvalid ? OS_NoSensor : OS_SensorError);
            return;
        case 1:
            Off(OS_Blank);
            break;
        case 2:
            On(OS_Blank);
            break;
        default:
            break;
    }
    // Inside the dead band the relay is not switched, so neither On nor Off replaces an old sensor
    // status. It is cleared here once the ratio is usable again.
    if (status_ == OS_SensorError || status_ == OS_NoSensor) Status(OS_Blank);
}

CtlOutput* NewCtlCoC(int relay, char letter) { return new (std::nothrow) CtlCoC(relay, letter); }
