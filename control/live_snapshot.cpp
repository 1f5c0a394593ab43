#include "control/live_snapshot.h"

#include <atomic>

#include "control/controls_lock.h"
#include "core/critsec.h"

namespace {
CritSec& Mutex() {
    static CritSec cs("live snapshot");
    return cs;
}
LiveSnapshot& Snapshot() {
    static LiveSnapshot s;
    return s;
}
std::atomic<unsigned> gGeneration{1};
}  // namespace

unsigned LiveSnapshotGeneration() { return gGeneration.load(std::memory_order_acquire); }

void PublishLiveSnapshot() {
    // Alarm bytes are also written by other threads, under the controls lock.
    ControlsLock hold;
    CritLock l(Mutex());
    Snapshot().dd = DD;
    Snapshot().sv = SV;
    gGeneration.fetch_add(1, std::memory_order_release);
}

namespace live_snapshot_detail {
void Enter() { Mutex().Enter(); }
void Leave() { Mutex().Leave(); }
const LiveSnapshot& Current() { return Snapshot(); }
}  // namespace live_snapshot_detail
