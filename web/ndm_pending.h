// Start-up steps of the configuration load whose components are not built
// yet; each only traces what it would do.
#pragma once

class IniSection;

void NdmValidateSensorInputs(IniSection& acf);  // sensor boards, input assignment, write
void NdmStartDataLog(int activeLogPeriod);
void NdmReadSessionSettings();
void NdmExit(int code);                            // reboot with a restart code
