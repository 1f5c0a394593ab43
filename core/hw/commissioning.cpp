/*
 * Decides from a two-byte mark in FRAM whether the production test may run, and writes that mark.
 * The test needs both the file and an untouched FRAM; an unreadable or damaged mark counts against
 * it. ReadCommissioning is the one place that judges the mark, and the other two functions act on
 * its answer.
 */
#include "core/hw/commissioning.h"

#include <unistd.h>

#include "core/hw/fram_layout.h"
#include "core/hw/hardware.h"
#include "core/trace.h"

const char kProductionTestFile[] = "UNTESTED.TXT";

namespace {
constexpr unsigned char kMark = 0x5A;  // with its complement beside it

// A valid mark holds two different bytes, so it can never pass for erased.
bool Erased(const unsigned char* m) { return (m[0] == 0xFF && m[1] == 0xFF) || (m[0] == 0 && m[1] == 0); }
}  // namespace

Commissioning ReadCommissioning() {
    static_assert(kFramCommissionedCopy == kFramCommissioned + 1, "the mark is read in one piece");
    unsigned char m[2] = {0, 0};
    if (HW.FRAM_Read(kFramCommissioned, m, 2) != 0) return Commissioning::kUnknown;
    // The complement is computed as an int, so without the cast it would never equal the stored
    // byte 0xA5.
    if (m[0] == kMark && m[1] == static_cast<unsigned char>(~kMark)) return Commissioning::kCommissioned;
    // Anything else may be a damaged mark: only an untouched FRAM counts as new.
    return Erased(m) ? Commissioning::kNever : Commissioning::kUnknown;
}

bool ProductionTestDue() {
    if (access(kProductionTestFile, F_OK) != 0) return false;
    switch (ReadCommissioning()) {
        case Commissioning::kNever:
            return true;
        case Commissioning::kCommissioned:
            Trace(1, "%s ignored: this unit is commissioned (file left in place)", kProductionTestFile);
            return false;
        case Commissioning::kUnknown:
            break;
    }
    Trace(1, "%s ignored: the commissioned mark in FRAM is not readable (file left in place)", kProductionTestFile);
    return false;
}

int MarkCommissioned() {
    // A mark in the unknown state is written again, which also repairs a damaged one.
    if (ReadCommissioning() == Commissioning::kCommissioned) return 0;
    const unsigned char m[2] = {kMark, static_cast<unsigned char>(~kMark)};
    int rc = HW.FRAM_WriteProtected(kFramCommissioned, m, 2);
    if (rc != 0) Trace(1, "commissioned mark not written to FRAM (%d)", rc);
    return rc;
}
