// Live records shared by every component and read by plug-ins by layout:
// every field keeps its order, width and position, reserved bytes included.
// Each field has one writer, normally the control scan thread; readers in
// other threads read the 32-bit fields without a lock.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/String.h"
#include "core/system_alarms.h"

// Value written by a measurement that has none to give.
constexpr float kValueInvalid = -1000000.0f;
constexpr float kValueNotAvailable = -1000001.0f;
constexpr float kValueOverRange = -1000002.0f;

struct SensorData {
    SensorData();
    int32_t type;             // SensorType_e: 0 none, 1 contacting ... 5 ORP
    int32_t condUnit;         // 1 uS/cm or mS/cm by range, 2 ppm, 3 % concentration
    float value;              // display units
    float uncorrected;        // without the user correction (pH: electrode mV)
    float rawMean;            // converter mean x 1457/16384
    float temperature;        // display unit, with the user offset
    float temperatureUncorrected;
    float temperatureRawMean;
    int32_t temperatureUnit;  // 1 Celsius, 0 Fahrenheit
    float slopeDeviation;     // pH slope deviation, percent
    uint8_t reserved[8];
};

struct FlowData {
    FlowData();
    float total;
    float rate;  // per minute; counters per rate unit; contact meters not available
    String resetDate;
};

struct PumpStrokeData {
    PumpStrokeData();
    int32_t status;  // input status code: 0 unconfigured, 2 off, 3 on, 14 pump failure
    float rate;
    float total;
    String resetDate;
};

struct Output420Data {
    float source;  // copy of the source value while a source is set
    float current; // mA
};

struct AverageData {
    float average;
    float minimum;
    float maximum;
};

struct DynamicData {
    DynamicData();
    SensorData sensor[4];
    int32_t inputChangeSecs[9];  // since digital input n last changed (generic inputs)
    FlowData analogFlow[8];      // flow meter on 4-20 mA input n
    FlowData digitalFlow[9];     // flow meter or counter on digital input n
    float relayVolume[8];
    float relayVolume2[8];
    int32_t scheduleWeek[8];     // biocide or spike cycle week, from 1
    int32_t spikeMode[8];        // 1 normal setpoint, 2 spike setpoint
    int32_t spikeSecsLeft[8];
    float cycles[8];             // cycles of concentration (algorithm D)
    float in420Raw[8];           // mA before calibration
    float in420mA[8];            // calibrated mA
    float genericValue[8];
    float genericCurrent[8];
    float levelValue[8];
    uint8_t interlockActive[9];  // 1 while the interlock on digital input n is active
    uint8_t reserved[9];
    uint8_t pad1[2];
    PumpStrokeData pumpStroke[9];
    Output420Data out420[4];
    int32_t averageHours;
    AverageData sensorAvg[4];
    AverageData genericAvg[8];
    AverageData levelAvg[8];
    AverageData flowRateAvg[8];
    float rsi;
    float lsi;
};

struct OutStatus {
    OutStatus();
    int32_t status;       // OutSt_e
    int32_t secsShown;    // remaining of a timed or hand period, else elapsed
    int32_t onSecs;       // current on period; -1 asks the next scan to start timing
    int32_t mode;         // HOA_e: 0 hand, 1 off, 2 auto
    uint8_t on;
    uint8_t cycleActive;  // a biocide cycle or spike is running
    uint8_t pad[2];
};

struct StatusData {
    StatusData();
    SystemAlarms alarms;
    int32_t sensorStatus[4];
    int32_t temperatureStatus[4];
    int32_t genericStatus[8];
    int32_t levelStatus[8];
    int32_t analogFlowStatus[8];
    int32_t digitalFlowStatus[9];
    OutStatus output[16];        // 0-7 relays 1-8; 8-15 their parked controls
    int32_t out420Status[4];     // OutSt_e
    uint8_t digitalInput[9];     // 1 while digital input n is closed
    // [0] copied by Modbus register 2118, [1] cleared by web command 3009,
    // [2] the dial-up time-out warning.
    uint8_t statusByte[3];
    int32_t commStatus;
    String commText;
    uint8_t reserved[12];
};

// Records without pointers have one layout everywhere.
static_assert(sizeof(SensorData) == 48, "sensor record layout");
static_assert(sizeof(Output420Data) == 8, "4-20 mA output record layout");
static_assert(sizeof(AverageData) == 12, "average record layout");
static_assert(sizeof(OutStatus) == 20, "output status layout");
static_assert(offsetof(SensorData, type) == 0 && offsetof(SensorData, condUnit) == 4 &&
              offsetof(SensorData, value) == 8 && offsetof(SensorData, uncorrected) == 12 &&
              offsetof(SensorData, rawMean) == 16 && offsetof(SensorData, temperature) == 20 &&
              offsetof(SensorData, temperatureUncorrected) == 24 &&
              offsetof(SensorData, temperatureRawMean) == 28 && offsetof(SensorData, temperatureUnit) == 32 &&
              offsetof(SensorData, slopeDeviation) == 36 && offsetof(SensorData, reserved) == 40,
              "sensor record fields");
static_assert(offsetof(OutStatus, status) == 0 && offsetof(OutStatus, secsShown) == 4 &&
              offsetof(OutStatus, onSecs) == 8 && offsetof(OutStatus, mode) == 12 &&
              offsetof(OutStatus, on) == 16 && offsetof(OutStatus, cycleActive) == 17,
              "output status fields");
static_assert(offsetof(StatusData, alarms) == 0 && offsetof(StatusData, sensorStatus) == 284 &&
              offsetof(StatusData, temperatureStatus) == 300 && offsetof(StatusData, genericStatus) == 316 &&
              offsetof(StatusData, levelStatus) == 348 && offsetof(StatusData, analogFlowStatus) == 380 &&
              offsetof(StatusData, digitalFlowStatus) == 412 && offsetof(StatusData, output) == 448 &&
              offsetof(StatusData, out420Status) == 768 && offsetof(StatusData, digitalInput) == 784 &&
              offsetof(StatusData, statusByte) == 793 && offsetof(StatusData, commStatus) == 796,
              "status record fields before the String");
static_assert(offsetof(DynamicData, sensor) == 0 && offsetof(DynamicData, inputChangeSecs) == 192,
              "DD fields before the first String");

// The String is 12 bytes on the board and 16 on a 64-bit host, so the
// records that hold one have the board's layout only under 32-bit pointers.
constexpr bool kBoardLayout = sizeof(void*) == 4;
static_assert(!kBoardLayout || (sizeof(FlowData) == 20 && offsetof(FlowData, total) == 0 &&
                                offsetof(FlowData, rate) == 4 && offsetof(FlowData, resetDate) == 8),
              "flow record layout");
static_assert(!kBoardLayout || (sizeof(PumpStrokeData) == 24 && offsetof(PumpStrokeData, status) == 0 &&
                                offsetof(PumpStrokeData, rate) == 4 && offsetof(PumpStrokeData, total) == 8 &&
                                offsetof(PumpStrokeData, resetDate) == 12),
              "pump-stroke record layout");
static_assert(!kBoardLayout || sizeof(DynamicData) == 1536, "DD layout");
static_assert(!kBoardLayout ||
                  (offsetof(DynamicData, analogFlow) == 228 && offsetof(DynamicData, digitalFlow) == 388 && offsetof(DynamicData, relayVolume) == 568 &&
                   offsetof(DynamicData, relayVolume2) == 600 && offsetof(DynamicData, scheduleWeek) == 632 &&
                   offsetof(DynamicData, spikeMode) == 664 && offsetof(DynamicData, spikeSecsLeft) == 696 &&
                   offsetof(DynamicData, cycles) == 728 && offsetof(DynamicData, in420Raw) == 760 &&
                   offsetof(DynamicData, in420mA) == 792 && offsetof(DynamicData, genericValue) == 824 &&
                   offsetof(DynamicData, genericCurrent) == 856 && offsetof(DynamicData, levelValue) == 888 &&
                   offsetof(DynamicData, interlockActive) == 920 && offsetof(DynamicData, reserved) == 929 &&
                   offsetof(DynamicData, pad1) == 938 && offsetof(DynamicData, pumpStroke) == 940 &&
                   offsetof(DynamicData, out420) == 1156 && offsetof(DynamicData, averageHours) == 1188 &&
                   offsetof(DynamicData, sensorAvg) == 1192 && offsetof(DynamicData, genericAvg) == 1240 &&
                   offsetof(DynamicData, levelAvg) == 1336 && offsetof(DynamicData, flowRateAvg) == 1432 &&
                   offsetof(DynamicData, rsi) == 1528 && offsetof(DynamicData, lsi) == 1532),
              "DD fields");
static_assert(!kBoardLayout || sizeof(StatusData) == 824, "SV layout");
static_assert(!kBoardLayout || (offsetof(StatusData, commText) == 800 && offsetof(StatusData, reserved) == 812),
              "SV fields after the String");

extern DynamicData DD;
extern StatusData SV;
