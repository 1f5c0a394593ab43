// Which alarm bytes are "watched" (forwarded and driving the alarm relay):
// each alarm family's key in [Critical Alarm], the member's digit written
// into the key's X. Only the exact value "yes" watches.
#pragma once
#include <cstdint>

#include "core/section.h"
#include "core/system_alarms.h"

struct AlarmWatchFamily {
    const char* key;  // template; its first X (or x) after the first letter takes the digit
    int first;        // byte of member 1
    int stride;       // bytes between members
    int count;        // members; 1 for a key without a digit
};

// The families in the order the configuration is read.
extern const AlarmWatchFamily kAlarmWatchFamilies[];
extern const int kAlarmWatchFamilyCount;

// The watch key of a byte, or "" for a byte without one.
String AlarmWatchKey(int byte);

// Fills watch[0..kCount-1]: 1 where the byte's key reads "yes", else 0.
void ReadAlarmWatchTable(IniSection& acf, uint8_t* watch);
