/*
 * Gives the global meter, input and output objects their numbers at start-up.
 */
#include "control/inputs_init.h"

#include "control/contact_inputs.h"
#include "control/flow_meter.h"
#include "control/four20_in.h"
#include "control/four20_out.h"
#include "control/pump_stroke.h"

void InputsInit() {
    // Digital slots are numbered on from FM_DigFirst, the analog ones below from 0.
    for (int k = 0; k < 9; ++k) FlowDig[k].Init(static_cast<FM_e>(FM_DigFirst + k));
    for (int k = 0; k < 8; ++k) Flow420[k].Init(static_cast<FM_e>(k));
    for (int k = 0; k < CZozoDozoMeter::kMeters; ++k) ZozoDozo[k].Init(k);
    Four20In.Four20InInit();
    LevelSwitch.Init();
    GenericInput.Init();
}

void Four20OutInit() {
    // Outputs are numbered from 1, their array from 0.
    for (int n = 1; n <= CFour20Out::kOutputs; ++n) Four20Out[n - 1].Init(n);
}
