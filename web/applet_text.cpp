/*
 * Formats the pieces of a reply and turns status numbers into texts. AppendF first tries a buffer
 * on the stack and formats a second time on the heap only when the result does not fit. The
 * lookups test a number against the size of its table before using it and otherwise return one
 * shared invalid text, so callers can print the result unchecked.
 */
#include "web/applet_text.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "control/ctl_types.h"
#include "control/sensor_types.h"
#include "core/date.h"

namespace {
const char kInvalid[] = "<invalid status>";
constexpr int kInputStatusWords = 16;

const char* const kModemStates[] = {
    "Off-Line", "On-Line", "Dialing", "Connecting to ISP", "Modem Error", "No Phone Number", "Bad Phone Number",
    "No Dial Tone", "Reply Timeout", "Bad Login Name", "Bad Password", "Busy", "Carrier Detect Signal Dropped",
    "No Connect", "Checking for Upgrade", "ULOX HandShake", "Reconnecting to ULOX", "Connection Timeout in ",
    "Disconnecting", "Ring", "Shoulder Tap", "Direct Modem", "Manual Dialup", "Manual Logoff", "Modem Port Error",
    "Paging", "Modem Hangup", "Initializing Comm Port", "Re-Initializing Modem", "Sending Page..", "Paging Success",
    "Paging Failed", "No Login Script", "Login Script Error", "No Modem Response", "Serial Port Failure",
    "Modem Response Timeout", "Phone Number MisMatch", "Setting up Antenna", "Authentication Failure",
};
constexpr int kModemStateCount = sizeof kModemStates / sizeof kModemStates[0];
// The position in the table is the status number, so an added or lost entry would shift later
// texts; the build stops if the count changes.
static_assert(kModemStateCount == 40, "modem state table");
}  // namespace

void AppendF(String& out, const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    // The first vsnprintf uses up args, so the second pass needs its own copy, which must be ended
    // on every way out.
    va_list again;
    va_copy(again, args);
    int n = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        return;
    }
    // n leaves out the terminator: 255 characters still fit, while 256 go to a heap buffer of 257
    // bytes.
    if (static_cast<size_t>(n) < sizeof small) {
        va_end(again);
        out += small;
        return;
    }
    std::vector<char> big(static_cast<size_t>(n) + 1);
    vsnprintf(big.data(), big.size(), format, again);
    va_end(again);
    out += big.data();
}

String TimeText(unsigned int seconds) {
    char buf[32];
    return String(Secs2HrMinSec(seconds, buf));
}

const char* InputStatusWordText(int word) {
    return word >= 0 && word < kInputStatusWords ? InputStatusText(word) : kInvalid;
}

const char* OutputStatusWordText(int code) { return code >= 0 && code < OS_Count ? OutStText(code) : kInvalid; }

const char* ModemStateText(int word) { return word >= 0 && word < kModemStateCount ? kModemStates[word] : kInvalid; }

const char* CalResultText(CalTable table, int result) {
    struct Rows {
        int first, count;
    };
    // Rows stand in the order of CalTable, whose value is the index. For Cond, result 2 reads the
    // text at kStCondCalBase + 2, and 6 is already invalid.
    static const Rows rows[] = {{kStPhCalBase, 9}, {kStOrpCalBase, 9}, {kStCondCalBase, 6}, {kStTempCalBase, 5},
                                {kSt420CalBase, 4}};
    const Rows& r = rows[static_cast<int>(table)];
    return result >= 0 && result < r.count ? InputStatusText(r.first + result) : kInvalid;
}
