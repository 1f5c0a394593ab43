#include <gtest/gtest.h>

#include <string>

#include "core/trace.h"

namespace {


TEST(TraceTest, PrefixByLevelAndConversions) {
    char out[512];
    TraceFormat(out, 1, "pppd was killed");
    EXPECT_STREQ(out, "E: pppd was killed");
    TraceFormat(out, 2, "x");
    EXPECT_STREQ(out, "S: x");
    TraceFormat(out, 7, "x");
    EXPECT_STREQ(out, "I: x");
    TraceFormat(out, 3, "Trying to connect to IP Address: %s:%u", "10.0.0.1", 44965u);
    EXPECT_STREQ(out, "I: Trying to connect to IP Address: 10.0.0.1:44965");
    TraceFormat(out, 3, "%5.1f|%-4d|%x|%ld|%c|%%|%p", 2.25, 7, 255, -123456789L, 'k');
    EXPECT_STREQ(out, "I:   2.2|7   |ff|-123456789|k|%%|%p");
    TraceFormat(out, 3, "[%10s] %s", "ab", static_cast<const char*>(nullptr));
    EXPECT_STREQ(out, "I: [ab] (null)");
}

TEST(TraceTest, OverflowRestartsTheLineWithThePieceThatDidNotFit) {
    char out[512];
    std::string head(505, 'a');
    TraceFormat(out, 3, "%s%s", head.c_str(), "0123456789");
    // 3 + 505 = 508; the 10-character piece does not fit, so the line restarts.
    EXPECT_STREQ(out, "0123456789");

    std::string exact(507, 'b');
    TraceFormat(out, 3, "%s", exact.c_str());
    EXPECT_EQ(std::string(out), "I: " + exact);

    // Character pieces: the 508th character of the format starts a new line.
    std::string fmt(508, 'c');
    TraceFormat(out, 3, fmt.c_str());
    EXPECT_EQ(std::string(out), "c");

    // A single piece longer than a line never overruns the buffer.
    std::string huge(2000, 'z');
    TraceFormat(out, 3, "%s", huge.c_str());
    EXPECT_EQ(std::string(out).size(), 510u);
}

}  // namespace
