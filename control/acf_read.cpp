/*
 * Reads and writes configuration values through the store that gData.acf points to at the time of
 * each call. The numeric readers all go through AcfText, so without a store they parse an empty
 * text, while AcfWrite returns 0.
 */
#include "control/acf_read.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/date.h"
#include "core/globals.h"
#include "core/section.h"
#include "core/sysutil.h"

String AcfText(const String& section, const String& key) {
    IniSection* acf = gData.acf;
    if (!acf) return String("");
    return acf->getFieldValue(section, key);
}

float AcfFloat(const String& section, const String& key) {
    String v = AcfText(section, key);
    float f = static_cast<float>(strtod(v.c_str(), nullptr));
    // strtod accepts "nan" and "inf" as numbers, so they have to be turned into 0 here.
    return std::isfinite(f) ? f : 0.0f;
}

long AcfLong(const String& section, const String& key) {
    // Within the 32-bit range on every build, with room for a caller's -1.
    return AcfLongIn(section, key, -INT32_MAX, INT32_MAX);
}

long AcfLongIn(const String& section, const String& key, long lo, long hi) {
    return ClampedDecimal(AcfText(section, key).c_str(), lo, hi);
}

int AcfWrite(const String& section, const String& key, const String& value) {
    IniSection* acf = gData.acf;
    if (!acf) return 0;
    return acf->editField(section, key, value);
}

String GcvtText(double value) {
    // Five significant digits: 1523.46 becomes 1523.5.
    char buf[32];
    return String(gcvt(value, 5u, buf));
}
