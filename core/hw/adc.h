// Analog acquisition: a thread samples the four sensor boards (two channels
// each: the sensor and its temperature element) and the eight 4-20 mA inputs
// every 500 ms; each channel keeps a 20-sample ring for the smoothed value.
#pragma once
#include <atomic>
#include <cstdint>

constexpr int kAdcSensors = 4;
constexpr int kAdcChannels = 2;
constexpr int kAdcRing = 20;
constexpr int kAdc420Inputs = 8;
constexpr int32_t kAdcInvalid = -1000000;
constexpr int32_t kAdcRefill = 21;  // ring position: refill on the next valid reading
constexpr unsigned long kAdcPeriodMs = 500;

class CADC {
public:
    CADC();
    virtual ~CADC();

    void ADCInit();
    float GetADCReading(int sensor, int channel);
    float GetADCAve(int sensor, int channel);
    float Get420In(int input);
    float Get420InAve(int input);
    void DisableADCBuffer(int sensor, int channel);
    void EnableADCBuffer(int sensor, int channel);
    float Average(const std::atomic<int32_t>* ring);
    void FillADCBuffer(int sensor, int channel);
    void ADCConversion(int sensor);
    void ADCConversion420In(int input);
    void ADCConversionManagerTask();

    // One pass of the thread's loop, before its sleep; input is the 4-20 mA
    // input read in this pass.
    void ADCPass(int input);

    // The signed value of a valid converter word (bits 15 and 14 equal).
    static bool ReadingValid(uint16_t word);
    static int32_t RawToData(uint16_t word);

    std::atomic<uint8_t> settle{0};
    // Set while the acquisition thread runs; cleared (release) as it ends.
    std::atomic<bool> threadRunning{false};

private:
    static bool InRange(int sensor, int channel);
    void Store(int sensor, int channel, uint16_t word);

    // Written by the acquisition thread only; read by anyone.
    std::atomic<int32_t> rings[kAdcSensors][kAdcChannels][kAdcRing];
    std::atomic<int32_t> latest[kAdcSensors][kAdcChannels];
    std::atomic<float> latest420[kAdc420Inputs];
    std::atomic<int32_t> position[kAdcSensors][kAdcChannels];
    std::atomic<uint8_t> enabled[kAdcSensors][kAdcChannels];
};

extern CADC ADC;
