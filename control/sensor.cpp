/*
 * Holds the behaviour shared by the sensor kinds: common settings, the calibration reminder, and
 * exclusive use of a channel for calibration or self-test. PreCal starts a countdown and holds the
 * outputs; PostCal, or ScanCalibrationStep after a time-out, undoes this through PostCalLocked.
 * Selftest claims the channel under the same lock, runs start, result and end in that order, and
 * also finishes through PostCalLocked. calLock guards the calibration state between the callers'
 * threads and the scan.
 */
#include "control/sensor.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "control/acf_read.h"
#include "control/live_word.h"
#include "control/sensor_curves.h"
#include "control/sensor_links.h"
#include "control/temp.h"
#include "core/acf_vocab.h"
#include "core/date.h"
#include "core/hw/adc.h"
#include "core/hw/cci_b.h"
#include "core/hw/hardware.h"
#include "core/live_data.h"
#include "core/system_alarms.h"
#include "core/sysutil.h"
#include "core/thread.h"
#include "platform/plat.h"

CSensor* Sensor[kSensorChannels] = {nullptr, nullptr, nullptr, nullptr};

// Later tests overwrite earlier ones, so an error outranks everything and a low alarm outranks a
// high one: held with low gives kStLowAlarm.
int32_t SensorStatusCode(bool calTime, bool held, bool high, bool low, bool error) {
    int32_t code = calTime ? kStCalTime : kStNormal;
    if (held) code = kStSelfTest;
    if (high) code = kStHighAlarm;
    if (low) code = kStLowAlarm;
    if (error) code = kStSensorError;
    return code;
}

CSensor::CSensor(int ch, SensorType_e type)
    : channel(ch < 0 || ch >= kSensorChannels ? 0 : ch),
      sensorType(type),
      lastValue(kValueInvalid),
      hiAlarm(0.0f),
      loAlarm(0.0f),
      hiActive(false),
      loActive(false),
      hold(false),
      selftestRunning(false),
      calStarted(false),
      calReminder(0) {
    strcpy(calDate, "01/01/00");
    calDay = Date(calDate).GetTotalDaysUntil();
    Init();
}

CSensor::~CSensor() { DisableSensor(); }

void CSensor::Update() { UpdateCommonStuff(); }
void CSensor::ReadACF() { ReadACFCommonStuff(); }
int CSensor::Calibrate(float) { return 0; }
int CSensor::CalibrateNull() { return 0; }
int CSensor::Calibrate1of2(float, float) { return 0; }
int CSensor::Calibrate(float, bool, float) { return 0; }
int CSensor::GetCondUnits() { return 1; }
int CSensor::GetRange() { return 3; }

bool CSensor::BoardMissing() const { return !SensorPresent(channel + 1); }

void CSensor::Init() {
    printf("Initializing Sensor %d\n", channel);
    // The type is stored before the board check because DisableSensor sets it to 0; the other
    // order would show a type for a missing board.
    LiveStore(DD.sensor[channel].type, static_cast<int32_t>(sensorType));
    if (BoardMissing()) DisableSensor();
    HW.SetMeasureMode(0, channel);
    hiActive = loActive = false;
    calTimer.Clear();
    printf("Done Initializing Sensor %d\n", channel);
}

void CSensor::ReadACFCommonStuff() {
    int n = channel + 1;
    String date = AcfText(a_Sensors, AcfKey(a_fSensorXCalDate, 1, n));
    strncpy(calDate, date.c_str(), sizeof calDate);
    // strncpy adds no terminator when the text fills the buffer.
    calDate[sizeof calDate - 1] = '\0';
    if (!calDate[0]) strcpy(calDate, "01/01/00");
    calDay = Date(calDate).GetTotalDaysUntil();
    // Days; none below 1, as for 0: a negative one would be due at once.
    calReminder = static_cast<int32_t>(AcfLongIn(a_Sensors, AcfKey(a_fSensorXCalReminder, 1, n), 0, INT32_MAX));
    hiAlarm = AcfFloat(a_Sensors, AcfKey(a_fSXHiAlarm, 1, n));
    loAlarm = AcfFloat(a_Sensors, AcfKey(a_fSXLoAlarm, 1, n));
}

long CSensor::DaysSinceLastCal() {
    // Every scan asks; the local date can change only at a whole minute of
    // the clock, so today's day number is taken once a minute.
    long minute = static_cast<long>(plat::time() / 60);
    if (minute != todayMinute) {
        char today[9];
        strdate(today);
        todayDay = Date(today).GetTotalDaysUntil();
        todayMinute = minute;
    }
    // Only today's number is cached, so a newly read calDate counts at once. A calibration date in
    // the future gives a negative result.
    return todayDay - calDay;
}

void CSensor::WriteCalDate() {
    char today[9];
    AcfWrite(a_Sensors, AcfKey(a_fSensorXCalDate, 1, channel + 1), String(strdate(today)));
}

void CSensor::UpdateCommonStuff() {
    // A reminder of 0 turns the alarm off; with 30, it is raised from the 30th day after
    // calibration.
    bool due = calReminder != 0 && DaysSinceLastCal() >= calReminder;
    LiveStoreByte(SensorAlarm(kAlarmSensorCalDue1, channel), due ? 1 : 0);
}

void CSensor::SetControlHold(bool on) { SensorCalInterlock(channel, on); }

bool CSensor::TCPresent() const {
    CTemp* t = Temp[channel];
    return t && t->ElementPresent();
}

void CSensor::DisableSensor() {
    SensorData& d = DD.sensor[channel];
    LiveStore(d.type, 0);
    for (float* w : {&d.value, &d.uncorrected, &d.rawMean, &d.temperature, &d.temperatureUncorrected,
                     &d.temperatureRawMean, &d.slopeDeviation})
        LiveStore(*w, kValueNotAvailable);
    LiveStoreByte(SensorAlarm(kAlarmSensorError1, channel), 0);
    LiveStoreByte(SensorAlarm(kAlarmSensorLow1, channel), 0);
    LiveStoreByte(SensorAlarm(kAlarmSensorHigh1, channel), 0);
    LiveStore(SV.sensorStatus[channel], static_cast<int32_t>(kStNormal));
    LiveStore(SV.temperatureStatus[channel], static_cast<int32_t>(kStNormal));
}

// ---- calibration -------------------------------------------------------------

bool CSensor::OpenLocked() {
    // The caller must hold calLock. calStarted stays true after a time-out until PostCalLocked
    // clears it, so the timer decides whether the calibration still holds the channel.
    return selftestRunning.load() || (calStarted && calTimer.Read() > 0);
}

// A caller with its own id may reopen its calibration, which restarts the full time. If the panel
// holds the channel, the web and anonymous callers are refused, and a self-test refuses everyone.
bool CSensor::PreCal(int owner) {
    CritLock lock(calLock);
    if (OpenLocked() && (owner == kCalOwnerAnonymous || owner != calOwner || selftestRunning.load())) return false;
    SensorCalNotify(channel, false);
    calTimer.InitForCountdown(kCalTimeoutSecs);
    calTimer.Start();
    hold.store(true);
    calStarted = true;
    calOwner = owner;
    SensorCalInterlock(channel, true);
    return true;
}

void CSensor::PostCalLocked() {
    calTimer.Clear();
    // Both buffers are enabled in every case because a self-test disables them. They are refilled
    // only if a calibration was started, and calStarted is cleared so that this happens once.
    ADC.EnableADCBuffer(channel, 0);
    ADC.EnableADCBuffer(channel, 1);
    if (calStarted) {
        calStarted = false;
        ADC.FillADCBuffer(channel, 0);
        ADC.FillADCBuffer(channel, 1);
    }
    calOwner = kCalOwnerAnonymous;
    hold.store(false);
    SensorCalInterlock(channel, false);
    SensorCalNotify(channel, true);
}

// An anonymous caller may close any calibration, while a named one cannot close another's. With
// nothing open, the full clean-up still runs and the result is true.
bool CSensor::PostCal(int owner) {
    CritLock lock(calLock);
    if (owner != kCalOwnerAnonymous && OpenLocked() && !selftestRunning.load() && owner != calOwner) return false;
    PostCalLocked();
    return true;
}

bool CSensor::CalibrationOpen() {
    CritLock lock(calLock);
    return calStarted && calTimer.Read() > 0;
}

bool CSensor::HeldByAnother(int owner) {
    CritLock lock(calLock);
    return OpenLocked() && (selftestRunning.load() || owner == kCalOwnerAnonymous || owner != calOwner);
}

bool CSensor::ScanCalibrationStep(bool fullEveryScan) {
    CritLock lock(calLock);
    if (selftestRunning.load()) return true;  // the self-test ends itself
    if (calTimer.Read() > 0) return true;
    // A stopped timer with calStarted still set means a time-out. The lock is held throughout, so
    // PreCal cannot open a new calibration between the test and the closing.
    if (fullEveryScan || calStarted)
        PostCalLocked();
    else
        SensorCalNotify(channel, true);
    return false;
}

// ---- self-test ---------------------------------------------------------------

void WaitForAcquisition() {
    // The acquisition thread counts the passes down; without it nothing would.
    while (ADC.settle.load() != 0 && ADC.threadRunning.load()) Sleep(200);
}

String CSensor::Selftest() {
    {
        CritLock lock(calLock);
        if (OpenLocked()) return String("");
        // Setting the flag under the lock keeps PreCal out once the lock is released. The lock
        // must not be held through the test, whose waits would block the scan in
        // ScanCalibrationStep.
        selftestRunning.store(true);
    }
    SelftestStart();
    String result = GetSelftestResult();
    SelftestEnd();
    return result;
}

void CSensor::SelftestStart() {
    selftestRunning.store(true);
    hold.store(true);
    SensorCalInterlock(channel, true);
    ADC.DisableADCBuffer(channel, 0);
    ADC.DisableADCBuffer(channel, 1);
    if (CTemp* t = Temp[channel]) t->SelftestStart();
    HW.SetMeasureMode(1, channel);
    // The countdown is set after the switch to test mode, so that the passes waited for follow the
    // switch and the readings belong to the test.
    ADC.settle.store(12);
    CI.SensorHold(channel, 4);
    WaitForAcquisition();
}

String CSensor::GetSelftestResult() {
    float r1 = ADC.GetADCReading(channel, 0);
    float r2 = ADC.GetADCReading(channel, 1);
    float k1 = r1 == kValueInvalid ? kValueInvalid : r1 * curves::kCountToMv;
    float k2 = r2 == kValueInvalid ? kValueInvalid : r2 * curves::kCountToMv;
    // Both windows include their limits. A first reading of 14000 counts is about 1245 mV and a
    // second of 100 counts about 8.9 mV, so together they pass.
    bool fail = k1 > 1290.0f || k1 < 1200.0f || k2 > 20.0f || k2 < -20.0f;
    return String("k1=") + String(k1) + ";k2=" + String(k2) + ";k3=" + (fail ? "FAIL" : "PASS") + ";";
}

void CSensor::SelftestEnd() {
    HW.SetMeasureMode(0, channel);
    // The input gets four passes to settle in normal mode before PostCalLocked enables the buffers
    // again.
    ADC.settle.store(4);
    WaitForAcquisition();
    if (CTemp* t = Temp[channel]) t->SelftestEnd();
    // Taken only after the wait, so the scan is not blocked meanwhile. Clearing the flag and
    // closing under one lock keeps a new calibration from starting in between.
    CritLock lock(calLock);
    selftestRunning.store(false);
    PostCalLocked();
}
