// Algorithms E-H: intermittent blowdown. The valve opens for a sample so
// fresh water reaches the sensor, closes while the reading settles, and
// blows down while the held reading is above the setpoint. Samples come
// every interval (E, G) or every trigger volume of a water meter, at the
// latest after a maximum time (F, H). The blowdown is the maximum time (E, F)
// or proportional to the reading's distance above the setpoint (G, H). The
// step is the status code; the base's timer counts the step down.
#pragma once
#include "control/ctl_output.h"

// Blowdown seconds for a reading: the full time with no band, else the part
// of the band the reading lies above the setpoint.
int BlowdownTime(float reading, float setpoint, float band, int maxSecs);

class CtlIntermittent : public CtlOutput {
public:
    static constexpr unsigned kRecordBytes = 16;

    CtlIntermittent(int relay, char letter);

    void Init() override;
    void Reset() override;
    int Restart() override;
    void ReadACF() override;
    void ResetMakeup() override;
    int Calibrate(bool ended) override;
    void Process() override;
    void Background() override;
    int Save(void* buffer, unsigned size) override;
    void Restore(void* buffer, unsigned size) override;

    bool Valid() const { return valid_; }

private:
    struct Settings {
        float setpoint = 0;
        int interval = 0;   // s
        int sample = 0;     // s
        int hold = 0;       // s
        int maxBlowdown = 0;  // s
        float band = 0;
        int maxBeforeSample = 0;  // s
        float triggerVolume = 0;
        int input = -1;
        bool operator==(const Settings& o) const;
    };

    int ValidSensorInput() const;
    void Disable();
    void StartSample();
    void Step(OutSt_e status, long seconds);
    void CountVolume(float total);

    Settings s_;
    bool calPending_ = false;
    bool volumeTriggered_ = false;
    bool valid_ = false;
    float* meter_ = nullptr;
    String meterCode_;
    float lastReading_ = kValueInvalid;
    float volumeBase_ = kValueInvalid;
};

CtlOutput* NewCtlIntermittent(int relay, char letter);
