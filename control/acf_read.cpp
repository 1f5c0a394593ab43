#include "control/acf_read.h"

#include <cmath>
#include <cstdlib>

#include "core/date.h"
#include "core/globals.h"
#include "core/section.h"

String AcfText(const String& section, const String& key) {
    IniSection* acf = gData.acf;
    if (!acf) return String("");
    return acf->getFieldValue(section, key);
}

float AcfFloat(const String& section, const String& key) {
    String v = AcfText(section, key);
    float f = static_cast<float>(strtod(v.c_str(), nullptr));
    return std::isfinite(f) ? f : 0.0f;
}

long AcfLong(const String& section, const String& key) {
    String v = AcfText(section, key);
    return strtol(v.c_str(), nullptr, 10);
}

int AcfWrite(const String& section, const String& key, const String& value) {
    IniSection* acf = gData.acf;
    if (!acf) return 0;
    return acf->editField(section, key, value);
}

String GcvtText(double value) {
    char buf[32];
    return String(gcvt(value, 5u, buf));
}
