// The conductivity sensor of a channel: contacting and high-temperature
// cells through the fixed resistance curve, electrodeless cells through a
// gain and offset per range; compensated to 25 C, user-corrected, shown as
// conductivity, ppm or percent concentration.
#pragma once
#include "control/sensor.h"
#include "core/String.h"

class CCond : public CSensor {
public:
    CCond(int channel, SensorType_e type);

    void Update() override;
    void ReadACF() override;
    int Calibrate(float target) override;
    int CalibrateNull() override;
    int GetCondUnits() override;
    int GetRange() override;
    using CSensor::Calibrate;

    void CondInit();
    void CheckACF();
    float CalculateCondInput();
    float CalculateConduS();
    float CalculateCondppm(float c) const;
    float CalculateCondPercent(float c) const;
    float TempCompCond(float c) const;
    float CorrectCond(float c) const;
    float ReverseComp(float c, float t) const;
    float ReverseCompCorrect(float c, float t) const;
    float ReversePPM(float v) const;
    float ReversePercent(float v) const;
    void SSetStatus();

    float DisplayedValue() const;
    float UserCorrection() const { return userCorrection; }
    float NullOffset() const { return nullOffset; }
    float PercentFactor() const { return percentFactor; }

private:
    String Key(const String& cTemplate) const;   // a [CConds] template in this kind's letter
    String EKey(const String& eTemplate, const char* suffix = "") const;
    float ChannelTemp() const;
    float OverRangeLimit() const;
    float MinCalReading() const;

    float uncorrectedValue;
    float displayedValue;
    char sectionName[7];
    float tempCoefficient;
    float userCorrection;
    float nullOffset;
    float ppmFactor;
    float percentFactor;
    float cellConstant;
    float gain1mS, offset1mS;
    float gain10mS, offset10mS;
    float gain100mS, offset100mS;
    float gain1000mS, offset1000mS;
    int32_t unitCode;
    int32_t rangeCode;
};
