#include "control/live_snapshot.h"

#include "control/controls_lock.h"
#include "core/critsec.h"

namespace {
CritSec& Mutex() {
    static CritSec cs;
    return cs;
}
LiveSnapshot& Snapshot() {
    static LiveSnapshot s;
    return s;
}
}  // namespace

void PublishLiveSnapshot() {
    // Alarm bytes are also written by other threads, under the controls lock.
    ControlsLock hold;
    CritLock l(Mutex());
    Snapshot().dd = DD;
    Snapshot().sv = SV;
}

namespace live_snapshot_detail {
void Enter() { Mutex().Enter(); }
void Leave() { Mutex().Leave(); }
const LiveSnapshot& Current() { return Snapshot(); }
}  // namespace live_snapshot_detail
