/*
 * Creates the control that keeps a relay off; null without memory.
 */
#include "control/ctl_none.h"

#include <new>

CtlOutput* NewCtlNone(int relay, char letter) { return new (std::nothrow) CtlNone(relay, letter); }
