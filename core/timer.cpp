/*
 * Measures intervals in seconds on a clock built from the monotonic count, so setting the date
 * does not disturb them. Elapsed and Remaining work on a bare stamp taken from rtime. CTimer keeps
 * its own: Start takes the stamp, Stop freezes the time run, and Read combines state and countdown
 * into a value of at least 0 when counting down.
 */
#include "core/timer.h"

#include <cstdint>

#include "platform/plat.h"

std::atomic<int32_t> time_delta{0};

namespace {
// Added to the monotonic count: no stamp is 0 ("not set"), and a stamp set
// back by a restored period stays positive.
constexpr long kRunClockBase = 1000000;
}  // namespace

long rtime() { return static_cast<long>(plat::monotonic_ms() / 1000u) + kRunClockBase; }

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

void CTimer::InitForCountdown(long seconds) {
    if (seconds > INT32_MAX) seconds = INT32_MAX;
    // -1 selects counting up, so other negative lengths become an expired countdown.
    if (seconds < -1) seconds = 0;
    countdown = seconds;
}
void CTimer::Start() {
    start = rtime();
    state = Running;
}
void CTimer::Stop() {
    if (state != Running) return;
    elapsedAtStop = rtime() - start;
    state = Stopped;
}
void CTimer::Reset() { state = ResetState; }
void CTimer::Clear() { state = Cleared; }

long CTimer::Read() {
    bool down = countdown != -1;
    int64_t now = rtime();
    int64_t v = 0;
    switch (state) {
        case Stopped: v = down ? countdown - elapsedAtStop : elapsedAtStop; break;
        case Running: v = down ? countdown + start - now : now - start; break;
        case ResetState: v = down ? countdown : 0; break;
        default: v = 0; break;
    }
    if (down && v < 0) v = 0;
    if (v > INT32_MAX) v = INT32_MAX;
    return static_cast<long>(v);
}

void CTimer::Restart() {
    // A finished or cleared countdown reads 0 and stays so; Start is needed to run it again.
    if (countdown != -1 && Read() == 0) return;
    if (state == Stopped) {
        // Moving the start back skips the pause: stopped after 40 s, Read goes on from 40.
        start = rtime() - elapsedAtStop;
        state = Running;
    } else if (state != Running) {
        Start();
    }
}
