// The short texts the panel shows for outputs and sensor readings: a relay's
// status (time or "OFF", then its status word) and the unit text of the
// input a relay is assigned to.
#pragma once
#include "core/String.h"

struct OutStatus;

// "OFF " or the time shown, then the status word; empty for a code outside
// the table.
void GenerateOutputStatusString(const OutStatus* status, String& out);
// Unit text of relay (0-7)'s assigned input; a conductivity channel without
// its sensor object, or with an unknown unit code, leaves out unchanged.
void GetUnits(String& out, int relay);

// Whether channel (0-3) has its sensor object now.
bool SensorExists(int channel);
// The unit and range codes of conductivity channel (0-3), read under the
// input manager's lock so the object cannot be replaced meanwhile; false
// when the channel has no sensor object.
bool SensorCondCodes(int channel, int& units, int& range);
// The conductivity unit text for those codes; nullptr for an unknown unit.
const char* CondUnitText(int units, int range);
// Whether temperatures are shown in Celsius: [Global Units] TempUnits is
// exactly "C" (lower case, empty or anything else is Fahrenheit).
bool CelsiusUnits();
// "\xF8C" or "\xF8F" by that setting.
const char* TempUnitText();
