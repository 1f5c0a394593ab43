/*
 * Start-up asks the interface board what is fitted, collects the answer in a flags word, and
 * leaves the relays off. Later relay commands go to the board through CI and are mirrored in an
 * atomic mask, so a state query reads the mask and not the board. The flags word also feeds the
 * model text, which is built from its argument alone and so works for logged flags too.
 */
#include "core/hw/hardware.h"

#include <cstdio>
#include <initializer_list>

#include "core/hw/adc.h"
#include "core/hw/cci_b.h"
#include "core/live_data.h"
#include "core/trace.h"

CHardware HW;
// Must be set before InitHardware, because detection runs there and a null probe counts as no
// modem.
bool (*CHardware::modemProbe)() = nullptr;
// The test moves before it switches on, so the first forward step from here lights relay 1.
int output_test_relay = 0;

namespace {
constexpr int kRelays = 8;
constexpr int kCounters = 9;

// HWDetect reply bit -> flags word.
struct DetectBit {
    unsigned short reply;
    uint32_t flag;
};
// The reply bits and the flags are numbered differently: reply 0x0211 becomes 0x100 + 0x1000 + 0x4
// = 0x1104. Reply bits without an entry are ignored.
constexpr DetectBit kDetectBits[] = {
    {0x0001, kHw420Out1}, {0x0002, kHw420Out2}, {0x0004, kHw420Out3}, {0x0008, kHw420Out4},
    {0x0010, kHw420In},   {0x0020, kHwDigitalIn}, {0x0200, kHwSensor2}, {0x0400, kHwSensor3},
    {0x0800, kHwSensor4},
};

struct FoundLine {
    uint32_t flag;
    const char* text;
};
constexpr FoundLine kFoundLines[] = {
    {kHwSensor2, "  Sensor#2"},   {kHwSensor3, "  Sensor#3"},   {kHwSensor4, "  Sensor#4"},
    {kHw420Out1, "  4-20 out1"},  {kHw420Out2, "  4-20 out2"},  {kHw420Out3, "  4-20 out3"},
    {kHw420Out4, "  4-20 out4"},  {kHw420In, "  4-20 in"},      {kHwDigitalIn, "  Digital in"},
    {kHwEthernet, "  Ethernet"},  {kHwModem, "  Modem"},
};

// Alarm bytes of the boards detection vouches for: core board, modem,
// Ethernet, the two input boards, the four output boards, sensors 2-4.
constexpr int kDetectClears[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 20, 28, 36};

// Masking keeps the shift inside 16 bits: relay 3 gives 0x0008, and 17 would give the bit of relay
// 1.
uint16_t bit(int relay) { return static_cast<uint16_t>(1u << (relay & 15)); }
}  // namespace

CHardware::CHardware() = default;
CHardware::~CHardware() = default;

void CHardware::InitHardware() {
    Trace(3, "Initializing Harware (InitHarware() )");
    Trace(3, "Detecting Hardware present");
    DetectHardware();
    ADC.ADCInit();
    Trace(3, "Enabling Relays");
    RelayOffAll();
    for (int c = 0; c < kCounters; ++c) ReadCount(c);
}

// Flags are only added, so a repeated call keeps boards found earlier. When HWDetect fails, the
// reply is ignored, but the fixed flags and the modem check still apply.
void CHardware::DetectHardware() {
    unsigned short bits = 0;
    if (CI.HWDetect(bits) == 0) {
        for (const DetectBit& d : kDetectBits)
            if (bits & d.reply) hwFlags |= d.flag;
    }
    hwFlags |= kHwEthernet | kHwAlways1 | kHwAlways2;
    if (CheckModem()) hwFlags |= kHwModem;
    printf("hardware found:\n");
    for (const FoundLine& f : kFoundLines)
        if (hwFlags & f.flag) printf("%s\n", f.text);
    for (int b : kDetectClears) __atomic_store_n(&SV.alarms.byte[b], 0, __ATOMIC_RELAXED);
}

bool CHardware::CheckEthernet() { return true; }

void CHardware::CheckHardware() {}

bool CHardware::CheckModem() {
    printf("Checking for the modem..\n");
    return modemProbe && modemProbe();
}

// The mask follows the command given, whatever result the board returns. The atomic update keeps
// changes to other relays from other threads.
int CHardware::RelayOn(int relay) {
    int rc = CI.Relay(relay, 1);
    relayMask.fetch_or(bit(relay), std::memory_order_relaxed);
    return rc;
}

int CHardware::RelayOff(int relay) {
    int rc = CI.Relay(relay, 0);
    relayMask.fetch_and(static_cast<uint16_t>(~bit(relay)), std::memory_order_relaxed);
    return rc;
}

int CHardware::LEDOn(int relay) { return CI.LED(relay, 1); }

int CHardware::LEDOff(int relay) { return CI.LED(relay, 0); }

// The LED command is sent even if the relay command fails, and the relay's error takes precedence
// in the result.
int CHardware::RelayAndLEDOn(int relay) {
    int rc = RelayOn(relay);
    int led = LEDOn(relay);
    return rc ? rc : led;
}

int CHardware::RelayAndLEDOff(int relay) {
    int rc = RelayOff(relay);
    int led = LEDOff(relay);
    return rc ? rc : led;
}

int CHardware::RelayOffAll() {
    CI.RelayAll(0);
    relayMask.store(0, std::memory_order_relaxed);
    return 0;
}

// True only if every relay in the mask is on: 0x0005 needs relays 0 and 2. An empty mask gives
// true.
bool CHardware::RelayState(uint16_t mask) { return (RelayMask() & mask) == mask; }

void CHardware::Beep() { CI.Beep(1); }

void CHardware::BeepNTimes(int n) { CI.Beep(n); }

// A failed read also gives 0, so callers cannot tell it from a count of zero.
unsigned short CHardware::ReadCount(int counter) {
    unsigned short count = 0;
    if (CI.ReadCounter(counter, count) != 0) return 0;
    return count;
}

void CHardware::SetMeasureMode(int mode, int channel) {
    if (mode == 0)
        CI.SensorLatch2(channel, 0, 16);
    else
        CI.SensorLatch2(channel, 16, 0);
}

// The old relay goes off before the next comes on. Stepping wraps from 7 to 0 and from 0 to 7.
void CHardware::OutputTest(int direction) {
    RelayAndLEDOff(output_test_relay);
    if (direction)
        output_test_relay = output_test_relay >= kRelays - 1 ? 0 : output_test_relay + 1;
    else
        output_test_relay = output_test_relay <= 0 ? kRelays - 1 : output_test_relay - 1;
    RelayAndLEDOn(output_test_relay);
}

// The text changes with the next call on the same thread. Sensors count from 1 because the first
// has no flag. Flags 0x110C, for example, mean a second sensor, one output board, the 4-20 input
// and a modem, and give "82-xx1AM".
const char* CHardware::ModelDecode(uint32_t flags) {
    // One buffer per thread: callers keep the pointer while others decode.
    static thread_local char model[9];
    int sensors = 1 + ((flags & kHwSensor2) ? 1 : 0) + ((flags & kHwSensor3) ? 1 : 0) + ((flags & kHwSensor4) ? 1 : 0);
    int outputs = 0;
    for (uint32_t f : {kHw420Out1, kHw420Out2, kHw420Out3, kHw420Out4})
        if (flags & f) ++outputs;
    bool in420 = (flags & kHw420In) != 0;
    bool digital = (flags & kHwDigitalIn) != 0;
    model[0] = '8';
    model[1] = static_cast<char>('0' + sensors);
    model[2] = '-';
    model[3] = 'x';
    model[4] = 'x';
    model[5] = outputs ? static_cast<char>('0' + outputs) : 'N';
    model[6] = in420 && digital ? 'B' : in420 ? 'A' : digital ? 'D' : 'N';
    model[7] = (flags & kHwModem) ? 'M' : 'N';
    model[8] = '\0';
    return model;
}
