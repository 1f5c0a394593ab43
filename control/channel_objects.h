// The sensor and temperature objects of a channel as other threads use them:
// f runs with the object (null when the channel has none, or the channel
// number names none) while the scan cannot replace it.
#pragma once
#include "control/input_manager.h"
#include "control/sensor.h"
#include "control/temp.h"

template <class F>
auto WithSensor(int channel, F f) -> decltype(f(static_cast<CSensor*>(nullptr))) {
    CritLock lock(InputManager.objects);
    return f(channel >= 0 && channel < kSensorChannels ? Sensor[channel] : nullptr);
}

template <class F>
auto WithTemp(int channel, F f) -> decltype(f(static_cast<CTemp*>(nullptr))) {
    CritLock lock(InputManager.objects);
    return f(channel >= 0 && channel < kSensorChannels ? Temp[channel] : nullptr);
}
