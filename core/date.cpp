/*
 * Turns month/day/year texts into day numbers, and numbers into texts. The Date constructor splits
 * its own copy of the text at the slashes; GetTotalDaysUntil then counts days with 1/1/1 as day 0,
 * and SameDate subtracts two such counts. The text helpers write into the caller's buffer and
 * return it.
 */
#include "core/date.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

Date::Date(char const* t) : day(0), month(0), year(0) {
    text[0] = '\0';
    if (!t) return;
    strncpy(text, t, 10);
    text[10] = '\0';
    int16_t* parts[3] = {&month, &day, &year};
    char* p = text;
    for (int i = 0; i < 3 && p; ++i) {
        char* slash = strchr(p, '/');
        if (slash) *slash = '\0';
        *parts[i] = static_cast<int16_t>(atoi(p));
        // The slash is put back so that text stays whole after parsing.
        if (slash) *slash = '/';
        p = slash ? slash + 1 : nullptr;
    }
    // Two-digit years pivot at 70: 69 becomes 2069 and 70 becomes 1970.
    if (year >= 0 && year < 70) year = static_cast<int16_t>(year + 2000);
    else if (year >= 70 && year < 100) year = static_cast<int16_t>(year + 1900);
}

bool Date::IsLeapYear() const {
    if (year % 4 != 0) return false;
    if (year <= 1752) return true;
    return year % 100 != 0 || year % 400 == 0;
}

long Date::GetTotalDaysUntil() const {
    if (year < 1 || year > 9999 || month < 1 || month > 12) return -1;
    static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    long y = year - 1;
    long days = y * 365 + y / 4;
    // For 1753, y is 1752 and these terms give -17 + 4 + 2 = -11, the days dropped in the calendar
    // change of 1752.
    if (year >= 1753) days += -y / 100 + y / 400 + 2;
    for (int m = 1; m < month; ++m) days += (m == 2 && IsLeapYear()) ? 29 : lengths[m - 1];
    if (year == 1752 && month >= 10) days -= 11;
    return days + day - 1;
}

long SameDate(char* first, char* second) {
    if (!first || !second || !*first || !*second) return -1;
    return Date(first).GetTotalDaysUntil() - Date(second).GetTotalDaysUntil();
}

// buf needs room for 20 characters; 90061 seconds gives " 1 days,01:01:01".
char* Secs2HrMinSec(unsigned int s, char* buf) {
    unsigned int days = s / 86400, h = (s % 86400) / 3600, m = (s % 3600) / 60, sec = s % 60;
    if (days) snprintf(buf, 20, "%2u days,%02u:%02u:%02u", days, h, m, sec);
    else snprintf(buf, 20, "%02u:%02u:%02u", h, m, sec);
    return buf;
}

char* gcvt(double value, unsigned int width, char* buf) {
    // Callers give a small buffer; "%*g" of any double fits 32 characters.
    snprintf(buf, 32, "%*g", static_cast<int>(width), value);
    return buf;
}

char* _ltoa(long value, char* buf, int base) {
    if (base < 2 || base > 36) base = 10;
    char tmp[40];
    int n = 0;
    bool neg = false;
    unsigned long mag;
    if (base == 10 && value < 0) {
        neg = true;
        // Adding 1 before negating keeps the lowest long from overflowing.
        mag = static_cast<unsigned long>(-(value + 1)) + 1u;
    } else {
        mag = static_cast<uint32_t>(value);  // other bases: the 32-bit pattern
        if (base == 10) mag = static_cast<unsigned long>(value);
    }
    // Digits come out lowest first and are reversed below; running once even for 0 yields "0".
    do {
        unsigned d = static_cast<unsigned>(mag % static_cast<unsigned>(base));
        tmp[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        mag /= static_cast<unsigned>(base);
    } while (mag);
    int o = 0;
    if (neg) buf[o++] = '-';
    while (n) buf[o++] = tmp[--n];
    buf[o] = '\0';
    return buf;
}
