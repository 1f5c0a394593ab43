// Sensor kinds in their two numberings, the temperature elements and the
// input status codes that sensors put into the status words.
#pragma once
#include <cstdint>

constexpr int kSensorChannels = 4;

// Object kinds ([Sensors] SXType letters C, E, H, P, O).
enum SensorType_e : int32_t {
    kSensorNone = 0,
    kSensorCCond = 1,
    kSensorECond = 2,
    kSensorHCond = 3,
    kSensorPh = 4,
    kSensorOrp = 5,
};

// The same kinds as the input assignment numbers them.
enum SensorType_t : int32_t {
    kSensTNotUsed = 1,
    kSensTCCond = 2,
    kSensTECond = 3,
    kSensTPh = 4,
    kSensTOrp = 5,
    kSensTHCond = 6,
};

struct Sensor_t {
    SensorType_t type;
    int32_t position;  // 1-based slot in a source list, 0 when none
};

enum TempElement_e : int32_t { k100RTD = 0, k1000RTD = 1, k10kTherm = 2, k100kTherm = 3 };

// Rows of the input status text table.
enum InputStatus : int32_t {
    kStBlank = 0,
    kStNormal = 1,
    kStOff = 2,
    kStOn = 3,
    kStOK = 4,
    kStSelfTest = 5,
    kStWait = 6,
    kStSampling = 7,
    kStHold = 8,
    kStSensorError = 9,
    kStHighAlarm = 10,
    kStLowAlarm = 11,
    kStCalTime = 12,
    kStBoardFailure = 13,
    kStPumpFailure = 14,
    kStTotalAlarm = 15,
    kSt420CalBase = 16,
    kStCondCalBase = 20,
    kStTempCalBase = 26,
    kStPhCalBase = 31,
    kStOrpCalBase = 40,
    kInputStatusRows = 49,
};

// The text of a row, "<invalid status>" outside the table.
const char* InputStatusText(int row);

// Calibration result codes.
enum CondCalResult : int { kCondCalOK = 0, kCondCalLow = 1, kCondCalMeasure = 2, kCondCalLimits = 3, kCondCalDenied = 4, kCondCalCanceled = 5 };
enum TempCalResult : int { kTempCalOK = 0, kTempCalLimits = 1, kTempCalMeasure = 2, kTempCalDenied = 3, kTempCalCanceled = 4 };
enum PhCalResult : int {
    kPhCalOK = 0,
    kPhCalCoefs = 1,
    kPhCalBuffer = 2,
    kPhCalTemp = 3,
    kPhCalAdc = 4,
    kPhCalTempMeasure = 5,
    kPhCalTooLate = 6,
    kPhCalNoFirst = 7,
    kPhCalCanceled = 8,
};
