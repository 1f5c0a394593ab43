/*
 * Every function here has an empty body, so calling one returns at once and changes no state.
 */
#include "control/scan_standins.h"

namespace scan_standin {

void Four20InUpdate() {}
void PumpStrokeUpdate(int, bool) {}
void AnalogFlowUpdate(int) {}
void DigitalFlowUpdate(int) {}
void LevelSwitchUpdate() {}
void GenericInputUpdate() {}
void Four20OutUpdate(int) {}
void Four20OutLock(int, int, bool) {}
void IndexUpdate() {}

}  // namespace scan_standin
