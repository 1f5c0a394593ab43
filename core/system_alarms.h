// The shared alarm status bytes: 1 while an alarm is active, 0 when clear.
// Plug-ins read this table by layout.
#pragma once
#include <cstdint>

struct SystemAlarms {
    static constexpr int kCount = 284;
    uint8_t byte[kCount];
};
static_assert(sizeof(SystemAlarms) == 284, "alarm table layout");

// Bytes named by the start-up and the hardware layer.
enum AlarmByte : int {
    kAlarmCoreBoard = 1,
    kAlarmModem = 2,
    kAlarmEthernet = 3,
    kAlarmAnalogBoard = 4,
    kAlarmDigitalBoard = 5,
    kAlarmOutputBoard1 = 6,   // + n - 1 for 4-20 mA output board n
    kAlarmSensorBoard1 = 12,  // + 8 (s - 1) for sensor s
};
