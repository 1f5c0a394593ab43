// The scan's calls into the other components. Those not in the program yet
// do nothing (or the least their callers rely on) until the component lands
// and the body becomes the real call.
#pragma once

namespace scan_standin {

void Four20InUpdate();                  // Four20In.UpdateFour20In()
void PumpStrokeUpdate(int meter, bool slowTick);  // ZozoDozo[meter].Update(slowTick)
void AnalogFlowUpdate(int meter);       // Flow420[meter].Update()
void DigitalFlowUpdate(int meter);      // FlowDig[meter].Update()
void LevelSwitchUpdate();               // LevelSwitch.Update()
void GenericInputUpdate();              // GenericInput.Update()
void Four20OutUpdate(int output);       // Four20Out[output].Update()
void Four20OutLock(int output, int kind, bool lock);  // CFour20Out::Lock / Unlock
void IndexUpdate();                     // Index.Update()

}  // namespace scan_standin
