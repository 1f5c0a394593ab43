/*
 * Turns the averaged ADC mean of a channel into a conductivity, ppm or percent value and
 * calibrates that path. Update runs the chain under dataLock: changed settings are reread,
 * CalculateConduS converts, compensates and corrects, the range limit is applied, and the result
 * goes to DD.sensor before SSetStatus derives the alarms from it. Calibrate and CalibrateNull take
 * the same lock, because they change the factors the chain uses. The conversion helpers hand
 * kValueInvalid on as it is instead of scaling it.
 */
#include "control/cond.h"

#include <cmath>
#include <cstring>

#include "control/acf_read.h"
#include "control/alarm_hysteresis.h"
#include "control/live_word.h"
#include "control/sensor_curves.h"
#include "control/sensor_links.h"
#include "control/temp.h"
#include "core/acf_trigger.h"
#include "core/acf_vocab.h"
#include "core/globals.h"
#include "core/hw/adc.h"
#include "core/hw/hardware.h"
#include "core/live_data.h"
#include "core/system_alarms.h"

namespace {
// Limits of one range, looked up by rangeCode, so the table order must match the codes set in
// ReadACF. overRange is compared with conductivity before it becomes ppm or percent; nullLow and
// nullHigh bound the scaled ADC mean in CalibrateNull.
struct RangeRow {
    float overRange;
    float minCal;
    float defaultPercent;
    float nullLow, nullHigh;
};
// Range codes 1-4 (index 0 is code 0, before the first read).
const RangeRow kRanges[5] = {
    {30000.0f, 5.0f, 1.0f, -0.6f, 0.0f},  {300.0f, 0.05f, 1.0f, -0.517f, 0.1f}, {3000.0f, 0.5f, 0.1f, -0.274f, 0.3f},
    {30000.0f, 5.0f, 0.01f, -0.6f, 0.0f}, {3000.0f, 0.05f, 0.1f, -0.3f, 0.05f},
};

}  // namespace

CCond::CCond(int ch, SensorType_e type)
    : CSensor(ch, type),
      uncorrectedValue(kValueInvalid),
      displayedValue(kValueInvalid),
      tempCoefficient(0.0f),
      userCorrection(0.0f),
      nullOffset(0.0f),
      ppmFactor(0.0f),
      percentFactor(0.0f),
      cellConstant(0.0f),
      gain1mS(0.0f), offset1mS(0.0f),
      gain10mS(0.0f), offset10mS(0.0f),
      gain100mS(0.0f), offset100mS(0.0f),
      gain1000mS(0.0f), offset1000mS(0.0f),
      unitCode(0),
      rangeCode(0) {
    // unitCode and rangeCode are still 0 here, which tells ReadACF that there is no earlier
    // setting to compare with, so stored calibration factors survive a start.
    CondInit();
}

// The section name must be in place before ReadACF, since Key takes its first letter; six letters
// and the terminator fill the seven bytes of sectionName exactly.
void CCond::CondInit() {
    const char* name = sensorType == kSensorCCond ? "CConds" : (sensorType == kSensorHCond ? "HConds" : "EConds");
    strcpy(sectionName, name);
    ReadACF();
}

String CCond::Key(const String& cTemplate) const {
    String key = AcfKey(cTemplate, 1, channel + 1);
    key[0] = sectionName[0];
    return key;
}

String CCond::EKey(const String& eTemplate, const char* suffix) const {
    return AcfKey(eTemplate, 1, channel + 1) + suffix;
}

void CCond::ReadACF() {
    String section(sectionName);
    int oldRange = rangeCode, oldUnit = unitCode;
    bool electrodeless = sensorType == kSensorECond;
    if (electrodeless) {
        offset1mS = AcfFloat(section, EKey(a_fEXSensorOffset, "1mS"));
        gain1mS = AcfFloat(section, EKey(a_fEXSensorGain, "1mS"));
        offset10mS = AcfFloat(section, EKey(a_fEXSensorOffset, "10mS"));
        gain10mS = AcfFloat(section, EKey(a_fEXSensorGain, "10mS"));
        offset100mS = AcfFloat(section, EKey(a_fEXSensorOffset, "100mS"));
        gain100mS = AcfFloat(section, EKey(a_fEXSensorGain, "100mS"));
        offset1000mS = AcfFloat(section, EKey(a_fEXSensorOffset, "1000mS"));
        gain1000mS = AcfFloat(section, EKey(a_fEXSensorGain, "1000mS"));
        nullOffset = AcfFloat(section, EKey(a_fEXNullOffset));
    }
    tempCoefficient = AcfFloat(section, Key(a_fCXTempComp));
    userCorrection = AcfFloat(section, Key(a_fCXUserCorrection));
    ppmFactor = AcfFloat(section, Key(a_fCXPPMConversion));
    cellConstant = AcfFloat(section, Key(a_fCXCellConstant));
    percentFactor = AcfFloat(section, Key(a_fCXPercentConcentration));
    if (electrodeless) {
        String range = AcfText(section, EKey(a_fEXRange));
        LiveStore(rangeCode, range == "100" ? 1 : range == "1000" ? 2 : range == "10000" ? 3 : 4);
    } else {
        LiveStore(rangeCode, 3);
    }
    String units = AcfText(section, Key(a_fCXUnits));
    LiveStore(unitCode, units == "p" ? 2 : (units == "c" ? 3 : 1));

    // The correction and the null were found with the old range's gain and offset, so a range
    // change resets them in memory and in the settings.
    if (electrodeless && oldRange != 0 && rangeCode != oldRange) {
        userCorrection = 1.0f;
        nullOffset = 0.0f;
        AcfWrite(section, Key(a_fCXUserCorrection), String("1"));
        AcfWrite(section, EKey(a_fEXNullOffset), String("0"));
    }
    // Switching to percent loads the default of the present range, for example 0.01 for code 3;
    // other unit changes leave the stored factor alone.
    if (oldUnit != 0 && unitCode != oldUnit && unitCode == 3) {
        percentFactor = kRanges[rangeCode].defaultPercent;
        AcfWrite(section, Key(a_fCXPercentConcentration), String(percentFactor));
    }
    LiveStore(DD.sensor[channel].condUnit, unitCode);
}

void CCond::CheckACF() {
    if (gFlags.TakeChange(kChgSensor1 + channel)) {
        ReadACF();
        ReadACFCommonStuff();
    }
}

float CCond::ChannelTemp() const {
    CTemp* t = Temp[channel];
    return t ? t->GetTemp() : kValueInvalid;
}

int CCond::GetCondUnits() { return LiveLoad(unitCode); }
int CCond::GetRange() { return LiveLoad(rangeCode); }

float CCond::OverRangeLimit() const { return kRanges[rangeCode].overRange; }
float CCond::MinCalReading() const { return kRanges[rangeCode].minCal; }
float CCond::DisplayedValue() const { return LiveLoad(displayedValue); }

float CCond::CalculateCondInput() {
    float m = ADC.GetADCAve(channel, 0);
    SensorData& d = DD.sensor[channel];
    LiveStore(d.rawMean, m * curves::kCountToMv);
    if (m == kValueInvalid) {
        LiveStore(d.uncorrected, kValueInvalid);
        return kValueInvalid;
    }
    float c;
    if (sensorType == kSensorCCond || sensorType == kSensorHCond) {
        c = curves::CondFromMean(m, cellConstant);
    } else {
        // The gain pairs do not follow the order of the codes: 1 takes the 100 mS pair, 2 the 1000
        // mS pair, 3 the 10 mS pair, and 4 keeps the 1 mS pair preset here.
        float gain = gain1mS, offset = offset1mS;
        if (rangeCode == 1) gain = gain100mS, offset = offset100mS;
        else if (rangeCode == 2) gain = gain1000mS, offset = offset1000mS;
        else if (rangeCode == 3) gain = gain10mS, offset = offset10mS;
        c = gain * m + offset;
    }
    // NaN would pass the limit checks in Update, because comparisons with it are false, so it is
    // replaced by the marker.
    return std::isfinite(c) ? c : kValueInvalid;
}

float CCond::TempCompCond(float c) const {
    float t = ChannelTemp();
    if (c == kValueInvalid || t == kValueInvalid || t < -5.0f) return kValueInvalid;
    // Linear compensation to 25 C: with a coefficient of 0.02 and 35 C a reading of 1200 is
    // divided by 1.2 and gives 1000. A zero divisor is caught by the check below.
    float comp = c / (1.0f + tempCoefficient * (t - 25.0f));
    return std::isfinite(comp) ? comp : kValueInvalid;
}
float CCond::CorrectCond(float c) const { return c == kValueInvalid ? c : c * userCorrection; }
float CCond::ReverseComp(float c, float t) const {
    return c == kValueInvalid || t == kValueInvalid ? kValueInvalid : c * (1.0f + tempCoefficient * (t - 25.0f));
}
float CCond::ReverseCompCorrect(float c, float t) const {
    if (c == kValueInvalid || t == kValueInvalid) return kValueInvalid;
    return c * (1.0f + tempCoefficient * (t - 25.0f)) / userCorrection;
}
// A zero ppmFactor gives a non-finite value, which Calibrate refuses when it checks the resulting
// correction.
float CCond::ReversePPM(float v) const { return v == kValueInvalid ? v : v / ppmFactor; }
float CCond::ReversePercent(float v) const { return v == kValueInvalid ? v : v / percentFactor; }
float CCond::CalculateCondppm(float c) const {
    if (c == kValueInvalid) return c;
    float v = c * ppmFactor;
    return v < 0.0f ? 0.0f : v;
}
float CCond::CalculateCondPercent(float c) const {
    if (c == kValueInvalid) return c;
    float v = c * percentFactor;
    return v < 0.0f ? 0.0f : v;
}

// Returns corrected conductivity, not the display unit, so Update can test the range limit before
// converting. The value stored as uncorrected is in the display unit and leaves out the user
// correction.
float CCond::CalculateConduS() {
    float c = CalculateCondInput();
    uncorrectedValue = c;
    if (c == kValueInvalid) return kValueInvalid;
    // The null offset belongs to the raw input, as CalibrateNull measures it, so it is added
    // before compensation.
    if (sensorType == kSensorECond) uncorrectedValue = c + nullOffset;
    float comp = TempCompCond(uncorrectedValue);
    uncorrectedValue = comp;
    if (unitCode == 2) uncorrectedValue = CalculateCondppm(comp);
    else if (unitCode == 3) uncorrectedValue = CalculateCondPercent(comp);
    if (uncorrectedValue < 0.0f) uncorrectedValue = 0.0f;
    LiveStore(DD.sensor[channel].uncorrected, uncorrectedValue);
    if (comp == kValueInvalid) return kValueInvalid;
    float v = comp * userCorrection;
    if (!std::isfinite(v)) return kValueInvalid;
    return v < 0.0f ? 0.0f : v;
}

void CCond::Update() {
    CritLock lock(dataLock);
    CheckACF();
    UpdateCommonStuff();
    if (selftestRunning.load()) {
        SSetStatus();
        return;
    }
    if (SensorControlHold()) return;
    if (!GetHold()) HW.SetMeasureMode(0, channel);
    float v = CalculateConduS();
    if (v > OverRangeLimit() || v < 0.0f) v = kValueInvalid;
    SensorData& d = DD.sensor[channel];
    if (v == kValueInvalid) {
        LiveStore(displayedValue, kValueInvalid);
        LiveStore(d.value, kValueInvalid);
    } else {
        if (unitCode == 2) v = CalculateCondppm(v);
        else if (unitCode == 3) v = CalculateCondPercent(v);
        LiveStore(displayedValue, v);
        LiveStore(d.value, v);
        // Cleared here because the calibration return below can skip SSetStatus.
        LiveStoreByte(SensorAlarm(kAlarmSensorError1, channel), 0);
    }
    // A calibration left open past its time-out ends in full here, so no
    // output stays locked behind a caller that went away.
    if (ScanCalibrationStep(false)) return;
    SSetStatus();
}

void CCond::SSetStatus() {
    float v = LiveLoad(DD.sensor[channel].value);
    bool error = v == kValueInvalid;
    // The second level lies 1 % inside the alarm level, 990 for a high alarm of 1000 and 202 for a
    // low alarm of 200, so a value hovering at the limit does not toggle the alarm.
    hiActive = NextHighAlarm(hiActive, v, hiAlarm, 0.99f * hiAlarm);
    loActive = NextLowAlarm(loActive, v, loAlarm, 1.01f * loAlarm);
    LiveStoreByte(SensorAlarm(kAlarmSensorError1, channel), error ? 1 : 0);
    LiveStoreByte(SensorAlarm(kAlarmSensorLow1, channel), loActive ? 1 : 0);
    LiveStoreByte(SensorAlarm(kAlarmSensorHigh1, channel), hiActive ? 1 : 0);
    bool calTime = LiveLoadByte(SensorAlarm(kAlarmSensorCalDue1, channel)) == 1;
    LiveStore(SV.sensorStatus[channel],
              SensorStatusCode(calTime, selftestRunning.load(), hiActive, loActive, error));
}

// Makes the present reading equal to target by changing one factor: percentFactor in percent
// units, userCorrection otherwise. The factors change after the checks have passed, so a refused
// target leaves the calibration as it was.
int CCond::Calibrate(float target) {
    CritLock lock(dataLock);
    float t = ChannelTemp();
    float r = DisplayedValue();
    if (r == kValueInvalid) return kCondCalMeasure;
    if (!std::isfinite(target)) return kCondCalLimits;
    if (unitCode != 3 && r < MinCalReading()) return kCondCalLow;
    String section(sectionName);
    if (unitCode == 2) {
        if (target < 1.0f) return kCondCalLimits;
        r = ReversePPM(r);
        target = ReversePPM(target);
    }
    if (unitCode == 3) {
        if (target > 300.0f || target < 1.0f) return kCondCalLimits;
        // With a factor of 0.01, a reading of 10 and a target of 12 the new factor is 0.012. A
        // reading of 0 gives infinity and is refused.
        float factor = (target / r) * percentFactor;
        if (!std::isfinite(factor)) return kCondCalLimits;
        percentFactor = factor;
        AcfWrite(section, Key(a_fCXPercentConcentration), GcvtText(factor));
    } else {
        float rawTarget = ReverseComp(target, t);
        float rawReading = ReverseCompCorrect(r, t);
        // Without a temperature both would be the invalid marker, whose
        // quotient looks like a correction of 1.
        if (rawTarget == kValueInvalid || rawReading == kValueInvalid) return kCondCalMeasure;
        // The old correction is divided out of the reading, so the result replaces it: 1.1 in use,
        // reading 1000 and target 1050 give 1.155. The limits thus bound the whole correction, not
        // one step.
        float correction = rawTarget / rawReading;
        if (!std::isfinite(correction) || correction < 0.2f || correction > 1.8f) return kCondCalLimits;
        userCorrection = correction;
        AcfWrite(section, Key(a_fCXUserCorrection), GcvtText(correction));
    }
    WriteCalDate();
    TriggerACFReadAndWrite();
    return kCondCalOK;
}

int CCond::CalibrateNull() {
    CritLock lock(dataLock);
    float m = ADC.GetADCAve(channel, 0);
    LiveStore(DD.sensor[channel].rawMean, m * curves::kCountToMv);
    if (m == kValueInvalid) return kCondCalMeasure;
    float v = m * 8.8928224e-05f;
    const RangeRow& row = kRanges[rangeCode];
    if (v < row.nullLow || v > row.nullHigh) {
        SetHold(false);
        return kCondCalLimits;
    }
    float c = CalculateCondInput();
    if (c == kValueInvalid) {
        SetHold(false);
        return kCondCalMeasure;
    }
    // CalculateCondInput leaves nullOffset out, so the new value replaces the old one instead of
    // adding to it: an input of 12 stores -12, and the same input then sums to 0.
    nullOffset = -c;
    AcfWrite(String(sectionName), EKey(a_fEXNullOffset), GcvtText(nullOffset));
    TriggerACFReadAndWrite();
    SetHold(false);
    return kCondCalOK;
}
