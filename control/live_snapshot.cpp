#include "control/live_snapshot.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "control/controls_lock.h"
#include "control/live_word.h"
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

template <class T, size_t N>
void CopyWords(T (&to)[N], const T (&from)[N]) {
    for (size_t i = 0; i < N; ++i) to[i] = LiveLoad(from[i]);
}
template <size_t N>
void CopyBytes(uint8_t (&to)[N], const uint8_t (&from)[N]) {
    for (size_t i = 0; i < N; ++i) to[i] = LiveLoadByte(from[i]);
}

static_assert(offsetof(StatusData, reserved) == offsetof(StatusData, commText) + sizeof(String) &&
                  sizeof(StatusData) <= offsetof(StatusData, reserved) + 12 + alignof(StatusData),
              "a field added to the status record is copied below");

// The modem, the web and start-up store some of these words and bytes whole
// without the controls lock, so each is loaded whole rather than copied as
// part of a block; the text is assigned, never copied by words.
void CopyStatus(StatusData& to, const StatusData& from) {
    CopyBytes(to.alarms.byte, from.alarms.byte);
    CopyWords(to.sensorStatus, from.sensorStatus);
    CopyWords(to.temperatureStatus, from.temperatureStatus);
    CopyWords(to.genericStatus, from.genericStatus);
    CopyWords(to.levelStatus, from.levelStatus);
    CopyWords(to.analogFlowStatus, from.analogFlowStatus);
    CopyWords(to.digitalFlowStatus, from.digitalFlowStatus);
    for (size_t i = 0; i < sizeof from.output / sizeof from.output[0]; ++i) {
        OutStatus& o = to.output[i];
        const OutStatus& f = from.output[i];
        o.status = LiveLoad(f.status);
        o.secsShown = LiveLoad(f.secsShown);
        o.onSecs = LiveLoad(f.onSecs);
        o.mode = LiveLoad(f.mode);
        o.on = LiveLoadByte(f.on);
        o.cycleActive = LiveLoadByte(f.cycleActive);
        CopyBytes(o.pad, f.pad);
    }
    CopyWords(to.out420Status, from.out420Status);
    CopyBytes(to.digitalInput, from.digitalInput);
    CopyBytes(to.statusByte, from.statusByte);
    to.commStatus = LiveLoad(from.commStatus);
    to.commText = from.commText;
    CopyBytes(to.reserved, from.reserved);
}
}  // namespace

unsigned LiveSnapshotGeneration() { return gGeneration.load(std::memory_order_acquire); }

void PublishLiveSnapshot() {
    // Alarm bytes are also written by other threads, under the controls lock.
    ControlsLock hold;
    CritLock l(Mutex());
    Snapshot().dd = DD;
    CopyStatus(Snapshot().sv, SV);
    gGeneration.fetch_add(1, std::memory_order_release);
}

namespace live_snapshot_detail {
void Enter() { Mutex().Enter(); }
void Leave() { Mutex().Leave(); }
const LiveSnapshot& Current() { return Snapshot(); }
}  // namespace live_snapshot_detail
