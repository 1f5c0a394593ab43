#include "web/ndm_exit.h"

#include "core/sysutil.h"
#include "core/thread.h"
#include "core/trace.h"

void RebootForGood(int16_t code) {
    Exit(code);
    // The board did not reboot: stop here rather than run on with what made
    // the reboot necessary; the watchdog ends it.
    Trace(1, "reboot %d failed: halted", code);
    for (;;) Sleep(3600UL * 1000UL);
}
