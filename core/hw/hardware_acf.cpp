// The detected boards as [Hardware] keys of the live configuration.
#include "core/globals.h"
#include "core/hw/hardware.h"
#include "core/section.h"

namespace {
struct HardwareKey {
    const char* key;
    uint32_t flag;
};
// In the order they are written.
constexpr HardwareKey kHardwareKeys[] = {
    {"S2Brd", kHwSensor2},
    {"S3Brd", kHwSensor3},
    {"S4Brd", kHwSensor4},
    {"4-20_OUT1_present", kHw420Out1},
    {"4-20_OUT2_present", kHw420Out2},
    {"4-20_OUT3_present", kHw420Out3},
    {"4-20_OUT4_present", kHw420Out4},
    {"4-20_IN_Brd_present", kHw420In},
    {"Digital_IN_Brd_present", kHwDigitalIn},
    {"Ethernet_present", kHwEthernet},
    {"Modem_present", kHwModem},
};
}  // namespace

void CHardware::UpdateACF() {
    IniSection* acf = gData.acf;
    if (!acf) return;  // no configuration could be loaded: nothing to record in
    const String section("Hardware");
    for (const HardwareKey& k : kHardwareKeys)
        acf->editField(section, String(k.key), String((hwFlags & k.flag) ? "yes" : "no"));
}
