// The short texts the panel builds for a relay: its output status (time or
// "OFF", then the status word) and the unit of the input its control uses.
#pragma once
#include "core/String.h"

struct OutStatus;

void GenerateOutputStatusString(const OutStatus* status, String& out);
// relay 0..7; out is left as it was for a conductivity input whose sensor
// object does not exist (yet).
void GetUnits(String& out, int relay);
