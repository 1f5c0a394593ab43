/*
 * Carries the calibration lock, the calibration notice and the start-up hold between the sensors
 * and the outputs. Channels outside 0 to 3 are ignored or read as unlocked, and g_locked keeps
 * each lock so that status queries need not ask Interlocks.
 */
#include "control/sensor_links.h"

#include <atomic>

#include "control/ctl_output.h"
#include "control/interlocks.h"
#include "control/output_mgr.h"

namespace {
std::atomic<bool> g_locked[4];
bool ChannelOk(int c) { return c >= 0 && c < 4; }
}  // namespace

void SensorCalInterlock(int channel, bool set) {
    if (!ChannelOk(channel)) return;
    g_locked[channel].store(set);
    if (set)
        Interlocks.SetCalInterlock(channel);
    else
        Interlocks.ClearCalInterlock(channel);
}

void SensorCalNotify(int channel, bool ended) {
    if (ChannelOk(channel)) output_mgr.Calibrate(channel, ended);
}

bool SensorControlHold() { return ctl_hold.load() != 0; }

bool SensorCalInterlocked(int channel) { return ChannelOk(channel) && g_locked[channel].load(); }
