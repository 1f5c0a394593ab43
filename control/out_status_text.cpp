/*
 * Turns an output status code into its display text by using the code as an index into one fixed
 * table; a code outside the table gets the OS_Unknown text.
 */
#include "control/ctl_types.h"

namespace {
// Position is the only link between a code and its text, so the order must follow the OS_ codes.
// "Waiting" stands at both 39 and 49, so a text cannot be turned back into its code.
const char* const kTexts[OS_Count] = {
    " ",                  "Off",             "On",              "Time Out",        "A/D Startup",
    "Hand",               "Manual Off",      "Failure",         "Invalid",         "Calibrate",
    "Calibrate Sen 1",    "Calibrate Sen 2", "Calibrate Sen 3", "Calibrate Sen 4", "Normal",
    "Overrange",          "Underrange",      "Loop Cal",        "Sensor Error",    "Internal Lock",
    "Unknown",            "DI A Lockout",    "DI B Lockout",    "DI C Lockout",    "DI 1 Lockout",
    "DI 2 Lockout",       "DI 3 Lockout",    "DI 4 Lockout",    "DI 5 Lockout",    "DI 6 Lockout",
    "Relay 1 Lockout",    "Relay 2 Lockout", "Relay 3 Lockout", "Relay 4 Lockout", "Relay 5 Lockout",
    "Relay 6 Lockout",    "Relay 7 Lockout", "Relay 8 Lockout", "No Sensor Selected", "Waiting",
    "Sampling",           "Holding",         "Blowdown",        "No posi-flow configured", "Units Mismatch",
    "Disp. Lockout",      "Bio Lockout",     "PreBleed Lockout", "Pre-Bleed",      "Waiting",
    "On Delay",           "Pending",         "Bleed Lockout Time", "Bio Add",      "Dispersant Add",
};
}  // namespace

const char* OutStText(int code) { return code >= 0 && code < OS_Count ? kTexts[code] : kTexts[OS_Unknown]; }
