/*
 * A per-thread flag lets the outermost ControlsLock take and release the mutex, while nested ones
 * leave it alone.
 */
#include "control/controls_lock.h"

#include "core/critsec.h"

namespace {
CritSec& Mutex() {
    static CritSec cs("ControlsLock");
    return cs;
}
thread_local bool held = false;
}  // namespace

ControlsLock::ControlsLock() : taken_(!held) {
    if (!taken_) return;
    Mutex().Enter();
    held = true;
}

ControlsLock::~ControlsLock() {
    if (!taken_) return;
    held = false;
    Mutex().Leave();
}
