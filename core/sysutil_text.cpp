// Date and time texts in the configured date format, and timer texts.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/globals.h"
#include "core/section.h"
#include "core/sysutil.h"
#include "platform/plat.h"

namespace {
struct tm LocalNow() {
    time_t now = plat::time();
    struct tm tm {};
    localtime_r(&now, &tm);
    return tm;
}
// Any unknown setting counts as 0, so the result can index the three-entry format tables.
int Format() {
    int f = gData.dateFormat;
    return f == 1 || f == 2 ? f : 0;
}

// Splits at commas into at most `n` fields; missing ones stay empty.
int SplitFields(const char* text, char fields[][32], int n) {
    // Clearing all n fields first lets the parsers read missing ones as empty. "a,,b" gives "a",
    // "" and "b"; text after the nth field is dropped, and a field is cut to 31 characters to
    // leave room for its terminator.
    for (int i = 0; i < n; ++i) fields[i][0] = '\0';
    if (!text) return 0;
    int count = 0;
    const char* p = text;
    while (count < n) {
        const char* comma = strchr(p, ',');
        size_t len = comma ? static_cast<size_t>(comma - p) : strlen(p);
        if (len > 31) len = 31;
        memcpy(fields[count], p, len);
        fields[count][len] = '\0';
        ++count;
        if (!comma) break;
        p = comma + 1;
    }
    return count;
}
}  // namespace

void SetDateFormat(int format) { gData.dateFormat = format; }

char* cur_date_time(char* buffer) {
    static const char* formats[3] = {"%m-%d-%y %H:%M:%S", "%d-%m-%y %H:%M:%S", "%y-%m-%d %H:%M:%S"};
    struct tm tm = LocalNow();
    strftime(buffer, 24, formats[Format()], &tm);
    return buffer;
}

char* FormatLogDate(time_t when, char* buffer) {
    static const char* formats[3] = {"%m/%d/%y,%X,", "%d/%m/%y,%X,", "%y/%m/%d,%X,"};
    struct tm tm {};
    // strftime returns 0 when the text does not fit and leaves the buffer undefined. The fallback
    // keeps the two commas, so a log line keeps its columns.
    if (!localtime_r(&when, &tm) || strftime(buffer, 32, formats[Format()], &tm) == 0)
        snprintf(buffer, 32, "unknown, unknown, ");
    return buffer;
}

char* curdate(char* text, int format) {
    if (!text || strlen(text) != 8 || (format != 1 && format != 2)) return text;
    // The parts are copied out because the text is rewritten in place. It must come in as
    // month/day/year: "03/05/24" becomes "05/03/24" for format 1 and "24/03/05" for format 2.
    char mm[3] = {text[0], text[1], 0}, dd[3] = {text[3], text[4], 0}, yy[3] = {text[6], text[7], 0};
    if (format == 1) snprintf(text, 9, "%s/%s/%s", dd, mm, yy);
    else snprintf(text, 9, "%s/%s/%s", yy, mm, dd);
    return text;
}

// Month first whatever the configured format, which is the order curdate expects.
char* strdate(char* buffer) {
    struct tm tm = LocalNow();
    strftime(buffer, 9, "%m/%d/%y", &tm);
    return buffer;
}

char* strtime(char* buffer) {
    struct tm tm = LocalNow();
    strftime(buffer, 9, "%T", &tm);
    return buffer;
}

namespace {
long WeekNumber() {
    struct tm tm = LocalNow();
    long y = tm.tm_year, d = tm.tm_yday;
    // Whole weeks since Sunday 1 January 2006, where y is 106, d is 0 and 365 * 106 = 38690
    // cancels out. The division by 4 adds the leap days of past years, the first from 2009 on: 1
    // January 2009 is day 1096, thus week 156.
    return (365 * y + (y - 105) / 4 + d - 38690) / 7;
}
}  // namespace

int current_week_of_4() { return static_cast<int>(WeekNumber() & 3); }
int current_week_of_2() { return static_cast<int>(WeekNumber() & 1); }

int DecimalInt(const char* text) { return static_cast<int>(ClampedDecimal(text, INT_MIN, INT_MAX)); }

long ClampedDecimal(const char* text, long lo, long hi) {
    // strtoll sets errno on failure but does not clear it, so an old ERANGE would be taken for
    // this call's.
    errno = 0;
    long long v = text ? strtoll(text, nullptr, 10) : 0;
    if (errno == ERANGE) v = v < 0 ? LLONG_MIN : LLONG_MAX;
    if (v < lo) return lo;
    if (v > hi) return hi;
    return static_cast<long>(v);
}

// "10,30,P" gives 10, 30 and 'P'; a missing third field gives 'A'. The numbers are not checked
// against the range of a clock.
void parse_time_string(const char* text, int& hour, int& minute, char& ampm) {
    char f[3][32];
    SplitFields(text, f, 3);
    hour = DecimalInt(f[0]);
    minute = DecimalInt(f[1]);
    ampm = f[2][0] ? f[2][0] : 'A';
}

void parse_add_string(const char* text, char& kind, int& first, int& second, char& ampm, long& seconds) {
    char f[5][32];
    SplitFields(text, f, 5);
    kind = f[0][0] ? f[0][0] : 'n';
    first = DecimalInt(f[1]);
    second = DecimalInt(f[2]);
    ampm = f[3][0] ? f[3][0] : 'A';
    seconds = DecimalInt(f[4]);
}

// Replaces the fifth field and writes the other four back as parsed: "d,8,30,P,120" with 45
// seconds becomes "d,8,30,P,45". An empty value becomes "n,0,0,A,45".
void update_timer_ontime(const char* section, const char* key, long seconds) {
    IniSection* acf = gData.acf;
    if (!acf) return;
    String value = acf->getFieldValue(String(section), String(key));
    char kind, ampm;
    int first, second;
    long old;
    parse_add_string(value.c_str(), kind, first, second, ampm, old);
    char text[80];
    snprintf(text, sizeof text, "%c,%d,%d,%c,%ld", kind, first, second, ampm, seconds);
    acf->editField(String(section), String(key), String(text));
}
