// Fits the configuration to the boards found: sensors without their input
// board become unused, the input assignment is repaired, and both copies of
// the configuration are written.
#pragma once

class IniSection;

void ValidateSensorInputs(IniSection& acf);
