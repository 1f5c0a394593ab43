// The records every component shares, built before main.
#include "core/globals.h"

#include "core/live_data.h"

DynamicData DD;
StatusData SV;
GlobalFlag gFlags;
GlobalData gData;

GlobalData::GlobalData() {}
