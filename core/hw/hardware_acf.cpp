// The detected boards as [Hardware] keys of the live configuration.
#include "core/acf_vocab.h"
#include "core/globals.h"
#include "core/hw/hardware.h"
#include "core/section.h"

namespace {
// The sensor board keys have no template in the shared names.
const String kS2Brd("S2Brd");
const String kS3Brd("S3Brd");
const String kS4Brd("S4Brd");

struct HardwareKey {
    const String* key;
    uint32_t flag;
};
// In the order they are written.
constexpr HardwareKey kHardwareKeys[] = {
    {&kS2Brd, kHwSensor2},
    {&kS3Brd, kHwSensor3},
    {&kS4Brd, kHwSensor4},
    {&a_f420mAOutput1BoardPresent, kHw420Out1},
    {&a_f420mAOutput2BoardPresent, kHw420Out2},
    {&a_f420mAOutput3BoardPresent, kHw420Out3},
    {&a_f420mAOutput4BoardPresent, kHw420Out4},
    {&a_f420mAInputBoardPresent, kHw420In},
    {&a_fDigitalInputBoardPresent, kHwDigitalIn},
    {&a_fEthernetPresent, kHwEthernet},
    {&a_fModemPresent, kHwModem},
};
}  // namespace

void CHardware::UpdateACF() {
    IniSection* acf = gData.acf;
    if (!acf) return;  // no configuration could be loaded: nothing to record in
    for (const HardwareKey& k : kHardwareKeys)
        acf->editField(a_sHardware, *k.key, String((hwFlags & k.flag) ? "yes" : "no"));
}
