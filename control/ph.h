// The pH or ORP sensor of a channel: electrode millivolts from the converter
// mean, pH with the temperature term of the slope, ORP linear; one- and
// two-point buffer calibration with acceptance limits.
#pragma once
#include "control/sensor.h"

struct CalStep_t {
    float value;       // buffer, pH or mV
    float millivolts;  // electrode
    float celsius;
};

class CpH : public CSensor {
public:
    CpH(int channel, SensorType_e type);

    void Update() override;
    void ReadACF() override;
    int Calibrate1of2(float buffer, float temperature) override;
    int Calibrate(float buffer, bool twoPoint, float temperature) override;
    using CSensor::Calibrate;

    void pHInit();
    void CheckACF();
    bool CalibrateCoefs(CalStep_t* first, CalStep_t* second, bool twoPoint);
    void SSetStatus();
    static float GetPctDiff(float slope);

    float Slope() const { return slope; }
    float Offset() const { return offset; }
    float Millivolts() const;
    // For tests of the two-point limit: the count-up timer since the first point.
    CTimer& TwoPointTimer() { return twoPointTimer; }

private:
    // Electrode millivolts of the latest sample (not the scan's mean).
    float PointMillivolts() const;
    // The buffer range check and the point temperature; a code, or 0.
    int CheckPoint(float buffer, float temperature, CalStep_t& point);
    bool IsPh() const { return sensorType == kSensorPh; }

    uint8_t flags;  // bit 0: the last scan's reading was valid
    float millivolts;
    float mvPerCount;
    float mvZero;
    char sectionName[5];
    float slope;
    float offset;
    CTimer twoPointTimer;
    CalStep_t firstPoint;
    int32_t celsius;
};
