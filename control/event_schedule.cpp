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

namespace {
// Days since 1 January 1970 of a local date, whatever its time of day, its
// daylight saving or a skipped hour.
long LocalDay(const struct tm& t) {
    long y = t.tm_year + 1900L - (t.tm_mon < 2 ? 1 : 0);
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    long m = t.tm_mon + 1;
    long doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + t.tm_mday - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}
// Weeks from Sunday to Saturday: 1 January 1970 was a Thursday.
long LocalWeek(const struct tm& t) {
    long d = LocalDay(t) + 4;
    return (d >= 0 ? d : d - 6) / 7;
}
}  // namespace

void EventSchedule::Clear(time_t now) {
    for (DayData& e : entry) e = DayData();
    doneMask = 0;
    lastCheck = now;
    KeepThisMinute(now);
}

void EventSchedule::MarkHandled(int i, time_t now) {
    if (i < 0 || i >= kEntries) return;
    doneMask |= 1 << i;
    handledMinute_[i] = static_cast<long>(now / 60) + 1;
}

void EventSchedule::Forget() {
    doneMask = 0;
    KeepThisMinute(lastCheck);
}

void EventSchedule::KeepThisMinute(time_t now) {
    long minute = static_cast<long>(now / 60) + 1;
    for (int i = 0; i < kEntries; ++i)
        if (handledMinute_[i] == minute) doneMask |= 1 << i;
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
    // A new period starts with a new local date (or week), however the clock
    // got there: a date set forward, or a daylight-saving change that skips
    // midnight, must not skip a day of the schedule.
    bool newPeriod = kind == Daily ? LocalDay(is) != LocalDay(was) : LocalWeek(is) != LocalWeek(was);
    if (newPeriod) doneMask = 0;
    KeepThisMinute(now);
    int w = 0;
    if (kind == Week2 || kind == Week4) w = kind == Week2 ? current_week_of_2() : current_week_of_4();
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
    if (found >= 0) MarkHandled(found, now);
    lastCheck = now;
    return found;
}
