// Start-up helpers of main.
#pragma once
#include <cstdint>

// Reads the co-processor and board versions into gData; false when neither answered.
bool AvrFirmwareVersion();
// Ten times the time in seconds, less an epoch of 2010, with 32-bit wrap.
extern "C" int32_t fast_time(int32_t* out);
