// The sub-network services and the Modbus server are not in the program yet:
// start-up asks for them and they only say so.
#include "net/subnet_start.h"

#include <cstdio>

#include "core/trace.h"

void DoSubnetMiscTask() { Trace(3, "sub-network task not available in this build"); }

void InitializeSubnetwork(bool enabled) {
    printf("VUZ Starting..\n");
    Trace(3, "sub-network services not available in this build (enabled=%d)", enabled ? 1 : 0);
}

void InitializeModbus(bool enabled) {
    if (enabled) Trace(3, "Modbus server not available in this build");
}
