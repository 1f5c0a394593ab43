// Dates kept as month/day/year text in the configuration, and number texts.
#pragma once
#include <cstdint>

class Date {
public:
    explicit Date(char const* text);
    bool IsLeapYear() const;
    long GetTotalDaysUntil() const;

    int16_t day;
    int16_t month;
    int16_t year;
    char text[11];  // the parsed copy, cut to 10 characters
};

long SameDate(char* first, char* second);
char* Secs2HrMinSec(unsigned int seconds, char* buf);
char* gcvt(double value, unsigned int width, char* buf);
char* _ltoa(long value, char* buf, int base);
