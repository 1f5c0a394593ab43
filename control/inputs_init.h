// Start-up of the meters, the 4-20 mA inputs and outputs and the contact
// inputs, in the order the controller start-up makes the calls.
#pragma once

// Flow slots, pump-stroke meters, 4-20 mA inputs, level switches, generic inputs.
void InputsInit();
void Four20OutInit();
