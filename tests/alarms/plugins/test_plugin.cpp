// A plug-in whose entry appends a fixed text and gives a fixed result
// (PLUGIN_RESULT); PLUGIN_NONE builds one without an entry.
#include "core/String.h"
#include "core/live_data.h"
#include "core/section.h"

#if defined(PLUGIN_EMAIL)
int getEMailPage(IniSection&, String& out, DynamicData&, StatusData&, SystemAlarms* now, SystemAlarms*) {
    out += "test body";
    if (now && now->byte[15]) out += " S1 high";
    return PLUGIN_RESULT;
}
#elif defined(PLUGIN_LIMIT)
int getAlarmLimitString(IniSection&, String& out) {
    out += "limits";
    return PLUGIN_RESULT;
}
#else
int somethingElse() { return PLUGIN_RESULT; }
#endif
