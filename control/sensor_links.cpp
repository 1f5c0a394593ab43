#include "control/sensor_links.h"

void SensorCalInterlock(int, bool) {}
void SensorCalNotify(int, bool) {}
bool SensorControlHold() { return false; }
