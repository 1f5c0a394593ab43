// The host's simulated clock, shared through a small mapped file so that the
// stand-in for `date` (a separate process) can set it. Calendar time and the
// sleeping clock run at one rate; a jump moves only the calendar. At rate 1
// the calendar keeps the host's calendar time.
#pragma once
#include <cstdint>
#include <ctime>

namespace plat::sim {

int64_t clock_mono_ns();      // sleeping clock, never jumps
int64_t clock_calendar_ns();  // calendar clock
double clock_rate();          // simulated seconds per real second; 0 = stopped

// Test and tool controls.
void clock_start_at(time_t calendar, double rate);  // calendar now and rate
void clock_set_rate(double rate);                   // 0 stops it (manual steps)
void clock_set_calendar(time_t calendar);           // as `date` does
void clock_jump(int64_t seconds);                   // calendar only
void clock_step_ms(uint64_t ms);                    // both clocks
void clock_reopen();                                // after the folder changed
// The host clocks the simulated one runs on (tests; null restores the system's).
void clock_use_host_clocks(int64_t (*monotonic_ns)(), int64_t (*calendar_ns)());

// Sleep on the simulated clock.
void clock_sleep_us(uint64_t us);

}  // namespace plat::sim
