// The least form of the USB upgrade start until the upgrade engine is in:
// the request is recorded and the controller restarts as at the end of an
// upgrade. Delete this file (and its header) when the real one lands.
#include "web/usb_upgrade_pending.h"

#include <cstdio>

#include "core/sysutil.h"
#include "core/trace.h"

void StartUSBUpgrade() {
    Trace(1, "StartUSBUpgrade: no USB upgrade in this build; restarting");
    printf("StartUSBUpgrade called\n");
    fflush(stdout);
    Exit(2);
}
