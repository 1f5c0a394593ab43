// The temperature input of a sensor channel: the element the sensor kind
// expects, its detection at creation (else the manual temperature), the
// lookup tables, the user offset, Celsius or Fahrenheit, alarms and the user
// calibration.
#pragma once
#include <atomic>
#include <cstdint>

#include "control/sensor_types.h"

class CTemp {
public:
    CTemp(int channel, SensorType_e type);
    virtual ~CTemp();
    CTemp(const CTemp&) = delete;
    CTemp& operator=(const CTemp&) = delete;

    void TempInit();
    void ReadACF();
    void CheckACF();
    void SetTCElement(TempElement_e element);
    void SetManATCMode();
    void UpdateTemp();
    void SSetStatus();
    void DisableSensorErrors();
    int Calibrate(float target);

    // The temperature in C from the live record; -1000000.0 when invalid.
    float GetTemp() const;
    static float ConvFtoC(float f);
    static float ConvCtoF(float c);
    void SetTempHold(bool on);
    bool GetTempHold() const;
    void SelftestStart();
    void SelftestEnd();

    float Calculate100RTDTempC(float reading) const;
    float Calculate1000RTDTempC(float reading) const;
    float Calculate10kThermTempC(float reading) const;
    float Calculate100kThermTempC(float reading) const;

    bool ElementPresent() const { return elementPresent != 0; }
    TempElement_e Element() const { return element; }
    bool Celsius() const { return celsius != 0; }
    float MeasuredC() const;

private:
    float Convert(float reading) const;

    int channel;
    SensorType_e sensorType;
    TempElement_e element;
    int32_t elementPresent;
    float userOffset;
    float manualTemp;
    int32_t hiLimit;
    int32_t loLimit;
    bool hiActive;
    bool loActive;
    int32_t celsius;
    float measured;
    std::atomic<uint8_t> flags;  // bit 0: temperature hold
};

extern CTemp* Temp[kSensorChannels];
