/*
 * Turns two settings into the session table's limits; without a store, or with zero or negative
 * values, there is no time-out and 100 failed logins are allowed.
 */
#include "web/session_control.h"

#include "core/globals.h"
#include "core/section.h"
#include "core/sysutil.h"

void SessionControl::ReadACF() {
    IniSection* acf = gData.acf;
    int minutes = acf ? DecimalInt(acf->getFieldValue(String("Hardware"), String("SessionTimeout")).c_str()) : 0;
    int llc = acf ? DecimalInt(acf->getFieldValue(String("Hardware"), String("MaxLLC")).c_str()) : 0;
    // Kept where the seconds still fit.
    constexpr int kMost = 0x7FFFFFFF / 60;
    // At most 35791394 minutes, which give 2147483640 seconds and still fit 32 bits.
    if (minutes > kMost) minutes = kMost;
    if (minutes < -kMost) minutes = -kMost;
    timeout = minutes * 60;
    enabled = timeout > 0;
    maxLLC = llc > 0 ? llc : kDefaultMaxLLC;
}
