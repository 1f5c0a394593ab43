// Every test program runs with the services wired and the signals set as the
// program's start-up makes them, before any test starts.
#include "app/process_signals.h"
#include "app/wiring.h"

namespace {
const bool wired = (IgnoreBrokenPipe(), WireServices(), true);
}  // namespace
