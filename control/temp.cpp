/*
 * Turns a channel's raw temperature reading into the live value in DD.sensor. Construction loads
 * the settings, selects the element for the sensor type and probes whether it is connected.
 * UpdateTemp then converts the averaged reading to Celsius, adds the user offset, stores the
 * result in the display unit and refreshes the alarms; with no element found it publishes the
 * manual temperature instead. Calibrate works from the uncorrected Celsius value that UpdateTemp
 * leaves in measured, so an update must have run first.
 */
#include "control/temp.h"

#include <cmath>
#include <cstdio>

#include "control/acf_read.h"
#include "control/alarm_hysteresis.h"
#include "control/live_word.h"
#include "control/sensor.h"
#include "control/sensor_curves.h"
#include "control/sensor_links.h"
#include "core/acf_trigger.h"
#include "core/acf_vocab.h"
#include "core/globals.h"
#include "core/hw/adc.h"
#include "core/hw/cci_b.h"
#include "core/hw/hardware.h"
#include "core/live_data.h"
#include "core/system_alarms.h"

CTemp* Temp[kSensorChannels] = {nullptr, nullptr, nullptr, nullptr};

namespace {
TempElement_e ElementFor(SensorType_e type) {
    switch (type) {
        case kSensorCCond: return k10kTherm;
        case kSensorECond: return k100kTherm;
        case kSensorHCond: return k1000RTD;
        default: return k100RTD;
    }
}
}  // namespace

// An out-of-range channel becomes 0 so that later indexing stays in bounds. For a valid sensor
// type the constructor also waits for an acquisition, through TempInit and SetManATCMode.
CTemp::CTemp(int ch, SensorType_e type)
    : channel(ch < 0 || ch >= kSensorChannels ? 0 : ch),
      sensorType(type),
      element(k100RTD),
      elementPresent(0),
      userOffset(0.0f),
      manualTemp(0.0f),
      hiLimit(0),
      loLimit(0),
      hiActive(false),
      loActive(false),
      celsius(1),
      measured(kValueInvalid),
      flags(0) {
    TempInit();
}

CTemp::~CTemp() = default;

void CTemp::TempInit() {
    ReadACF();
    if (sensorType <= kSensorNone || sensorType > kSensorOrp) {
        DisableSensorErrors();
        return;
    }
    // The element must be chosen and latched before SetManATCMode, which converts its probe
    // reading with the curve of that element.
    element = ElementFor(sensorType);
    SetTCElement(element);
    HW.SetMeasureMode(0, channel);
    SetManATCMode();
    TriggerACFReadAndWrite();
}

// Settings keys count channels from 1. The offset is kept in Celsius degrees, while the alarm
// limits and the manual temperature are taken in the display unit.
void CTemp::ReadACF() {
    int n = channel + 1;
    manualTemp = AcfFloat(a_Sensors, AcfKey(a_fSensorXManualTemp, 1, n));
    LiveStore(userOffset, AcfFloat(a_Sensors, AcfKey(a_fSensorXUserTempCal, 1, n)));
    hiLimit = static_cast<int32_t>(AcfLong(a_Sensors, AcfKey(a_fSensorXTemprHiAlarm, 1, n)));
    loLimit = static_cast<int32_t>(AcfLong(a_Sensors, AcfKey(a_fSensorXTemprLoAlarm, 1, n)));
    LiveStore(celsius, AcfText(a_sGlobalUnits, a_fTempUnits) == "C" ? 1 : 0);
    LiveStore(DD.sensor[channel].temperatureUnit, celsius);
}

void CTemp::CheckACF() {
    if (gFlags.TakeChange(kChgTemp1 + channel)) ReadACF();
}

void CTemp::SetTCElement(TempElement_e e) {
    switch (e) {
        case k100RTD: CI.SensorLatch2(channel, 9, 6); break;
        case k1000RTD: CI.SensorLatch2(channel, 5, 10); break;
        case k10kTherm:
        // Both thermistors use the same latch setting; only Convert tells them apart.
        case k100kTherm: CI.SensorLatch2(channel, 14, 1); break;
        default: break;
    }
}

float CTemp::Calculate100RTDTempC(float r) const { return curves::ElementTemp(curves::kRtd100, r, false); }
float CTemp::Calculate1000RTDTempC(float r) const {
    return curves::ElementTemp(curves::kRtd1000, r, sensorType == kSensorHCond);
}
float CTemp::Calculate10kThermTempC(float r) const { return curves::ElementTemp(curves::kTherm10k, r, false); }
float CTemp::Calculate100kThermTempC(float r) const { return curves::ElementTemp(curves::kTherm100k, r, false); }

float CTemp::Convert(float r) const {
    switch (element) {
        case k100RTD: return Calculate100RTDTempC(r);
        case k1000RTD: return Calculate1000RTDTempC(r);
        case k10kTherm: return Calculate10kThermTempC(r);
        case k100kTherm: return Calculate100kThermTempC(r);
    }
    return kValueInvalid;
}

// Probes for a connected element and records the answer that UpdateTemp relies on. A pH or ORP
// channel whose 100 ohm reading is implausible goes round once more as 1000 ohm; that case has no
// retry, so the loop ends after two passes at most.
void CTemp::SetManATCMode() {
    for (;;) {
        ADC.settle.store(4);
        WaitForAcquisition();
        float r = ADC.GetADCReading(channel, 1);
        bool present = false;
        if (r == kValueInvalid && (sensorType == kSensorCCond || sensorType == kSensorECond)) {
            present = false;
        } else {
            float t = Convert(r);
            switch (element) {
                case k100RTD:
                    present = r != kValueInvalid && t >= 0.0f && t <= 100.0f;
                    if (!present && (sensorType == kSensorPh || sensorType == kSensorOrp)) {
                        element = k1000RTD;
                        SetTCElement(element);
                        continue;
                    }
                    break;
                case k1000RTD: present = t >= 0.0f && t <= 200.0f; break;
                case k10kTherm: present = t >= 0.0f && t <= 70.0f; break;
                case k100kTherm: present = t >= 0.0f && t <= 100.0f; break;
            }
        }
        // UpdateTemp never probes again, so an element connected later goes unnoticed until this
        // method is run again.
        elementPresent = present ? 1 : 0;
        if (!present) DisableSensorErrors();
        return;
    }
}

// The live record holds the display unit, so a Fahrenheit value is converted back here.
float CTemp::GetTemp() const {
    float t = LiveLoad(DD.sensor[channel].temperature);
    return LiveLoad(celsius) ? t : ConvFtoC(t);
}

float CTemp::MeasuredC() const { return LiveLoad(measured); }

// The invalid marker must pass through unchanged: converted, -1000000 would become about -555573
// and no longer compare equal to kValueInvalid.
float CTemp::ConvFtoC(float f) { return f == kValueInvalid ? f : (f - 32.0f) * 5.0f / 9.0f; }
float CTemp::ConvCtoF(float c) { return c == kValueInvalid ? c : c * 9.0f / 5.0f + 32.0f; }

void CTemp::SetTempHold(bool on) {
    if (on)
        flags.fetch_or(1);
    else
        flags.fetch_and(static_cast<uint8_t>(~1u));
}
bool CTemp::GetTempHold() const { return flags.load() & 1; }

void CTemp::SelftestStart() {
    // The hold comes first because UpdateTemp latches the channel's own element again on each pass
    // that is not held.
    SetTempHold(true);
    SetTCElement(k10kTherm);
}

void CTemp::SelftestEnd() {
    SetTempHold(false);
    SetTCElement(element);
}

void CTemp::DisableSensorErrors() {
    LiveStoreByte(SensorAlarm(kAlarmTempError1, channel), 0);
    LiveStoreByte(SensorAlarm(kAlarmTempLow1, channel), 0);
    LiveStoreByte(SensorAlarm(kAlarmTempHigh1, channel), 0);
    LiveStore(SV.temperatureStatus[channel], static_cast<int32_t>(kStNormal));
}

void CTemp::UpdateTemp() {
    if (sensorType == kSensorNone) {
        DisableSensorErrors();
        return;
    }
    CheckACF();
    // While held, the last live values and alarm states stay as they are.
    if (SensorControlHold() || GetTempHold()) return;
    SetTCElement(element);
    SensorData& d = DD.sensor[channel];
    // The manual temperature is published without unit conversion. This path also skips
    // SSetStatus, so the alarm limits are not applied to it.
    if (!elementPresent) {
        LiveStore(d.temperature, manualTemp);
        LiveStore(d.temperatureUncorrected, manualTemp);
        return;
    }
    float a = ADC.GetADCAve(channel, 1);
    LiveStore(d.temperatureRawMean, a * curves::kCountToMv);
    float t = a == kValueInvalid ? kValueInvalid : Convert(a);
    LiveStore(measured, t);
    if (t == kValueInvalid) {
        LiveStore(d.temperature, kValueInvalid);
        LiveStore(d.temperatureUncorrected, kValueInvalid);
    } else {
        bool c = celsius != 0;
        LiveStore(d.temperatureUncorrected, c ? t : ConvCtoF(t));
        // The offset is added in Celsius, before any conversion, so an offset of 1.0 shifts a
        // Fahrenheit display by 1.8.
        float corrected = t + LiveLoad(userOffset);
        // Written as a negated comparison so that NaN is caught too. A reading of 0.5 with an
        // offset of -1.0 gives -0.5, which becomes invalid and raises the error alarm in
        // SSetStatus.
        if (!(corrected >= 0.0f)) corrected = kValueInvalid;
        LiveStore(d.temperature, c || corrected == kValueInvalid ? corrected : ConvCtoF(corrected));
    }
    SSetStatus();
}

void CTemp::SSetStatus() {
    float t = LiveLoad(DD.sensor[channel].temperature);
    bool error = t == kValueInvalid;
    float hi = static_cast<float>(hiLimit), lo = static_cast<float>(loLimit);
    // The previous state is fed back with a second threshold one degree inside the limit: a high
    // limit of 50 passes 50 and 49, a low limit of 10 passes 10 and 11.
    hiActive = NextHighAlarm(hiActive, t, hi, hi - 1.0f);
    loActive = NextLowAlarm(loActive, t, lo, lo + 1.0f);
    LiveStoreByte(SensorAlarm(kAlarmTempError1, channel), error ? 1 : 0);
    LiveStoreByte(SensorAlarm(kAlarmTempLow1, channel), loActive ? 1 : 0);
    LiveStoreByte(SensorAlarm(kAlarmTempHigh1, channel), hiActive ? 1 : 0);
    LiveStore(SV.temperatureStatus[channel], SensorStatusCode(false, GetTempHold(), hiActive, loActive, error));
}

int CTemp::Calibrate(float target) {
    // The destructor drops the temperature hold on every return below, so a refused calibration
    // also lets updates resume.
    struct HoldRelease {
        CTemp* t;
        ~HoldRelease() { t->SetTempHold(false); }
    } release{this};
    float m = LiveLoad(measured);
    if (m == kValueInvalid) return kTempCalMeasure;
    // NaN would pass both range comparisons below and reach the integer cast, so it is turned away
    // here.
    if (!std::isfinite(target)) return kTempCalLimits;
    if (!LiveLoad(celsius)) target = ConvFtoC(target);
    // Zero makes the range check refuse every target if the element is unknown.
    float limit = 0.0f;
    switch (element) {
        case k100RTD: limit = 100.0f; break;
        case k1000RTD: limit = 200.0f; break;
        case k10kTherm: limit = 70.0f; break;
        case k100kTherm: limit = 100.0f; break;
        default: printf("ERROR: temp element definition error in Sensor %d\n", channel + 1); break;
    }
    if (target > limit || target <= 0.0f) return kTempCalLimits;
    float offset = target - m;
    // The cast truncates toward zero, so an offset of 39.9 is accepted and 40.0 is refused.
    int whole = static_cast<int>(offset);
    if (whole < -39 || whole > 39) return kTempCalLimits;
    // measured excludes the old offset, so a new calibration replaces the previous one instead of
    // adding to it. With 24.0 measured and a target of 77 F (25 C), the offset becomes 1.0.
    LiveStore(userOffset, offset);
    AcfWrite(a_Sensors, AcfKey(a_fSensorXUserTempCal, 1, channel + 1), GcvtText(offset));
    TriggerACFReadAndWrite();
    return kTempCalOK;
}
