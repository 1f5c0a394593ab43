/*
 * Checks date parsing, leap years and day numbers, then the helpers that turn seconds and numbers
 * into text. Day numbers are compared mostly as differences, with two fixed values to anchor the
 * scale.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/date.h"

namespace {

long days(const char* text) { return Date(text).GetTotalDaysUntil(); }

TEST(DateTest, ParsesMonthDayYear) {
    // Two-digit years fall in either century: 05 is 2005 and 99 is 1999. With only "7" given, the
    // day is 0 and the year 2000, while null leaves all three at 0.
    struct Case {
        const char* text;
        int month, day, year;
    } cases[] = {{"03/01/05", 3, 1, 2005}, {"12/31/99", 12, 31, 1999}, {"2/29/2004", 2, 29, 2004},
                 {"7", 7, 0, 2000},          {nullptr, 0, 0, 0},       {"01/02/2007/and/much/more/text", 1, 2, 2007}};
    for (auto& c : cases) {
        Date d(c.text);
        EXPECT_EQ(d.month, c.month) << (c.text ? c.text : "null");
        EXPECT_EQ(d.day, c.day);
        EXPECT_EQ(d.year, c.year);
    }
}

TEST(DateTest, LeapYearsAndDayNumbers) {
    // 1700 is a leap year by the older Julian rule of every fourth year; 1900 and 2100 are not.
    struct Leap {
        const char* text;
        bool leap;
    } leaps[] = {{"1/1/1900", false}, {"1/1/2100", false}, {"1/1/2000", true},
                 {"1/1/2004", true},  {"1/1/2005", false}, {"1/1/1700", true}};
    for (auto& l : leaps) EXPECT_EQ(Date(l.text).IsLeapYear(), l.leap) << l.text;

    EXPECT_EQ(days("03/01/05"), 732007);  // day 0 is 1 January of year 1
    // 1752 years of 365 days and 438 leap days make 639918. The result is 11 less, the days
    // dropped in the calendar change of 1752.
    EXPECT_EQ(days("1/1/1753"), 639907);
    EXPECT_EQ(days("3/1/2005") - days("2/28/2005"), 1);
    EXPECT_EQ(days("3/1/2004") - days("2/28/2004"), 2);
    EXPECT_EQ(days("1/1/1753") - days("12/31/1752"), 1);
    for (const char* bad : {"0/1/2005", "13/1/2005", "1/1/10000"}) EXPECT_EQ(days(bad), -1) << bad;
    EXPECT_EQ(SameDate(const_cast<char*>(""), const_cast<char*>("1/1/05")), -1);
    EXPECT_EQ(SameDate(const_cast<char*>("1/11/05"), const_cast<char*>("1/1/05")), 10);
}

TEST(DateTest, NumberTexts) {
    char buf[40];
    // 90061 is 86400 + 3600 + 60 + 1.
    EXPECT_STREQ(Secs2HrMinSec(90061, buf), " 1 days,01:01:01");
    EXPECT_STREQ(Secs2HrMinSec(3661, buf), "01:01:01");
    EXPECT_STREQ(Secs2HrMinSec(0, buf), "00:00:00");

    // The second argument acts as a minimum width, not as a digit count: 0.5 is padded to five
    // characters, while 1234.57 runs to seven.
    EXPECT_STREQ(gcvt(0.5, 5u, buf), "  0.5");
    EXPECT_STREQ(gcvt(1234.5678, 5u, buf), "1234.57");
    EXPECT_STREQ(gcvt(0.000012, 5u, buf), "1.2e-05");

    EXPECT_STREQ(_ltoa(-255, buf, 10), "-255");
    EXPECT_STREQ(_ltoa(255, buf, 16), "ff");
    // Base 16 shows a negative number as its 32-bit pattern; base 10 keeps the sign.
    EXPECT_STREQ(_ltoa(-1, buf, 16), "ffffffff");
    EXPECT_STREQ(_ltoa(0, buf, 10), "0");
    EXPECT_STREQ(_ltoa(5, buf, 2), "101");
}

}  // namespace
