/*
 * Pins down how String manages its public members: text, length without the NUL, and capacity with
 * it. An absent String (null text, capacity 0) is kept apart from an empty one, which owns a
 * buffer of capacity 1. Buffer sizes are mostly checked exactly, so a change to the growth rule
 * shows up here even when the texts stay right.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/String.h"

namespace {

// GoogleTest allows one stdout capture at a time, so calls must not be nested.
std::string captureStdout(const std::function<void()>& fn) {
    testing::internal::CaptureStdout();
    fn();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// An absent String equals itself, but neither another absent one nor "".
TEST(StringTest, AbsentAndEmptyAreDistinct) {
    String empty;
    EXPECT_NE(empty.text, nullptr);
    EXPECT_EQ(empty.length, 0);
    EXPECT_EQ(empty.capacity, 1);

    String a(static_cast<const char*>(nullptr));
    String b(static_cast<const char*>(nullptr));
    EXPECT_EQ(a.text, nullptr);
    EXPECT_EQ(a.capacity, 0);
    EXPECT_TRUE(a == a);
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(a == "");
    String copyOfAbsent(a);
    EXPECT_EQ(copyOfAbsent.text, nullptr);

    // Appending an empty C string gives an absent String a buffer; an empty String does not.
    String c(static_cast<const char*>(nullptr));
    c += String();
    EXPECT_EQ(c.text, nullptr);
    c += "";
    ASSERT_NE(c.text, nullptr);
    EXPECT_EQ(c.capacity, 1);

    EXPECT_EQ((a + b).text, nullptr);
    EXPECT_TRUE((a + "x") == "x");
    EXPECT_EQ((a + static_cast<const char*>(nullptr)).text, nullptr);

    String e("abc");
    e = static_cast<const char*>(nullptr);
    EXPECT_EQ(e.text, nullptr);
    EXPECT_EQ(e.capacity, 0);
}

// Appending grows the buffer to exactly length plus one: 3 + 1 = 4, then 5 + 1 = 6, then 6 + 1 =
// 7.
TEST(StringTest, GrowthIsExactFit) {
    String s;
    s += "abc";
    EXPECT_EQ(s.capacity, 4);
    s += "de";
    EXPECT_EQ(s.capacity, 6);
    s += 'f';
    EXPECT_EQ(s.capacity, 7);
    EXPECT_TRUE(s == "abcdef");

    // Assignment reuses a large enough buffer and never shrinks it.
    s = "xy";
    EXPECT_EQ(s.capacity, 7);
    s = "0123456789";
    EXPECT_EQ(s.capacity, 11);
    s = 'q';
    EXPECT_EQ(s.capacity, 11);
    EXPECT_EQ(s.length, 1);
    s.compact();
    EXPECT_EQ(s.capacity, 2);

    String sum = "ab" + String("cd");
    EXPECT_TRUE(sum == "abcd");
    EXPECT_EQ(sum.capacity, 5);

    String self("ab");
    // The source is the very buffer being grown, so it must not be freed before its text is
    // copied.
    self += self;
    EXPECT_TRUE(self == "abab");

    String g("abc");
    g.grow(1);  // never below the text
    EXPECT_TRUE(g == "abc");
    EXPECT_GE(g.capacity, 4);
}

// Integers get 16 bytes and floats 32 however short the text is, so capacity is not length plus
// one as it is after appending.
TEST(StringTest, NumberConstructorsKeepTheirReservedBuffer) {
    struct Case {
        String s;
        const char* text;
        int capacity;
    };
    Case cases[] = {
        {String(12), "12", 16},
        {String(-7), "-7", 16},
        {String(4000000000u), "4000000000", 16},
        {String(-123456L), "-123456", 16},
        {String(1.5f), "1.500000", 32},
        {String(2.345f, 1), "2.3", 32},
        {String(-1000000.0f, 0), "-1000000", 32},
    };
    for (auto& c : cases) {
        EXPECT_STREQ(c.s.text, c.text);
        EXPECT_EQ(c.s.length, static_cast<int>(strlen(c.text)));
        EXPECT_EQ(c.s.capacity, c.capacity) << c.text;
    }
    // A huge float stays within the 32-byte buffer.
    String big(3.0e38f);
    // With six decimals this number would take 46 characters, so the text is cut. The length has
    // to count what was stored, not what the formatting would have written.
    EXPECT_LT(big.length, 32);
    EXPECT_EQ(big.length, static_cast<int>(strlen(big.text)));
}

TEST(StringTest, SearchAndIndex) {
    String s("abc");
    EXPECT_EQ(s.indexof('x'), -1);
    EXPECT_EQ(s.indexof('c'), 2);
    EXPECT_EQ(s.indexof(const_cast<char*>("bc")), 1);
    EXPECT_EQ(String("abca").lastindexof('a'), 3);
    EXPECT_EQ(String("abca").indexof('a', 1), 3);
    // indexof() does not find the terminator, contains() does.
    EXPECT_EQ(s.indexof('\0'), -1);
    EXPECT_TRUE(s.contains('\0'));
    EXPECT_FALSE(String(static_cast<const char*>(nullptr)).contains('a'));
    EXPECT_TRUE(s.contains("ab"));

    // Index 3, one past the text, is reported too; the caller still gets '\0' back.
    std::string out = captureStdout([&] {
        EXPECT_EQ(s[3], '\0');
        EXPECT_EQ(s[-1], '\0');
    });
    EXPECT_NE(out.find("invalid index [3] on string object @0x"), std::string::npos);
    EXPECT_NE(out.find("(range 0..3)"), std::string::npos);
    EXPECT_NE(out.find("invalid index [-1]"), std::string::npos);

    // Writing the channel digit through the index.
    String key("RXHandTimeLimit");
    key[1] = '3';
    EXPECT_TRUE(key == "R3HandTimeLimit");
}

TEST(StringTest, Editing) {
    String s("abc");
    std::string out = captureStdout([&] { s.del(1, 10); });
    EXPECT_EQ(out, "invalid length [10] on string object of length 3\n");
    EXPECT_TRUE(s == "abc");
    out = captureStdout([&] { s.del(4, 1); });
    EXPECT_EQ(out, "invalid position [4] on string object of length 3\n");
    s.del(3, 0);
    EXPECT_TRUE(s == "abc");
    // The length is checked against the whole String, not against the rest after the position: 10
    // is refused above, 3 is accepted, and the two characters left after position 1 go.
    s.del(1, 3);
    EXPECT_TRUE(s == "a");

    String p("42");
    p.pad(5, '0');
    EXPECT_TRUE(p == "00042");
    String r("ab");
    r.padright(5, ' ');
    EXPECT_TRUE(r == "ab   ");
    String longer("abcdef");
    longer.pad(5, '0');
    EXPECT_TRUE(longer == "abcdef");

    // Tabs are trimmed at the end but kept in front, where spaces go.
    struct Trim {
        const char* in;
        const char* out;
    } trims[] = {{"  a b \t", "a b"}, {"\ta", "\ta"}, {"   ", ""}, {"\t\t", ""}, {"", ""}};
    for (auto& t : trims) {
        String x(t.in);
        x.trim_white();
        EXPECT_STREQ(x.text, t.out) << "'" << t.in << "'";
    }

    String d("1-2-3");
    d.del('-');
    EXPECT_TRUE(d == "12-3");
    String all("1-2-3");
    all.delall('-');
    EXPECT_TRUE(all == "123");
    String sub("hello world");
    sub.del("o w");
    EXPECT_TRUE(sub == "hellorld");
    sub.del(String("zz"));
    EXPECT_TRUE(sub == "hellorld");
}

}  // namespace
