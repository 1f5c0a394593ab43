/*
 * Turns the averaged readings of the eight current inputs into calibrated milliamps, then into
 * generic values and tank levels, and sets their alarms. UpdateFour20In is the scan's path: it
 * takes changed settings first, then fills the currents, then the values derived from them, and
 * checks alarms last because those checks read the derived values and may mark them invalid.
 * Calibration can run on another thread; it reaches the scan through the atomic raw currents and
 * the configuration, not by writing the points directly.
 */
#include "control/four20_in.h"

#include <cmath>

#include "control/acf_read.h"
#include "control/live_word.h"
#include "core/acf_trigger.h"
#include "core/acf_vocab.h"
#include "core/globals.h"
#include "core/hw/adc.h"
#include "core/hw/hardware.h"
#include "core/live_data.h"
#include "core/trace.h"

CFour20In Four20In;

namespace {
constexpr float kMinSignal = 3.0f;
constexpr float kMaxSignal = 21.0f;
// Points closer than this are taken as not calibrated.
constexpr float kPointGap = 1e-4f;

bool InSignal(float mA) { return mA >= kMinSignal && mA <= kMaxSignal; }
// A physical input 1-8 from a source key, 0-7; -1 for none.
int SourceOf(const String& section, const String& tmpl, int n) {
    long s = AcfLong(section, AcfKey(tmpl, n)) - 1;
    return s >= 0 && s < CFour20In::kInputs ? static_cast<int>(s) : -1;
}
// There is no range check here, so the index must come from a valid input number.
void SetByte(int index, bool on) { LiveStoreByte(SV.alarms.byte[index], on ? 1 : 0); }
}  // namespace

float CFour20In::Scale420(float x, float x1, float x2, float y1, float y2, bool check) {
    if (x == kValueInvalid || !std::isfinite(x)) return kValueInvalid;
    if (check && !InSignal(x)) return kValueInvalid;
    // The result is not clamped: 12 mA from 4-20 onto 0-200 gives 100, and 20.8 mA gives 210.
    // Equal x1 and x2 divide by zero, which the finite test below turns into invalid.
    float y = (x - x1) * (y2 - y1) / (x2 - x1) + y1;
    return std::isfinite(y) ? y : kValueInvalid;
}

void CFour20In::Four20InInit() {
    // Without the hardware UpdateFour20In returns at once, so alarms left standing would not be
    // cleared there.
    if (!(HW.Flags() & kHw420In)) Disable420();
    Trace(3, "Initializing 4-20In");
    ReadACF();
}

void CFour20In::ReadACF() {
    for (int i = 0; i < kInputs; ++i) {
        int n = i + 1;
        point4[i] = AcfFloat(a_s420mAinputs, AcfKey(a_f420InputX4mACal, n));
        point20[i] = AcfFloat(a_s420mAinputs, AcfKey(a_f420InputX20mACal, n));
        genericSource[i] = SourceOf(a_sGenerics, a_fGenericXSource, n);
        genericAt4[i] = AcfFloat(a_sGenerics, AcfKey(a_fGenericX4ma, n));
        genericAt20[i] = AcfFloat(a_sGenerics, AcfKey(a_fGenericX20ma, n));
        genericLow[i] = AcfFloat(a_sGenerics, AcfKey(a_fGenericXLoAlarmLimit, n));
        genericHigh[i] = AcfFloat(a_sGenerics, AcfKey(a_fGenericXHiAlarmLimit, n));
        levelSource[i] = SourceOf(a_sLevels, a_f420LevelXSource, n);
        levelEmpty[i] = AcfFloat(a_sLevels, AcfKey(a_f420LevelXmATankEmpty, n));
        levelFull[i] = AcfFloat(a_sLevels, AcfKey(a_f420LevelXmATankFull, n));
        levelVolume[i] = AcfFloat(a_sLevels, AcfKey(a_f420LevelXFullTankVol, n));
        levelLow[i] = AcfFloat(a_sLevels, AcfKey(a_f420LevelXLoAlarmLimit, n));
    }
}

// Called at the start of an update, so one pass works with one set of points and limits.
void CFour20In::CheckACF() {
    if (gFlags.TakeChange(kChg420In)) ReadACF();
}

void CFour20In::UpdateFour20In() {
    if (!(HW.Flags() & kHw420In)) return;
    CheckACF();
    for (int i = 0; i < kInputs; ++i) {
        // The average is scaled by fixed factors: 4096 gives 0.25 * 1.457 * 40 = 14.57 mA.
        float ave = ADC.Get420InAve(i);
        float raw = ave == kValueInvalid || !std::isfinite(ave) ? kValueInvalid
                                                                : ave * (1.0f / 16384.0f) * 1457.0f / 1000.0f * 40.0f;
        // Calibration reads this from other threads, hence the atomic. It is the current before
        // correction, so a new point does not build on the old ones.
        rawmA[i].store(raw);
        LiveStore(DD.in420Raw[i], raw);
        float cal = kValueInvalid;
        // With points 4.1 and 20.3, a raw 12.2 mA becomes 8.1 * 16 / 16.2 + 4 = 12.0. The signal
        // range is not checked here; the users of the current do that on the calibrated value.
        if (raw != kValueInvalid) {
            // Until both points are taken (they start equal) the raw current stands.
            cal = std::fabs(point20[i] - point4[i]) < kPointGap ? raw
                                                                : Scale420(raw, point4[i], point20[i], 4.0f, 20.0f, false);
        }
        mA[i] = cal;
        LiveStore(DD.in420mA[i], cal);
    }
    for (int g = 0; g < kInputs; ++g) {
        int s = genericSource[g];
        // A generic input without a source keeps its last value; CheckForOtherAlarms clears its
        // alarms.
        if (s < 0) continue;
        DD.genericCurrent[g] = mA[s];
        DD.genericValue[g] = Scale420(mA[s], 4.0f, 20.0f, genericAt4[g], genericAt20[g], true);
    }
    for (int l = 0; l < kInputs; ++l) DD.levelValue[l] = CalculateLevel(static_cast<char>(l));
    CheckForOtherAlarms();
    CheckForLevelAlarms();
}

float CFour20In::CalculateLevel(char level) {
    int l = level;
    if (l < 0 || l >= kInputs) return kValueInvalid;
    int s = levelSource[l];
    if (s < 0 || mA[s] == kValueInvalid || !std::isfinite(mA[s])) return kValueInvalid;
    // Dividing by a signed range lets the full current lie below the empty one. For a volume of
    // 1000 at 10 mA, empty 4 and full 20 give 375, while empty 20 and full 4 give 625. Equal
    // points, as when neither is set, give no level.
    float range = levelFull[l] - levelEmpty[l];
    if (std::fabs(range) < kPointGap) return kValueInvalid;
    float v = levelVolume[l] * (mA[s] - levelEmpty[l]) / range;
    // A current on the empty side of the empty point is invalid, not 0, and CheckForLevelAlarms
    // then reports a sensor error. Above full the level is not capped.
    return v < 0.0f || !std::isfinite(v) ? kValueInvalid : v;
}

void CFour20In::CheckForOtherAlarms() {
    for (int g = 0; g < kInputs; ++g) {
        int n = g + 1;
        int low = InputAlarmByte(kAlarmGenericLow1, n), high = InputAlarmByte(kAlarmGenericHigh1, n),
            error = InputAlarmByte(kAlarmGenericSensorError1, n);
        // Alarms are cleared when no source is set, or those raised before the source was removed
        // would stay.
        if (genericSource[g] < 0) {
            SetByte(low, false);
            SetByte(high, false);
            SetByte(error, false);
            SV.genericStatus[g] = 1;
            continue;
        }
        float value = DD.genericValue[g];
        // A sensor error rules out the limit alarms, since there is no value to compare.
        if (!InSignal(DD.genericCurrent[g]) || value == kValueInvalid) {
            SetByte(error, true);
            SetByte(low, false);
            SetByte(high, false);
            SV.genericStatus[g] = 9;
            DD.genericValue[g] = kValueInvalid;
            continue;
        }
        bool isHigh = value > genericHigh[g], isLow = value < genericLow[g];
        SetByte(error, false);
        SetByte(high, isHigh);
        SetByte(low, isLow);
        // Low wins if the limits cross: with low 50 and high 40, a value of 45 sets both bytes and
        // the status is 11. A value equal to a limit raises nothing.
        SV.genericStatus[g] = isLow ? 11 : isHigh ? 10 : 1;
    }
}

void CFour20In::CheckForLevelAlarms() {
    for (int l = 0; l < kInputs; ++l) {
        int n = l + 1;
        int low = InputAlarmByte(kAlarmLevelLow1, n), error = InputAlarmByte(kAlarmLevelSensorError1, n);
        int s = levelSource[l];
        if (s < 0) {
            SetByte(low, false);
            SetByte(error, false);
            SV.levelStatus[l] = 1;
            continue;
        }
        float level = DD.levelValue[l];
        // The level can be invalid with a good current, for example when the empty and full points
        // are equal; that is reported as a sensor error too.
        if (!InSignal(mA[s]) || level == kValueInvalid) {
            SetByte(error, true);
            SetByte(low, false);
            SV.levelStatus[l] = 9;
            DD.levelValue[l] = kValueInvalid;
            continue;
        }
        bool isLow = level < levelLow[l];
        SetByte(error, false);
        SetByte(low, isLow);
        SV.levelStatus[l] = isLow ? 11 : 1;
    }
}

void CFour20In::Disable420() {
    for (int i = 0; i < kInputs; ++i) {
        int n = i + 1;
        SetByte(InputAlarmByte(kAlarmGenericLow1, n), false);
        SetByte(InputAlarmByte(kAlarmGenericHigh1, n), false);
        SetByte(InputAlarmByte(kAlarmGenericSensorError1, n), false);
        SetByte(InputAlarmByte(kAlarmLevelLow1, n), false);
        SetByte(InputAlarmByte(kAlarmLevelSensorError1, n), false);
        SV.genericStatus[i] = 1;
        SV.levelStatus[i] = 1;
    }
}

int CFour20In::Calibrate(char input, float low, float high, const char* keyTemplate) {
    int n = input;
    // A caller's input outside 1-8 is an input error, never a success.
    if (n < 1 || n > kInputs) return kCalNoReading;
    // Loaded once, so the value checked is the value written even if the scan stores a new one
    // meanwhile.
    float raw = rawmA[n - 1].load();
    if (raw == kValueInvalid || !std::isfinite(raw)) return kCalNoReading;
    // A current far from the expected point is refused and the configuration stays as it was.
    if (raw < low || raw > high) return kCalOutOfWindow;
    AcfWrite(a_s420mAinputs, AcfKey(String(keyTemplate), n), GcvtText(raw));
    TriggerACFReadAndWrite();
    return kCalTaken;
}

// The windows of the two points lie at least 12 mA apart, so two points taken this way never count
// as uncalibrated.
int CFour20In::Calibrate4mA(char input) { return Calibrate(input, 2.0f, 6.0f, a_f420InputX4mACal.c_str()); }
int CFour20In::Calibrate20mA(char input) { return Calibrate(input, 18.0f, 22.0f, a_f420InputX20mACal.c_str()); }
