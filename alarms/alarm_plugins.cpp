/*
 * Calls the two alarm plug-ins through PluginFile and reports a plug-in that gave no usable
 * result.
 */
#include "alarms/alarm_plugins.h"

#include <cstdio>

#include "core/globals.h"
#include "core/live_data.h"
#include "core/plugin_file.h"
#include "core/section.h"

namespace {

using EMailPage = int (*)(IniSection&, String&, DynamicData&, StatusData&, SystemAlarms*, SystemAlarms*);
using AlarmLimitString = int (*)(IniSection&, String&);

// Mangled C++ names: they encode the parameter types, so these strings, the pointer types above
// and the plug-ins' own signatures have to change together.
const char kEMailEntry[] = "_Z12getEMailPageR10IniSectionR6StringR11DynamicDataR10StatusDataP12SystemAlarmsS8_";
const char kLimitEntry[] = "_Z19getAlarmLimitStringR10IniSectionR6String";

}  // namespace

int loadEMailDll(const char* name, SystemAlarms* first, SystemAlarms* second, String& out) {
    PluginFile p(name, kEMailEntry, "email body dll");
    int result = 0;
    // Without a configuration the plug-in is not called and the result stays 0. Only the low 16
    // bits of its answer count.
    if (p.Entry() && gData.acf)
        result = (reinterpret_cast<EMailPage>(p.Entry())(*gData.acf, out, DD, SV, first, second) & 0xffff) != 0;
    if (!result) p.Report(name);
    return result;
}

int loadAlarmLimitsDll(const char* name, String& out) {
    PluginFile p(name, kLimitEntry, "email body dll");
    int result = -1;
    if (p.Entry() && gData.acf) result = reinterpret_cast<AlarmLimitString>(p.Entry())(*gData.acf, out);
    if (result <= 0) p.Report(name);
    return result;
}
