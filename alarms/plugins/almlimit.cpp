// The alarm-limit text of the default installation's data-log report: the
// high and low alarm limits of every sensor channel in use.
#include <cstdio>

#include "core/String.h"
#include "core/section.h"

int getAlarmLimitString(IniSection& acf, String& out) {
    int before = out.length;
    const String sensors("Sensors");
    for (int s = 1; s <= 4; ++s) {
        char key[16];
        snprintf(key, sizeof key, "S%dType", s);
        String type = acf.getFieldValue(sensors, String(key));
        if (type.length == 0 || type.c_str()[0] == 'N') continue;
        snprintf(key, sizeof key, "S%dName", s);
        String name = acf.getFieldValue(sensors, String(key));
        snprintf(key, sizeof key, "S%dHiAlarm", s);
        String hi = acf.getFieldValue(sensors, String(key));
        snprintf(key, sizeof key, "S%dLoAlarm", s);
        String lo = acf.getFieldValue(sensors, String(key));
        char line[64];
        snprintf(line, sizeof line, "Sensor %d ", s);
        out += line;
        out += name;
        out += ": high alarm ";
        out += hi;
        out += ", low alarm ";
        out += lo;
        out += "\r\n";
    }
    return out.length - before;
}
