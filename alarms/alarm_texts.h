// Readable lists of the active alarms of a table: the long form (custom
// name, then a comma-ended entry) for e-mails, cell-phone messages and the
// web, and the panel form (18 characters and a carriage return each, no
// names) for the front panel. Both only append to the out text.
#pragma once
#include "core/String.h"
#include "core/section.h"
#include "core/system_alarms.h"

void MakeAlarmStrings(IniSection& acf, SystemAlarms& alarms, String& out);
void MakeAlarmsString_forPEG(IniSection& acf, SystemAlarms& alarms, String& out);

void MakeHardwareAlarms(IniSection& acf, SystemAlarms& alarms, String& out);
void MakeSensorInputAlarms(IniSection& acf, SystemAlarms& alarms, String& out);
void Make420mAInputAlarms(IniSection& acf, SystemAlarms& alarms, String& out);
void MakeDigitalInputAlarms(IniSection& acf, SystemAlarms& alarms, String& out);
void MakeOutputAlarms(IniSection& acf, SystemAlarms& alarms, String& out);
void MakeHardwareAlarms_forPEG(IniSection& acf, SystemAlarms& alarms, String& out);
void MakeSensorInputAlarms_forPEG(IniSection& acf, SystemAlarms& alarms, String& out);
void Make420mAInputAlarms_forPEG(IniSection& acf, SystemAlarms& alarms, String& out);
void MakeDigitalInputAlarms_forPEG(IniSection& acf, SystemAlarms& alarms, String& out);
void MakeOutputAlarms_forPEG(IniSection& acf, SystemAlarms& alarms, String& out);

// 1 and the name of the relay pump-stroke meter 1-9 watches ([ZozoDozos]
// "PFXName" such as "R3"), or 0 and an empty name.
int GetPosiCustomName(int meter, String& name, IniSection& acf);

// Sets the type of sensor channels 2-4 whose board is missing to "N", checks
// the input assignment and writes the store to both configuration copies
// (at once, or left to the caller that queues the save).
void ValidateSensorInputs(IniSection& acf, bool writeNow = true);
