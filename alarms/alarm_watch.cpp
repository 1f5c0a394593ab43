/*
 * Ties alarm bytes to their keys in [Critical Alarm] through one table of families. Member n of a
 * family sits at first + stride * (n - 1), and its number goes into the key template. One function
 * turns a byte back into its key, the other reads the key of each member and marks its byte. Both
 * build keys with the same helper, so a member's key is formed the same way in either direction.
 */
#include "alarms/alarm_watch.h"

#include <cstring>

#include "core/acf_vocab.h"

// A new row must keep first + stride * (count - 1) below SystemAlarms::kCount, because
// ReadAlarmWatchTable writes each member's byte into an array of that size.
const AlarmWatchFamily kAlarmWatchFamilies[] = {
    {"CIBdNP", kAlarmCoreBoard, 1, 1},
    {"MdSt", kAlarmModem, 1, 1},
    {"EtSt", kAlarmEthernet, 1, 1},
    {"AnBdFl", kAlarmAnalogBoard, 1, 1},
    {"DgBdFl", kAlarmDigitalBoard, 1, 1},
    {"AnOtXBdFl", kAlarmOutputBoard1, 1, 4},
    {"SXBdFl", kAlarmSensorBoard1, kAlarmSensorStride, 4},
    {"SXSnEr", kAlarmSensorError1, kAlarmSensorStride, 4},
    {"SXLoAl", kAlarmSensorLow1, kAlarmSensorStride, 4},
    {"SXHiAl", kAlarmSensorHigh1, kAlarmSensorStride, 4},
    {"SXClTm", kAlarmSensorCalDue1, kAlarmSensorStride, 4},
    {"SXTmEr", kAlarmTempError1, kAlarmSensorStride, 4},
    {"SXTmLoAl", kAlarmTempLow1, kAlarmSensorStride, 4},
    {"SXTmHiAl", kAlarmTempHigh1, kAlarmSensorStride, 4},
    {"OXTmOt", kAlarmOutputTime1, 1, 8},
    {"OXCycHi", kAlarmCyclesHigh1, 1, 8},
    {"OXCycLo", kAlarmCyclesLow1, 1, 8},
    {"LXLoAl", kAlarmLevelLow1, kAlarmInputStride, 8},
    {"LXSnEr", kAlarmLevelSensorError1, kAlarmInputStride, 8},
    {"GXLoAl", kAlarmGenericLow1, kAlarmInputStride, 8},
    {"GXHiAl", kAlarmGenericHigh1, kAlarmInputStride, 8},
    {"GXSnEr", kAlarmGenericSensorError1, kAlarmInputStride, 8},
    {"AFMXLoAl", kAlarmAnalogFlowLow1, kAlarmInputStride, 8},
    {"AFMXHiAl", kAlarmAnalogFlowHigh1, kAlarmInputStride, 8},
    {"AFMXSnEr", kAlarmAnalogFlowSignal1, kAlarmInputStride, 8},
    {"AFMXTlAl", kAlarmAnalogFlowTotal1, kAlarmInputStride, 8},
    {"PFXFl", kAlarmPumpFailure1, 1, 9},
    {"LSXLoAl", kAlarmLevelSwitchLow1, 1, 9},
    {"DFMXLoAl", kAlarmDigitalFlowLow1, kAlarmInputStride, 9},
    {"DFMXHiAl", kAlarmDigitalFlowHigh1, kAlarmInputStride, 9},
    {"DFMXTlAl", kAlarmDigitalFlowTotal1, kAlarmInputStride, 9},
    {"CUXHiAl", kAlarmCounterHigh1, 1, 9},
    {"CUXLoAl", kAlarmCounterLow1, 1, 9},
    {"CUXTlAl", kAlarmCounterTotal1, 1, 9},
    {"GIX", kAlarmGenericInput1, 1, 9},
    {"IIX", kAlarmInterlock1, 1, 9},
    {"DeadDevice", kAlarmDeadDevice, 1, 1},
    {"BioxSkip", kAlarmBiocideSkipped1, 1, 8},
    {"OrpxSkip", kAlarmSpikeSkipped1, 1, 8},
};
const int kAlarmWatchFamilyCount = sizeof kAlarmWatchFamilies / sizeof kAlarmWatchFamilies[0];

namespace {
// The count decides whether a digit is written: a family of one uses its key exactly as it stands
// in the table.
String FamilyKey(const AlarmWatchFamily& f, int n) {
    return f.count == 1 ? String(f.key) : AcfKey(String(f.key), n);
}
}  // namespace

// Solves the table's formula for the member, and the first family that fits wins. With first 20,
// stride 4 and count 4, byte 28 gives offset 8 and member 3, byte 27 fails the remainder test and
// byte 36 the count test.
String AlarmWatchKey(int byte) {
    for (const AlarmWatchFamily& f : kAlarmWatchFamilies) {
        int offset = byte - f.first;
        // The sign is tested first because an offset of -8 with stride 4 leaves no remainder and
        // divides to -2, which would pass both other tests.
        if (offset < 0 || offset % f.stride != 0 || offset / f.stride >= f.count) continue;
        return FamilyKey(f, offset / f.stride + 1);
    }
    return String("");
}

// The array is cleared first so that bytes outside the families read as not watched.
void ReadAlarmWatchTable(IniSection& acf, uint8_t* watch) {
    memset(watch, 0, SystemAlarms::kCount);
    const String section("Critical Alarm");
    for (const AlarmWatchFamily& f : kAlarmWatchFamilies)
        for (int n = 1; n <= f.count; ++n)
            watch[f.first + f.stride * (n - 1)] = acf.getFieldValue(section, FamilyKey(f, n)) == "yes" ? 1 : 0;
}
