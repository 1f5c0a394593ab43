// What the sensors ask of the control side: the calibration lock on the
// outputs that use a channel, the calibration notice to their controls and
// the start-up hold.
#pragma once

// Sets or clears the channel's calibration interlock (relays and 4-20 mA
// outputs fed by the channel).
void SensorCalInterlock(int channel, bool set);
// Tells the controls fed by the channel that a calibration starts or ended.
void SensorCalNotify(int channel, bool ended);
// True while start-up holds every control (nothing is measured).
bool SensorControlHold();

// Whether the channel's calibration interlock is set now (for the panel's
// and the web's calibration status).
bool SensorCalInterlocked(int channel);
