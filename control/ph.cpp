/*
 * Turns the converter mean of a channel into pH or ORP, publishes it with its alarms, and
 * calibrates slope and offset against buffers. Update takes changed settings first, then computes
 * the value and notes in flags whether it was valid. Calibration relies on that note: CheckPoint
 * refuses a point when the last scan was bad. A two-point run calls Calibrate1of2 and then
 * Calibrate, linked by firstPoint and twoPointTimer; CalibrateCoefs computes and stores the
 * result. Scan and calibration share this state under dataLock.
 */
#include "control/ph.h"

#include <cmath>
#include <cstring>

#include "control/acf_read.h"
#include "control/alarm_hysteresis.h"
#include "control/live_word.h"
#include "control/sensor_curves.h"
#include "control/temp.h"
#include "core/acf_trigger.h"
#include "core/acf_vocab.h"
#include "core/globals.h"
#include "core/hw/adc.h"
#include "core/hw/hardware.h"
#include "core/live_data.h"
#include "core/system_alarms.h"

namespace {
constexpr long kTwoPointLimitSecs = 1800;

// Percent from 59.2 mV per pH: a slope of 53.28 gives -10. GetPctDiff counts the other way and
// gives +10.
float SlopeDeviation(float s) { return (s - 59.2f) / 59.2f * 100.0f; }
}  // namespace

CpH::CpH(int ch, SensorType_e type)
    : CSensor(ch, type),
      flags(0),
      millivolts(kValueInvalid),
      mvPerCount(0.0f),
      mvZero(0.0f),
      slope(0.0f),
      offset(0.0f),
      firstPoint{0.0f, 0.0f, 0.0f},
      celsius(1) {
    pHInit();
}

void CpH::pHInit() {
    mvPerCount = curves::kPhMvPerCount;
    mvZero = 0.0f;
    // "Orps" with its terminator fills the five bytes of sectionName exactly. The name must be set
    // before ReadACF uses it.
    strcpy(sectionName, IsPh() ? "Phs" : "Orps");
    ReadACF();
}

void CpH::ReadACF() {
    String section(sectionName);
    int n = channel + 1;
    slope = AcfFloat(section, AcfKey(IsPh() ? a_fPXSlope : a_fOXSlope, 1, n));
    offset = AcfFloat(section, AcfKey(IsPh() ? a_fPXOffset : a_fOXOffset, 1, n));
    celsius = AcfText(a_sGlobalUnits, a_fTempUnits) == "C" ? 1 : 0;
}

void CpH::CheckACF() {
    if (gFlags.TakeChange(kChgSensor1 + channel)) {
        ReadACF();
        ReadACFCommonStuff();
    }
}

float CpH::Millivolts() const { return LiveLoad(millivolts); }

void CpH::Update() {
    CritLock lock(dataLock);
    CheckACF();
    UpdateCommonStuff();
    SensorData& d = DD.sensor[channel];
    float m = ADC.GetADCAve(channel, 0);
    LiveStore(d.rawMean, m * curves::kCountToMv);
    if (m == kValueInvalid) {
        LiveStore(d.uncorrected, kValueInvalid);
    } else {
        LiveStore(millivolts, m * mvPerCount + mvZero);
        LiveStore(d.uncorrected, millivolts);
    }
    // During a self-test the raw and uncorrected values are still published, but value, alarms and
    // status stay as they were.
    if (selftestRunning.load()) return;
    HW.SetMeasureMode(0, channel);

    bool valid = m != kValueInvalid;
    float value = kValueInvalid;
    if (valid && !IsPh()) {
        value = millivolts * slope + offset;
    } else if (valid) {
        CTemp* t = Temp[channel];
        float tc = t ? t->GetTemp() : kValueInvalid;
        if (tc == kValueInvalid) {
            valid = false;
        } else {
            // The slope is taken at 25 degrees C and corrected by 0.1984 mV per degree. With slope
            // 59.2, offset 0 and 25 degrees, 177.6 mV gives 7 - 3 = pH 4. Without a temperature
            // there is no pH.
            value = 7.0f + (offset - millivolts) / (slope + 0.1984f * (tc - 25.0f));
            valid = value >= -2.0f && value <= 16.0f;  // also false for a division by zero
        }
    }
    if (valid && !std::isfinite(value)) valid = false;
    if (valid) {
        flags |= 1;
        lastValue = value;
        LiveStore(d.value, value);
        LiveStoreByte(SensorAlarm(kAlarmSensorError1, channel), 0);
        if (IsPh()) LiveStore(d.slopeDeviation, SlopeDeviation(slope));
    } else {
        flags &= static_cast<uint8_t>(~1u);
    }
    // When this returns true, an invalid reading neither replaces the published value nor raises
    // the sensor error, and the alarms are left alone.
    if (ScanCalibrationStep(true)) return;
    if (!valid) {
        lastValue = kValueInvalid;
        LiveStore(d.value, kValueInvalid);
        LiveStore(d.slopeDeviation, kValueInvalid);
        LiveStoreByte(SensorAlarm(kAlarmSensorError1, channel), 1);
    }
    SSetStatus();
}

void CpH::SSetStatus() {
    float v = lastValue;
    // The last argument lies 0.01 inside the limit, 7.99 for a high limit of 8, so a value
    // hovering at the limit does not toggle the alarm.
    hiActive = NextHighAlarm(hiActive, v, hiAlarm, hiAlarm - 0.01f);
    loActive = NextLowAlarm(loActive, v, loAlarm, loAlarm + 0.01f);
    LiveStoreByte(SensorAlarm(kAlarmSensorLow1, channel), loActive ? 1 : 0);
    LiveStoreByte(SensorAlarm(kAlarmSensorHigh1, channel), hiActive ? 1 : 0);
    bool calTime = LiveLoadByte(SensorAlarm(kAlarmSensorCalDue1, channel)) == 1;
    LiveStore(SV.sensorStatus[channel], SensorStatusCode(calTime, GetHold(), hiActive, loActive, v == kValueInvalid));
}

// 59.2 gives 0, 11.84 gives 80, the most CalibrateCoefs accepts; below 10 the fixed 99 is refused.
float CpH::GetPctDiff(float s) { return s < 10.0f ? 99.0f : (1.0f - s / 59.2f) * 100.0f; }

float CpH::PointMillivolts() const { return ADC.GetADCReading(channel, 0) * mvPerCount + mvZero; }

int CpH::CheckPoint(float buffer, float temperature, CalStep_t& point) {
    // Takes the latest sample, which carries no validity of its own here, so bit 0 of flags from
    // the last scan decides below. point.value is set only when all checks pass.
    point.millivolts = PointMillivolts();
    point.celsius = temperature;
    if (IsPh()) {
        if (temperature == kValueInvalid) return kPhCalTempMeasure;
        point.celsius = celsius ? temperature : CTemp::ConvFtoC(temperature);
        if (!std::isfinite(point.celsius) || point.celsius > 70.0f || point.celsius < 0.0f) return kPhCalTemp;
    }
    if (!(flags & 1)) {
        point.millivolts = kValueInvalid;
        return kPhCalAdc;
    }
    float lo = IsPh() ? -2.0f : -1500.0f, hi = IsPh() ? 16.0f : 1500.0f;
    if (!std::isfinite(buffer) || buffer < lo || buffer > hi) return kPhCalBuffer;
    point.value = buffer;
    return kPhCalOK;
}

int CpH::Calibrate1of2(float buffer, float temperature) {
    CritLock lock(dataLock);
    CalStep_t point{0.0f, 0.0f, 0.0f};
    int code = CheckPoint(buffer, temperature, point);
    // Reset before the result is looked at: a failed first point also cancels an earlier one.
    twoPointTimer.Reset();
    if (code != kPhCalOK) return code;
    firstPoint = point;
    twoPointTimer.Start();
    return kPhCalOK;
}

int CpH::Calibrate(float buffer, bool twoPoint, float temperature) {
    CritLock lock(dataLock);
    // Resets the timer on every return, so after any failure a two-point run must start again with
    // its first point.
    struct TimerReset {
        CTimer& t;
        ~TimerReset() { t.Reset(); }
    } reset{twoPointTimer};
    // -1 asks for the live temperature of the channel.
    if (temperature == -1.0f) temperature = LiveLoad(DD.sensor[channel].temperature);
    if (twoPoint) {
        long secs = twoPointTimer.Read();
        if (secs > kTwoPointLimitSecs) return kPhCalTooLate;
        if (secs == 0) return kPhCalNoFirst;
    }
    CalStep_t point{0.0f, 0.0f, 0.0f};
    int code = CheckPoint(buffer, temperature, point);
    if (code != kPhCalOK) return code;
    if (!CalibrateCoefs(&firstPoint, &point, twoPoint)) return kPhCalCoefs;
    WriteCalDate();
    TriggerACFReadAndWrite();
    return kPhCalOK;
}

bool CpH::CalibrateCoefs(CalStep_t* first, CalStep_t* second, bool twoPoint) {
    float t;
    // A one-point run copies the second point into the first, overwriting firstPoint; a two-point
    // run uses the mean of both temperatures.
    if (!twoPoint) {
        t = second->celsius;
        first->value = second->value;
        first->millivolts = second->millivolts;
    } else {
        t = (first->celsius + second->celsius) * 0.5f;
    }
    float tc = 0.1984f * (t - 25.0f);
    float s = slope, o = offset;
    bool ok;
    // ORP is linear: two points give slope and offset, one point sets the slope to 1 and shifts
    // the offset. Equal millivolts divide by zero and fail the limits.
    if (!IsPh()) {
        if (twoPoint) {
            s = (second->value - first->value) / (second->millivolts - first->millivolts);
            o = first->value - first->millivolts * s;
        } else {
            s = 1.0f;
            o = second->value - second->millivolts;
        }
        ok = std::fabs(1.0 - static_cast<double>(s)) < 0.5 && std::fabs(static_cast<double>(o)) < 200.0;
    } else if (twoPoint) {
        if (first->value == second->value) return false;
        // Solves the pH formula of Update backwards. At 25 degrees, pH 7 at 0 mV and pH 4 at 177.6
        // mV give slope 59.2 and offset 0.
        s = (second->millivolts - first->millivolts) / (first->value - second->value) - tc;
        o = first->millivolts + (first->value - 7.0f) * (s + tc);
        ok = static_cast<double>(GetPctDiff(s)) <= 80.0;
    } else {
        float buf = second->value, mv = second->millivolts;
        // Within 1 pH of 7 the reading says little about the slope, so only the offset moves.
        // Farther away the offset is kept and the slope solved; the limit is tested with an
        // assumed offset of 25 or -25 mV.
        if (std::fabs(buf - 7.0f) <= 1.0f) {
            o = mv + (buf - 7.0f) * (s + tc);
            ok = std::fabs(static_cast<double>(o)) < 60.0;
        } else {
            s = (mv - o) / (7.0f - buf) - tc;
            float b = buf < 7.0f ? 25.0f : -25.0f;
            ok = static_cast<double>(((mv - b) / (7.0f - buf) - tc) / 59.2f) > 0.2;
        }
    }
    // The results stay in locals up to here, so a refused calibration leaves slope and offset
    // unchanged.
    if (!ok || !std::isfinite(s) || !std::isfinite(o)) return false;
    slope = s;
    offset = o;
    LiveStore(DD.sensor[channel].slopeDeviation, SlopeDeviation(s));
    String section(sectionName);
    int n = channel + 1;
    AcfWrite(section, AcfKey(IsPh() ? a_fPXSlope : a_fOXSlope, 1, n), GcvtText(s));
    AcfWrite(section, AcfKey(IsPh() ? a_fPXOffset : a_fOXOffset, 1, n), GcvtText(o));
    return true;
}
