#include "core/timer.h"

#include "platform/plat.h"

std::atomic<int32_t> time_delta{0};

long rtime() {
    long t = static_cast<long>(plat::time()) - time_delta;
    return t < 0 ? 0 : t;
}

long Elapsed(long& stamp) {
    if (stamp == 0) return 0;
    long now = rtime();
    return stamp < now ? now - stamp : 0;
}

long Remaining(long& stamp, long length) {
    if (length == 0) return 0;
    long left = length - Elapsed(stamp);
    return left > 0 ? left : 0;
}

CTimer::CTimer() : start(0), elapsedAtStop(0), countdown(-1), state(ResetState) {}
CTimer::~CTimer() = default;

void CTimer::InitForCountdown(long seconds) { countdown = static_cast<int32_t>(seconds); }
void CTimer::Start() {
    start = static_cast<int32_t>(rtime());
    state = Running;
}
void CTimer::Stop() {
    if (state != Running) return;
    elapsedAtStop = static_cast<int32_t>(rtime() - start);
    state = Stopped;
}
void CTimer::Reset() { state = ResetState; }
void CTimer::Clear() { state = Cleared; }

long CTimer::Read() {
    bool down = countdown != -1;
    long v = 0;
    switch (state) {
        case Stopped: v = down ? countdown - elapsedAtStop : elapsedAtStop; break;
        case Running: v = down ? countdown + start - rtime() : rtime() - start; break;
        case ResetState: v = down ? countdown : 0; break;
        default: v = 0; break;
    }
    return down && v < 0 ? 0 : v;
}

void CTimer::Restart() {
    if (countdown != -1 && Read() == 0) return;
    if (state == Stopped) {
        start = static_cast<int32_t>(rtime() - elapsedAtStop);
        state = Running;
    } else if (state != Running) {
        Start();
    }
}
