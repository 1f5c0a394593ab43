// The program's view of the interface board: which optional boards are
// fitted, relays and their LEDs, the beeper and the digital counters.
#pragma once
#include <atomic>
#include <cstdint>
#include <ctime>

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

    uint32_t Flags() const { return hwFlags; }
    uint16_t RelayMask() const { return relayMask.load(std::memory_order_relaxed); }

    std::atomic<uint16_t> relayMask{0};
    uint32_t hwFlags = 0;
    time_t lastUpTime = 0;
    time_t bootTime = 0;
};

extern CHardware HW;
// The relay the output test is on (0-7).
extern int output_test_relay;
