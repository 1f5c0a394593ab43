// The reboots of the web application: nothing may run on after one.
#pragma once
#include <cstdint>

[[noreturn]] void RebootForGood(int16_t code);
