/*
 * Writes one trace line per call and changes nothing else; NdmExit returns to its caller like the
 * other three.
 */
#include "web/ndm_pending.h"

#include "core/trace.h"

void NdmValidateSensorInputs(IniSection&) { Trace(3, "NDM: sensor inputs and input assignment not checked yet"); }
void NdmStartDataLog(int period) { Trace(3, "NDM: data log not started yet (period %d)", period); }
void NdmReadSessionSettings() { Trace(3, "NDM: session settings not read yet"); }
void NdmExit(int code) { Trace(1, "NDM: reboot %d not done yet", code); }
