// The program's view of the interface board: which optional boards are
// fitted, relays and their LEDs, the beeper and the digital counters.
#pragma once
#include <atomic>
#include <cstdint>
#include <ctime>

#include "core/hwlog.h"

// Hardware flags word.
enum HardwareFlag : uint32_t {
    kHwSensor4 = 0x1,
    kHwSensor3 = 0x2,
    kHwSensor2 = 0x4,
    kHwModem = 0x8,
    kHwEthernet = 0x10,
    kHw420Out1 = 0x100,  // output boards 1-4: 0x100-0x800
    kHw420Out2 = 0x200,
    kHw420Out3 = 0x400,
    kHw420Out4 = 0x800,
    kHw420In = 0x1000,
    kHwDigitalIn = 0x2000,
    kHwAlways1 = 0x4000,
    kHwAlways2 = 0x8000000,
};

class CHardware {
public:
    CHardware();
    ~CHardware();

    void InitHardware();
    void DetectHardware();
    void UpdateACF();
    bool CheckEthernet();
    void CheckHardware();
    bool CheckModem();
    // The dial-up side's modem probe, handed down at start-up; without one
    // no modem is found.
    static bool (*modemProbe)();

    int RelayOn(int relay);
    int RelayOff(int relay);
    int LEDOn(int relay);
    int LEDOff(int relay);
    int RelayAndLEDOn(int relay);
    int RelayAndLEDOff(int relay);
    int RelayOffAll();
    bool RelayState(uint16_t mask);
    void Beep();
    void BeepNTimes(int n);
    unsigned short ReadCount(int counter);
    void SetMeasureMode(int mode, int channel);
    void OutputTest(int direction);

    static const char* ModelDecode(uint32_t flags);

    // Hardware-change log: a record whenever the flags word changed.
    void LogHWChanges();

    // FRAM through the board, in 16-byte pieces. Results: 0 success, 1 (or
    // a board error) failure; addresses are those of core/hw/fram_layout.h.
    int FRAM_Read(unsigned short address, void* buffer, int length);
    int FRAM_Write(unsigned short address, const void* data, int length);           // verified
    int FRAM_WriteProtected(unsigned short address, const void* data, int length);  // verified
    int FRAM_Write2(unsigned short address, unsigned short copyAddress, const void* data, int length);
    int FRAM_Read2(unsigned short address, unsigned short copyAddress, void* buffer, int length);
    int Write_FRAM_Byte(unsigned short address, unsigned char value);
    int Read_FRAM_Byte(unsigned short address);  // the byte, or -1
    int Protect(int on);
    int Unprotect();
    void FRAM_Version();
    void TellUp(bool force);
    void LogResets();
    void FRAM_Log_Update(unsigned short address, unsigned char value, unsigned char expected, unsigned short kind);
    void FRAM_Log_Size(long n);

    // Diagnostic tools over FRAM_NameTable.
    static int FramContentCount();
    static const char* DisplayFRAMType(int code);
    const char* DisplayFRAMValue(unsigned short address, int code);
    int GetFramValue(char* name, char* value, int row);  // name 48, value 128 bytes
    int EditFramValue(int row, const void* data);
    static void PrintFRAMTable();

    uint32_t Flags() const { return hwFlags; }
    uint16_t RelayMask() const { return relayMask.load(std::memory_order_relaxed); }

    std::atomic<uint16_t> relayMask{0};
    uint32_t hwFlags = 0;
    time_t lastUpTime = 0;
    time_t bootTime = 0;
    CHWLog hwcLog;
    std::atomic<long> tellUpDue{0};
};

extern CHardware HW;
// The relay the output test is on (0-7).
extern int output_test_relay;
