// 24-hour rolling average, minimum and maximum of 28 live values, one
// sample every 600 s from the control scan.
#pragma once
#include <cstdint>

constexpr int kAverageWindow = 144;

class CAverage {
public:
    CAverage();
    void AddEntry(float value);
    float Average() const;
    float Minimum() const { return minimum; }
    float Maximum() const { return maximum; }
    int32_t Filled() const { return filled; }
    int32_t Valid() const { return valid; }

private:
    void Rescan(float value);

    int32_t filled;
    int32_t valid;
    int32_t next;
    float samples[kAverageWindow];
    float sum;
    float minimum;
    float maximum;
};

class CAveData {
public:
    CAveData();
    void UpdateAverages();
    const CAverage& Window(int i) const { return windows[i]; }

    static constexpr int kWindows = 28;

private:
    int32_t taken;
    CAverage windows[kWindows];  // sensors 0-3, generics 0-7, levels 0-7, 4-20 mA flow rates 0-7
};

extern CAveData AveData;
