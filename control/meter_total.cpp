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


// A disagreeing pair whose both halves are usable totals is taken as a cut
// between the value write and the complement write only when one write could
// have made it: the value grew from the committed total by no more than one
// save adds, or it was reset to 0. A flip that lowers the complement, or any
// wider gap, is damage.
bool CutBetweenWrites(float value, float committed, float maxStep) {
    if (value == 0.0f) return true;
    double gap = static_cast<double>(value) - committed;
    return gap > 0.0 && gap <= static_cast<double>(maxStep);
}

bool ReadFramHalf(unsigned short address, float& v, bool complemented) {
    unsigned char bytes[sizeof(float)];
    if (HW.FRAM_Read(address, bytes, sizeof bytes) != 0) return false;
    if (complemented)
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(~b);
    memcpy(&v, bytes, sizeof v);
    return Usable(v);
}
}  // namespace

bool LoadFramTotal(FramPair pair, float& total, float maxStep) {
    float v = 0.0f;
    if (HW.FRAM_Read2(pair.value, pair.copy, &v, sizeof v) == 0) {
        if (!Usable(v)) return false;
        total = v;
        return true;
    }
    // The complement is the commit. With one half beyond use, the other is
    // what the last write left; with both usable, only a cut between the two
    // writes explains the pair, and anything else resets.
    float value = NAN, committed = NAN;
    bool valueOk = ReadFramHalf(pair.value, value, false);
    bool committedOk = ReadFramHalf(pair.copy, committed, true);
    char const* from;
    if (valueOk && committedOk) {
        if (!CutBetweenWrites(value, committed, maxStep)) {
            // Every digit of a float, so that two that differ never print alike.
            printf("FRAM total @ %d: value %.9g and complement %.9g disagree beyond a cut\n", pair.value,
                   static_cast<double>(value), static_cast<double>(committed));
            return false;
        }
        total = committed;
        from = "complement";
    } else if (committedOk || valueOk) {
        total = committedOk ? committed : value;
        from = committedOk ? "complement" : "value";
    } else {
        return false;
    }
    printf("FRAM total @ %d taken from its %s: %.9g\n", pair.value, from, static_cast<double>(total));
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

String StampResetDate(const String& section, const String& key, int writeInSeconds) {
    char date[24];
    cur_date_time(date);
    String text(date);
    AcfWrite(section, key, text);
    Acf.waitnflush_acf(writeInSeconds, gData.acf);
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
