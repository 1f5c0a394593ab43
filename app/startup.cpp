/*
 * Asks the co-processor for its firmware and board versions, up to three times each, and turns the
 * clock into a wrapping count of tenths.
 */
#include "app/startup.h"

#include <cstdio>

#include "core/globals.h"
#include "core/hw/cci_b.h"
#include "core/trace.h"
#include "platform/plat.h"

bool AvrFirmwareVersion() {
    bool firmware = false;
    for (int i = 0; i < 3; ++i) {
        unsigned char major = 0, minor = 0, letter = 0;
        int rc = CI.GetFirmwareRevision(major, minor, letter);
        Trace(3, "AVR ErrorCode: %d\n ", rc);
        if (rc == 0) {
            printf("AVR Firmware version: %d.%d%c\n", major, minor, letter);
            gData.avrMajor = major;
            gData.avrMinor = minor;
            gData.avrLetter = letter;
            firmware = true;
            break;
        }
    }
    // Asked even when the firmware query failed, since an answer to either query makes the result
    // true.
    for (int i = 0; i < 3; ++i) {
        unsigned char version = 0;
        int rc = CI.GetHWRevision(version);
        Trace(3, "AVR ErrorCode: %d\n ", rc);
        if (rc == 0) {
            printf("CI board version: %d\n", version);
            gData.ciBoardVersion = version;
            return true;
        }
    }
    return firmware;
}

// Read as 10 * (t - 1267272523): tenths of a second since the 2010 epoch.
int32_t fast_time(int32_t* out) {
    // Unsigned arithmetic lets the product wrap without undefined behaviour. Ten seconds after the
    // epoch gives 100; after about 6.8 years the result turns negative.
    uint32_t t = static_cast<uint32_t>(plat::time());
    int32_t v = static_cast<int32_t>((t - 1267272523u) * 10u);
    if (out) *out = v;
    return v;
}
