// The interface board's command set: each operation is one command of the
// packet link. Results are the link's (0, 1, 4, 10, 11) or the co-processor's
// own status; reply values are valid only when the result is 0.
#pragma once
#include <cstdint>

#include "core/critsec.h"
#include "core/hw/avr_comms.h"

// Command codes on the wire.
enum CiCommand : uint8_t {
    kCiWatchdog = 1,
    kCiFirmwareRevision = 2,
    kCiHWRevision = 3,
    kCiTest = 4,
    kCiStatus = 5,
    kCiResetCode = 6,
    kCiFirmwareUpgrade = 7,
    kCiReadCounter = 8,
    kCiReadCounterAndTime = 9,
    kCiClearCounter = 10,
    kCiDigitalFilter = 11,
    kCiReadDigitalInput = 12,
    kCiMonitorCounter = 13,
    kCiReadFRAM = 14,
    kCiWriteFRAM = 15,
    kCiWriteProtectedFRAM = 16,
    kCiProtectFRAM = 17,
    kCiClearFRAM = 18,
    kCiRelay = 19,
    kCiRelayAll = 20,
    kCiLED = 21,
    kCiLEDAll = 22,
    kCiBeep = 25,
    kCiKeys = 26,
    kCiPowerUpKeys = 27,
    kCiLCDStart = 28,
    kCiHWDetect = 29,
    kCiGetTime = 30,
    kCiSetTime = 31,
    kCiSeconds = 32,
    kCimSeconds = 33,
    kCiSensorRead = 34,
    kCiSensorLatch = 35,
    kCiSensorHold = 36,
    kCiAnalogRead = 37,
    kCiAnalogOut = 38,
    kCiDebugMask = 39,
    kCiDebugRead = 40,
    kCiLoopTest = 41,
    kCiEEPROM = 42,
    kCiSensorLatch2 = 43,
    kCiLCDPage0 = 44,  // pages 0-7: 44-51
    kCiCounterRate = 52,
    kCiProgressBar = 53,
};

constexpr int kLcdFrameBytes = 1024;
constexpr int kLcdPageBytes = 128;
constexpr int kLcdMaxPageSends = 48;
constexpr int kFramChunk = 16;
constexpr int kRtcTextBytes = 20;  // "%04d/%02d/%02d %02d:%02d:%02d" and a zero
constexpr int kDebugReadBytes = 128;

class CCI_B {
public:
    CCI_B();
    CCI_B(const CCI_B&) = delete;
    CCI_B& operator=(const CCI_B&) = delete;

    int Init();

    int Watchdog();
    int GetFirmwareRevision(unsigned char& major, unsigned char& minor, unsigned char& letter);
    int GetHWRevision(unsigned char& version);
    int Test(unsigned char& value);
    int Status(unsigned char& value);
    int ResetCode(unsigned char& code);
    int FirmwareUpgrade();

    // Counters and digital inputs 0-8 in the program's numbering.
    int ReadCounter(int counter, unsigned short& count);
    int ReadCounterAndTime(int counter, unsigned short& count, unsigned short& time);
    int ClearCounter(int counter);
    int DigitalFilter(int input, unsigned char on);
    int ReadDigitalInput(int input, bool& state);
    int MonitorCounter(int input, unsigned char on);
    int CounterRate(int counter, unsigned short& rate);
    static void ReOrderCounter(int& counter);

    // FRAM in chunks of at most 16 bytes.
    int ReadFRAM(unsigned short address, int length, unsigned char* data);
    int WriteFRAM(unsigned short address, int length, const unsigned char* data);
    int WriteProtectedFRAM(unsigned short address, int length, const unsigned char* data);
    int ProtectFRAM(unsigned char on);
    int ClearFRAM(unsigned short from, unsigned short to);

    // Relays and LEDs 0-7; tried up to three times.
    int Relay(int relay, unsigned char on);
    int RelayAll(unsigned char mask);
    int LED(int relay, unsigned char on);
    int LEDAll(unsigned char mask);
    int Beep(int count);

    // count: the buffer size on entry, the number of codes on success.
    int Keys(char* codes, int& count);
    int PowerUpKeys(char* codes, int& count);
    int LCD(const char* frame);  // 1024 bytes
    int ProgressBar();

    int HWDetect(unsigned short& bits);
    int GetTime(char* text);  // at least 20 bytes; always terminated
    int SetTime(const char* text);
    int Seconds(unsigned short& value);
    int mSeconds(unsigned short& value);

    int SensorRead(int channel, short& first, short& second);
    int SensorLatch(int channel, int value, int flag);
    int SensorHold(int channel, int value);
    int SensorLatch2(int channel, unsigned char first, unsigned char second);
    int AnalogRead(int input, short& value);
    int AnalogOut(int output, unsigned short value);

    int DebugMask(int selector, unsigned short value);
    int DebugRead(int selector, unsigned char* data, int length);
    int LoopTest(bool& flag, unsigned char& first, unsigned char& second);
    int EEPROM(unsigned char write, unsigned short address, unsigned char& value);

    bool KeyPending() const { return link.KeyPending(); }

private:
    // One locked exchange; the payload is in buf, the reply lands in buf.
    int Exchange(uint8_t command, int n, int m);
    int Retried(uint8_t command, int n, uint8_t first, uint8_t second = 0);
    // A counter or input number in the program's numbering, reordered for the board.
    int CounterWord(uint8_t command, int counter, unsigned short& value);
    int InputSwitch(uint8_t command, int input, unsigned char on);
    int FramWrite(uint8_t command, unsigned short address, int length, const unsigned char* data);
    int KeyList(uint8_t command, char* codes, int& count);
    int Reply8(uint8_t command, int n, unsigned char& value);
    int Reply16(uint8_t command, int n, unsigned short& value);
    // Locked requests without payload and with a one- or two-byte reply.
    int Query8(uint8_t command, unsigned char& value);
    int Query16(uint8_t command, unsigned short& value);

    uint8_t buf[kAvrBufferSize];

public:
    AVR_Comms link;
    uint8_t enabled;

private:
    CritSec lock;
};

extern CCI_B CI;
