#include "control/meter_total.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "control/acf_read.h"
#include "core/acf_archive.h"
#include "core/globals.h"
#include "core/hw/hardware.h"
#include "core/live_data.h"
#include "core/sysutil.h"

namespace {
bool Usable(float v) { return std::isfinite(v) && v >= 0.0f; }
}  // namespace

bool LoadFramTotal(FramPair pair, float& total) {
    float v = 0.0f;
    if (HW.FRAM_Read2(pair.value, pair.copy, &v, sizeof v) == 0) {
        if (!Usable(v)) return false;
        total = v;
        return true;
    }
    // The complement is the commit; a value whose complement is beyond use
    // (its own byte went bad) is the one left.
    unsigned char copy[sizeof(float)];
    float value = 0.0f, committed = NAN;
    if (HW.FRAM_Read(pair.copy, copy, sizeof copy) == 0) {
        for (unsigned char& b : copy) b = static_cast<unsigned char>(~b);
        memcpy(&committed, copy, sizeof committed);
    }
    bool fromCopy = Usable(committed);
    if (!fromCopy && (HW.FRAM_Read(pair.value, &value, sizeof value) != 0 || !Usable(value))) return false;
    total = fromCopy ? committed : value;
    printf("FRAM total @ %d taken from its %s: %g\n", pair.value, fromCopy ? "complement" : "value",
           static_cast<double>(total));
    StoreFramTotal(pair, total);
    return true;
}

void StoreFramTotal(FramPair pair, float total) { HW.FRAM_Write2(pair.value, pair.copy, &total, sizeof total); }

float AddIncrement(float total, float increment) {
    if (!(increment > kValueInvalid) || !std::isfinite(increment)) return total;
    float sum = total < 0.0f ? increment : total + increment;
    // A total that outgrew the float range keeps its last value.
    return std::isfinite(sum) ? sum : total;
}

String StampResetDate(const String& section, const String& key) {
    char date[24];
    cur_date_time(date);
    String text(date);
    AcfWrite(section, key, text);
    Acf.waitnflush_acf(60, gData.acf);
    return text;
}

void ReadDailyReset(const String& section, const String& onKey, const String& timeKey, int16_t& hour,
                    int16_t& minute) {
    if (AcfText(section, onKey).c_str()[0] != 'y') {
        hour = minute = -1;
        return;
    }
    int h = 0, m = 0;
    char ampm = 'A';
    parse_time_string(AcfText(section, timeKey).c_str(), h, m, ampm);
    if (h == 12) h = 0;
    if (ampm == 'P') h += 12;
    hour = static_cast<int16_t>(h);
    minute = static_cast<int16_t>(m);
}
