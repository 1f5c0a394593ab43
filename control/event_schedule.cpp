#include "control/event_schedule.h"

#include <cstdio>
#include <cstring>

#include "control/acf_read.h"
#include "core/sysutil.h"
#include "core/trace.h"

DayData ParseAdditionEntry(const String& text) {
    DayData d;
    const char* s = text.c_str();
    if (text.length == 0 || s[0] != 'y') return d;
    // The letter must stand right after the third comma: a missing one is
    // not read as "A".
    const char* p = s;
    for (int commas = 0; p && commas < 3; ++commas) {
        p = strchr(p, ',');
        if (p) ++p;
    }
    if (!p || (*p != 'A' && *p != 'P')) return d;
    char kind, ampm;
    int hour, minute;
    long seconds;
    parse_add_string(s, kind, hour, minute, ampm, seconds);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || seconds < 1 || seconds > 86400) return d;
    int h = hour == 12 ? 0 : hour;
    if (ampm == 'P') h += 12;
    d.minute = 60 * h + minute;
    d.duration = static_cast<int>(seconds);
    return d;
}

void EventSchedule::Clear(time_t now) {
    for (DayData& e : entry) e = DayData();
    doneMask = 0;
    lastCheck = now;
}

DayData EventSchedule::Entry(const String& section, const char* key, int i) {
    String text = AcfText(section, String(key));
    DayData d = ParseAdditionEntry(text);
    // An entry left off ("n,...") or empty is no fault; anything else that
    // does not parse is reported once until it changes.
    bool refused = d.duration == 0 && text.length > 0 && text[0] != 'n';
    if (!refused) {
        refusedMask &= ~(1 << i);
    } else if (!(refusedMask & (1 << i))) {
        refusedMask |= 1 << i;
        Trace(1, "[%s] %s=%s: not a valid event, left empty", section.c_str(), key, text.c_str());
    }
    return d;
}

bool EventSchedule::Read(Kind k, const String& section, int relay) {
    kind = k;
    DayData fresh[kEntries];
    char key[32];
    if (k == Daily) {
        for (int i = 0; i < kDailyEvents; ++i) {
            snprintf(key, sizeof key, "R%dA%cA", relay + 1, 'A' + i);
            fresh[i] = Entry(section, key, i);
        }
    } else {
        int weeks = k == Week1 ? 1 : k == Week2 ? 2 : 4;
        for (int w = 0; w < weeks; ++w)
            for (int d = 0; d < 7; ++d) {
                snprintf(key, sizeof key, "R%dW%dD%dA", relay + 1, w + 1, d + 1);
                fresh[7 * w + d] = Entry(section, key, 7 * w + d);
            }
    }
    bool changed = false;
    for (int i = 0; i < kEntries; ++i) {
        if (!(fresh[i] == entry[i])) changed = true;
        entry[i] = fresh[i];
    }
    return changed;
}

int EventSchedule::FindDaily(int from, int to) {
    int found = -1;
    for (int i = 0; i < kEntries; ++i) {
        if (doneMask & (1 << i)) continue;
        if (entry[i].duration == 0) {
            doneMask |= 1 << i;
            continue;
        }
        int m = entry[i].minute;
        if (m < from || m > to) continue;
        if (found < 0) {
            found = i;
        } else if (m > entry[found].minute) {
            doneMask |= 1 << found;
            found = i;
        } else {
            doneMask |= 1 << i;
        }
    }
    return found;
}

int EventSchedule::Check(time_t now, int* week) {
    if (now == lastCheck) return -1;
    struct tm was {}, is {};
    time_t last = lastCheck;
    localtime_r(&last, &was);
    localtime_r(&now, &is);
    int w = 0;
    switch (kind) {
        case Week1:
            if (is.tm_wday == 0 && was.tm_wday != 0) doneMask = 0;
            break;
        case Week2:
        case Week4:
            w = kind == Week2 ? current_week_of_2() : current_week_of_4();
            if (w == 0 && *week != 1) doneMask = 0;
            break;
        default:
            if (is.tm_hour == 0 && was.tm_hour != 0) doneMask = 0;
            break;
    }
    *week = w + 1;
    int from = 60 * was.tm_hour + was.tm_min;
    int to = 60 * is.tm_hour + is.tm_min;
    int found = -1;
    if (kind == Daily) {
        found = FindDaily(from, to);
    } else {
        int today = is.tm_wday + 7 * w;
        if (!(doneMask & (1 << today))) {
            if (entry[today].duration == 0)
                doneMask |= 1 << today;
            else if (entry[today].minute >= from && entry[today].minute <= to)
                found = today;
        }
    }
    if (found >= 0) doneMask |= 1 << found;
    lastCheck = now;
    return found;
}
