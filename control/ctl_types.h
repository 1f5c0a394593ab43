// Modes, output states and lock kinds shared by the relay controls, the
// output manager, the interlocks and the 4-20 mA outputs.
#pragma once
#include <cstdint>

constexpr int NumRelays = 8;

// Mode of a relay.
enum HOA_e : int32_t { HOA_Hand = 0, HOA_Off = 1, HOA_Auto = 2 };

// Status of an output; each code has one text (OutStText).
enum OutSt_e : int32_t {
    OS_Blank = 0,
    OS_Off = 1,
    OS_On = 2,
    OS_TimeOut = 3,
    OS_ADStartup = 4,
    OS_Hand = 5,
    OS_ManualOff = 6,
    OS_Failure = 7,
    OS_Invalid = 8,
    OS_Calibrate = 9,
    OS_CalSensor1 = 10,  // sensors 1-4: 10..13
    OS_Normal = 14,
    OS_Overrange = 15,
    OS_Underrange = 16,
    OS_LoopCal = 17,
    OS_SensorError = 18,
    OS_InternalLock = 19,
    OS_Unknown = 20,
    OS_DIALockout = 21,      // digital inputs A, B, C, 1-6: 21..29
    OS_Relay1Lockout = 30,   // relays 1-8: 30..37
    OS_NoSensor = 38,
    OS_Waiting = 39,
    OS_Sampling = 40,
    OS_Holding = 41,
    OS_Blowdown = 42,
    OS_NoPosiFlow = 43,
    OS_UnitsMismatch = 44,
    OS_DispLockout = 45,
    OS_BioLockout = 46,
    OS_PreBleedLockout = 47,
    OS_PreBleed = 48,
    OS_Waiting2 = 49,
    OS_OnDelay = 50,
    OS_Pending = 51,
    OS_BleedLockoutTime = 52,
    OS_BioAdd = 53,
    OS_DispersantAdd = 54,
    OS_Count = 55,
};

// The text of a status code; codes outside the table read as "Unknown".
const char* OutStText(int code);

// Lock kinds: bit k of a control's lock mask.
enum Interlock_e : int32_t {
    IL_Hold = 0,
    IL_Sensor1Cal = 1,  // sensor channels 0-3: 1..4
    IL_DI_A = 5,        // digital inputs 0-8: 5..13
    IL_Bio = 14,
    IL_R1 = 15,         // relays 0-7: 15..22
    IL_Save = 23,
    IL_Unused = 24,
};

// Control direction of the Setpoint helper: 0 drives the value down.
enum Direction_e : int32_t { DIR_ForceLower = 0, DIR_ForceHigher = 1 };
