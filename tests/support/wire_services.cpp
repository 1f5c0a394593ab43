// Every test program runs with the services wired as the program's start-up
// wires them, before any test starts.
#include "app/wiring.h"

namespace {
const bool wired = (WireServices(), true);
}  // namespace
