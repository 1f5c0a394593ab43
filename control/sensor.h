// The analog sensor of one of the four channels: the keys every kind shares,
// the calibration reminder, the calibration protocol (PreCal, steps, PostCal)
// with its 1800 s time-out and output interlock, and the self-test.
#pragma once
#include <atomic>
#include <cstdint>

#include "control/sensor_types.h"
#include "core/String.h"
#include "core/critsec.h"
#include "core/live_data.h"
#include "core/system_alarms.h"
#include "core/timer.h"

constexpr long kCalTimeoutSecs = 1800;

// Who holds a calibration: callers that pass an id of their own may re-open
// and close only their own; 0 is anonymous.
constexpr int kCalOwnerAnonymous = 0;
constexpr int kCalOwnerPanel = 1;
constexpr int kCalOwnerWeb = 2;

class CSensor {
public:
    CSensor(int channel, SensorType_e type);
    virtual ~CSensor();
    CSensor(const CSensor&) = delete;
    CSensor& operator=(const CSensor&) = delete;

    virtual void Update();
    virtual void ReadACF();
    virtual int Calibrate(float value);
    virtual int CalibrateNull();
    virtual int Calibrate1of2(float buffer, float temperature);
    virtual int Calibrate(float buffer, bool twoPoint, float temperature);
    virtual int GetCondUnits();
    virtual int GetRange();

    void Init();
    void ReadACFCommonStuff();
    void UpdateCommonStuff();
    long DaysSinceLastCal();
    void SetHold(bool on) { hold.store(on); }
    bool GetHold() const { return hold.load(); }
    void SetControlHold(bool on);
    bool TCPresent() const;
    void DisableSensor();

    // Opens a calibration; false (the caller shows its "access denied" text)
    // while another calibration or a self-test holds the channel.
    bool PreCal(int owner = kCalOwnerAnonymous);
    // Closes the calibration; false when another caller's calibration is open.
    bool PostCal(int owner = kCalOwnerAnonymous);
    // True while a calibration is open and not timed out.
    bool CalibrationOpen();
    // True while a self-test or a calibration another caller opened holds
    // the channel.
    bool HeldByAnother(int owner);

    String Selftest();
    void SelftestStart();
    String GetSelftestResult();
    void SelftestEnd();

    int Channel() const { return channel; }
    SensorType_e Type() const { return sensorType; }
    bool SelftestRunning() const { return selftestRunning.load(); }

protected:
    // The scan's calibration step: true while a calibration runs (no alarms
    // or status this scan); otherwise ends a calibration that timed out with
    // the full PostCal (always, when fullEveryScan) or only tells the
    // controls that no calibration runs.
    bool ScanCalibrationStep(bool fullEveryScan);
    // The sensor's board is missing: the channel stays disabled.
    bool BoardMissing() const;
    // A successful calibration: [Sensors] SXCalDate becomes today.
    void WriteCalDate();

    int channel;
    SensorType_e sensorType;
    float lastValue;
    float hiAlarm;
    float loAlarm;
    bool hiActive;
    bool loActive;
    std::atomic<bool> hold;
    std::atomic<bool> selftestRunning;
    CTimer calTimer;
    bool calStarted;
    int32_t calReminder;
    char calDate[9];
    long calDay;                 // calDate's day number
    long todayDay = 0;           // today's, taken at todayMinute (scan thread)
    long todayMinute = -1;
    // The measurement against the calibration steps of the callers' threads:
    // held by the subclasses' Update and by every step.
    CritSec dataLock;

private:
    bool OpenLocked();
    void PostCalLocked();

    CritSec calLock;  // calibration state: callers' threads against the scan
    int calOwner = kCalOwnerAnonymous;
};

// The sensor objects of channels 0-3, owned by the input manager; null for a
// channel without sensor.
extern CSensor* Sensor[kSensorChannels];

// An alarm byte of a channel (first = one of the kAlarmSensor/kAlarmTemp names).
inline uint8_t& SensorAlarm(int first, int channel) { return SV.alarms.byte[SensorAlarmByte(first, channel + 1)]; }

// Waits, polling every 200 ms, until the acquisition has counted its settle
// countdown down to 0 (or has stopped).
void WaitForAcquisition();

// Sets a status word from the conditions in their order of precedence.
int32_t SensorStatusCode(bool calTime, bool hold, bool high, bool low, bool error);
