// The water meters the volume-based controls count: a 3-character code whose
// first two characters name a meter total in DD. "A1".."A8" is the 4-20 mA
// flow meter on that input, "DA".."DC" digital input 1-3, "D1".."D6" digital
// input 4-9.
#pragma once
#include "core/String.h"

// The total a code names, or null. With checkType the input must be set up
// as a meter: a 4-20 mA input of type F, a digital input of type P or C.
float* WaterMeterTotal(const String& code, bool checkType);
