// Run-time clock and timers. rtime() is the system time less time_delta, the
// total of the program's own clock changes, so schedules and countdowns keep
// their length when the operator sets the date and time.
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

    int32_t start;
    int32_t elapsedAtStop;
    int32_t countdown;  // -1 for a count-up timer
    int32_t state;
};
