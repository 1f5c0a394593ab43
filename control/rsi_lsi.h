// The Langelier saturation index (pH - pHs) and the Ryznar stability index
// (2 pHs - pH) of the cooling water, with pHs from the dissolved solids,
// temperature, calcium hardness and alkalinity factor tables.
#pragma once
#include <cstdint>

#include "core/String.h"

class CRsiLsi {
public:
    struct _if_ {
        int32_t bound;
        float factor;
    };
    static const float ppp_conv_factor;
    static const _if_ c_temperature[];
    static const _if_ f_temperature[];
    static const _if_ cal_hardness[];
    static const _if_ tot_alkalinity[];

    virtual ~CRsiLsi() {}
    virtual void Update();
    virtual void ReadACF();
    void Init();
    static int ValidSensor(String& value);
    bool ValidSensorInput();
    float CalculateA();
    float CalculateB();
    float CalculateC();
    float CalculateD();
    static float GetBrCrDExp(const _if_* table, float* value);

    uint8_t condInPpm = 0;
    uint8_t tempInCelsius = 0;
    float* condSource = nullptr;
    float* tempSource = nullptr;
    float* phSource = nullptr;
    float manualPh = 0.0f;
    float hardness = 0.0f;
    float alkalinity = 0.0f;
    float rsi = 0.0f;
    float lsi = 0.0f;
};

class CIndex {
public:
    virtual ~CIndex() {}
    virtual void Update();
    virtual void ReadACF();
    void Init();

    CRsiLsi rsiLsi;
};

extern CIndex Index;
