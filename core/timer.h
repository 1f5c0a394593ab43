// Run-time clock and timers. rtime() counts whole seconds on the monotonic
// clock, so countdowns, lockouts and elapsed times keep their length however
// the date and time are set (by the operator, `date` or a time server);
// calendar events follow the calendar (time()). time_delta, the total of the
// program's own clock changes, tells the logs that the calendar moved.
#pragma once
#include <atomic>
#include <cstdint>

// Written only while the clock is being set; read by every timer.
extern std::atomic<int32_t> time_delta;

long rtime();
long Elapsed(long& stamp);
long Remaining(long& stamp, long length);

class CTimer {
public:
    enum State : int32_t { Stopped = 0, Running = 1, ResetState = 2, Cleared = 3 };

    CTimer();
    virtual ~CTimer();

    void InitForCountdown(long seconds);
    void Start();
    void Stop();
    void Reset();
    void Clear();
    long Read();
    void Restart();

    // 64 bits: a countdown as long as its readers accept plus its start
    // stays exact.
    int64_t start;
    int64_t elapsedAtStop;
    int64_t countdown;  // -1 for a count-up timer
    int32_t state;
};
