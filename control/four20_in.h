// The eight 4-20 mA inputs: calibrated currents, and from them the generic
// inputs (a value scaled between 4 and 20 mA) and the tank levels.
#pragma once
#include <atomic>

class CFour20In {
public:
    static constexpr int kInputs = 8;
    // Results of a calibration step.
    enum { kCalTaken = 0, kCalOutOfWindow = 1, kCalNoReading = 2 };

    virtual ~CFour20In() {}

    void Four20InInit();
    void ReadACF();
    void CheckACF();
    void UpdateFour20In();
    // x from (x1, x2) onto (y1, y2); with check, a current outside 3-21 mA
    // is invalid. Invalid in, or no finite result, gives invalid.
    static float Scale420(float x, float x1, float x2, float y1, float y2, bool check);
    float CalculateLevel(char level);
    void CheckForOtherAlarms();
    void CheckForLevelAlarms();
    void Disable420();
    // Physical input 1-8: its present raw current becomes the 4 or 20 mA
    // point. Any thread; the scan takes the point at its next configuration
    // read.
    int Calibrate4mA(char input);
    int Calibrate20mA(char input);

    std::atomic<float> rawmA[kInputs] = {};
    float mA[kInputs] = {};
    float point4[kInputs] = {};
    float point20[kInputs] = {};
    int genericSource[kInputs] = {};
    float genericAt4[kInputs] = {};
    float genericAt20[kInputs] = {};
    float genericLow[kInputs] = {};
    float genericHigh[kInputs] = {};
    int levelSource[kInputs] = {};
    float levelEmpty[kInputs] = {};
    float levelFull[kInputs] = {};
    float levelVolume[kInputs] = {};
    float levelLow[kInputs] = {};

private:
    int Calibrate(char input, float low, float high, const char* keyTemplate);
};

extern CFour20In Four20In;
