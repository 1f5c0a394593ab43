/*
 * Sets SIGPIPE to ignored through sigaction, with an empty mask.
 */
#include "app/process_signals.h"

#include <signal.h>

void IgnoreBrokenPipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}
