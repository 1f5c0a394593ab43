#include "control/sensor_links.h"

#include <atomic>

namespace {
std::atomic<bool> g_locked[4];
bool ChannelOk(int c) { return c >= 0 && c < 4; }
}  // namespace

void SensorCalInterlock(int channel, bool set) {
    if (!ChannelOk(channel)) return;
    g_locked[channel].store(set);
}
void SensorCalNotify(int, bool) {}
bool SensorControlHold() { return false; }
bool SensorCalInterlocked(int channel) { return ChannelOk(channel) && g_locked[channel].load(); }
