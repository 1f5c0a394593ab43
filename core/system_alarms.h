// The shared alarm status bytes: 1 while an alarm is active, 0 when clear.
// Plug-ins read this table by layout.
#pragma once
#include <cstdint>

struct SystemAlarms {
    static constexpr int kCount = 284;
    uint8_t byte[kCount];
};
static_assert(sizeof(SystemAlarms) == 284, "alarm table layout");

// Byte of each alarm. A name ending in 1 is the first of a family; the
// helpers below give the byte of member n (numbered from 1).
enum AlarmByte : int {
    kAlarmCoreBoard = 1,
    kAlarmModem = 2,
    kAlarmEthernet = 3,
    kAlarmAnalogBoard = 4,
    kAlarmDigitalBoard = 5,
    kAlarmOutputBoard1 = 6,       // 4-20 mA output boards 1-4
    // Sensors 1-4, 8 bytes each.
    kAlarmSensorBoard1 = 12,
    kAlarmSensorError1 = 13,
    kAlarmSensorLow1 = 14,
    kAlarmSensorHigh1 = 15,
    kAlarmSensorCalDue1 = 16,
    kAlarmTempError1 = 17,
    kAlarmTempLow1 = 18,
    kAlarmTempHigh1 = 19,
    kAlarmOutputTime1 = 44,       // relays 1-8: output time limit reached
    // Levels 1-8 within [Levels], 4 bytes each.
    kAlarmLevelLow1 = 52,
    kAlarmLevelSensorError1 = 53,
    // Generic 4-20 mA inputs 1-8 within [Generics], 4 bytes each.
    kAlarmGenericLow1 = 84,
    kAlarmGenericHigh1 = 85,
    kAlarmGenericSensorError1 = 86,
    // Flow meter on analog input 1-8 (the input, not the meter number), 4 bytes each.
    kAlarmAnalogFlowSignal1 = 116,
    kAlarmAnalogFlowHigh1 = 117,
    kAlarmAnalogFlowLow1 = 118,
    kAlarmAnalogFlowTotal1 = 119,
    kAlarmPumpFailure1 = 148,     // pump-stroke meters 1-9
    kAlarmLevelSwitchLow1 = 157,  // level switches 1-9
    kAlarmInterlock1 = 166,       // digital inputs 1-9
    // Flow meter on digital input 1-9 (contact meters use the total byte), 4 bytes each.
    kAlarmDigitalFlowHigh1 = 176,
    kAlarmDigitalFlowLow1 = 177,
    kAlarmDigitalFlowTotal1 = 178,
    // Counters 1-9 within [Counters], one block of 9 per alarm.
    kAlarmCounterHigh1 = 212,
    kAlarmCounterLow1 = 221,
    kAlarmCounterTotal1 = 230,
    kAlarmGenericInput1 = 239,    // generic digital inputs 1-9
    kAlarmDeadDevice = 248,
    // Relays 1-8.
    kAlarmCyclesHigh1 = 249,
    kAlarmCyclesLow1 = 257,
    kAlarmBiocideSkipped1 = 265,
    kAlarmSpikeSkipped1 = 273,
};

// Bytes the alarm scan looks at.
constexpr int kAlarmScanFirst = 1;
constexpr int kAlarmScanLast = 280;

constexpr int kAlarmSensorStride = 8;
constexpr int kAlarmInputStride = 4;  // levels, generics and flow meters

// Byte of sensor s's alarm (first = one of the kAlarmSensor/kAlarmTemp names).
constexpr int SensorAlarmByte(int first, int s) { return first + kAlarmSensorStride * (s - 1); }
// Byte of member n of a 4-byte family (levels, generics, flow meters).
constexpr int InputAlarmByte(int first, int n) { return first + kAlarmInputStride * (n - 1); }
// Byte of member n of a family of one byte each (relays, boards, meters, ...).
constexpr int AlarmByteOf(int first, int n) { return first + (n - 1); }

static_assert(AlarmByteOf(kAlarmCyclesLow1, 8) == 264, "relay 8 cycles low");
static_assert(InputAlarmByte(kAlarmDigitalFlowTotal1, 4) == 190, "total alarm of digital input 4");
static_assert(InputAlarmByte(kAlarmLevelLow1, 2) == 56, "level 2 low");
static_assert(InputAlarmByte(kAlarmAnalogFlowSignal1, 2) == 120, "flow signal on analog input 2");
static_assert(SensorAlarmByte(kAlarmTempHigh1, 4) == 43 && AlarmByteOf(kAlarmSpikeSkipped1, 8) == kAlarmScanLast,
              "last bytes of the sensor and relay families");
