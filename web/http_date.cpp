/*
 * Writes and reads the date texts of HTTP. Formatting forces each broken-down field into its range
 * before printing. Parsing cuts the text behind the weekday into words, lets the comma decide
 * which of three layouts applies, and turns the checked fields into UTC seconds, with 0 as the
 * answer for any failure.
 */
#include "web/http_date.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat.h"

namespace {
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Compares three letters, case included, and ignores what follows them; callers that need an exact
// word check its length themselves.
int monthIndex(const char* name) {
    for (int m = 0; m < 12; ++m)
        if (strncmp(name, kMonths[m], 3) == 0) return m;
    return -1;
}

bool twoDigits(const char* s, int& v) {
    if (s[0] < '0' || s[0] > '9' || s[1] < '0' || s[1] > '9') return false;
    v = (s[0] - '0') * 10 + (s[1] - '0');
    return true;
}

bool parseTime(const char* s, tm& t) {
    // The length test comes first, so the fixed positions below lie inside the text.
    if (strlen(s) != 8 || s[2] != ':' || s[5] != ':') return false;
    if (!twoDigits(s, t.tm_hour) || !twoDigits(s + 3, t.tm_min) || !twoDigits(s + 6, t.tm_sec)) return false;
    return t.tm_hour <= 23 && t.tm_min <= 59 && t.tm_sec <= 59;
}

bool decimal(const char* s, int& v) {
    if (!*s) return false;
    char* end = nullptr;
    long n = strtol(s, &end, 10);
    // Trailing characters fail the whole number, and the upper bound keeps it well within an int.
    if (*end || n < 0 || n > 100000) return false;
    v = static_cast<int>(n);
    return true;
}
}  // namespace

char* FormatHttpDate(time_t when, char* out, bool gmt) {
    tm t{};
    if (gmt) gmtime_r(&when, &t);
    else localtime_r(&when, &t);
    // A weekday or month out of range would index past the name tables, so it falls back to the
    // first entry.
    int wday = (t.tm_wday < 0 || t.tm_wday > 6) ? 0 : t.tm_wday;
    int mday = (t.tm_mday < 1 || t.tm_mday > 31) ? 1 : t.tm_mday;
    int mon = (t.tm_mon < 0 || t.tm_mon > 11) ? 0 : t.tm_mon;
    int year = t.tm_year + 1900;
    if (year > 8099 || year < 0) year = 0;
    int hour = (t.tm_hour < 0 || t.tm_hour > 23) ? 0 : t.tm_hour;
    int min = (t.tm_min < 0 || t.tm_min > 59) ? 0 : t.tm_min;
    int sec = (t.tm_sec < 0 || t.tm_sec > 59) ? 0 : t.tm_sec;
    // The longest form, with a four-digit year and Local Time, takes 36 characters and a
    // terminator, which fits the 40.
    snprintf(out, 40, "%s, %02d %s %4d %02d:%02d:%02d %s", kDays[wday], mday, kMonths[mon], year, hour, min, sec,
             gmt ? "GMT" : "Local Time");
    return out;
}

time_t ParseHttpDate(const char* text) {
    if (!text) return 0;
    const char* blank = strchr(text, ' ');
    if (!blank) return 0;
    // Words after the first blank, each at most 19 characters.
    char tok[5][20] = {};
    int n = 0;
    for (const char* p = blank; *p && n < 5;) {
        while (*p == ' ') ++p;
        if (!*p) break;
        size_t len = strcspn(p, " ");
        if (len > 19) return 0;
        memcpy(tok[n], p, len);
        tok[n][len] = 0;
        ++n;
        p += len;
    }
    tm t{};
    const char* comma = strchr(text, ',');
    if (comma) {
        int next = 0;  // index of the time token
        // A comma at index 3 means a short weekday: "Sun, 06 Nov 1994 08:49:37 GMT" gives five
        // words with the time at index 3. A longer weekday, as in "Sunday, 06-Nov-94 08:49:37
        // GMT", gives three with the time at index 1.
        if (comma - text == 3) {
            // Words that were not found are empty strings, so this lookup before the count check
            // just yields -1.
            int mon = monthIndex(tok[1]);
            if (n < 5 || strlen(tok[0]) != 2 || !twoDigits(tok[0], t.tm_mday) || strlen(tok[1]) != 3 || mon < 0 ||
                !decimal(tok[2], t.tm_year))
                return 0;
            t.tm_mon = mon;
            next = 3;
        } else {
            const char* d = tok[0];
            if (n < 3 || strlen(d) != 9 || d[2] != '-' || d[6] != '-' || !twoDigits(d, t.tm_mday)) return 0;
            int mon = monthIndex(d + 3);
            int yy = 0;
            if (mon < 0 || !twoDigits(d + 7, yy)) return 0;
            t.tm_mon = mon;
            t.tm_year = 1900 + yy;
            next = 1;
        }
        if (!parseTime(tok[next], t) || strncmp(tok[next + 1], "GMT", 3) != 0) return 0;
    } else {
        if (n < 4) return 0;
        int mon = monthIndex(tok[0]);
        size_t dl = strlen(tok[1]);
        if (mon < 0 || strlen(tok[0]) != 3 || dl < 1 || dl > 2 || !decimal(tok[1], t.tm_mday) ||
            !parseTime(tok[2], t) || !decimal(tok[3], t.tm_year))
            return 0;
        t.tm_mon = mon;
    }
    if (t.tm_mday < 1 || t.tm_mday > 31 || t.tm_year < 1970) return 0;
    // Up to here tm_year held the full year, which the 1970 check relies on; timegm counts from
    // 1900.
    t.tm_year -= 1900;
    t.tm_isdst = 0;
    time_t when = timegm(&t);
    if (when == static_cast<time_t>(-1) || when > plat::time()) return 0;
    return when;
}
