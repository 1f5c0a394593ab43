// The two alarm plug-ins: shared objects in the working folder, named in the
// file list, loaded, called and closed within one call.
#pragma once
#include "core/String.h"
#include "core/plugin_file.h"
#include "core/system_alarms.h"

// 1 when the e-mail body plug-in built a body into out, else 0.
int loadEMailDll(const char* name, SystemAlarms* first, SystemAlarms* second, String& out);
// The alarm-limit plug-in's result when above 0 (its text is in out); else
// that result, or -1 when the plug-in cannot be used.
int loadAlarmLimitsDll(const char* name, String& out);
