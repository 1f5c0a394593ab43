// A copy of the live records that the scan takes at the end of every pass,
// for readers on other threads: they never read a record while the scan is
// writing it (the reset-date texts are reassigned on the scan thread).
#pragma once
#include "core/live_data.h"

struct LiveSnapshot {
    DynamicData dd;
    StatusData sv;
};

// Copies DD and SV into the snapshot; called by the scan thread.
void PublishLiveSnapshot();

// Counts the snapshots published, so a reader that keeps what it made of one
// knows without a lock when it is out of date.
unsigned LiveSnapshotGeneration();

// Calls read(snapshot) while the snapshot is held still.
template <class Read>
void ReadLiveSnapshot(Read&& read);

namespace live_snapshot_detail {
void Enter();
void Leave();
const LiveSnapshot& Current();
}  // namespace live_snapshot_detail

template <class Read>
void ReadLiveSnapshot(Read&& read) {
    live_snapshot_detail::Enter();
    read(live_snapshot_detail::Current());
    live_snapshot_detail::Leave();
}
