// Live records shared by every component and read by plug-ins by layout.
#pragma once
#include <cstdint>

#include "core/system_alarms.h"

struct DynamicData {
    uint8_t raw[1536];
};

struct StatusData {
    SystemAlarms alarms;
    uint8_t rest[824 - 284];
};

static_assert(sizeof(DynamicData) == 1536, "DD layout");
static_assert(sizeof(StatusData) == 824, "SV layout");

extern DynamicData DD;
extern StatusData SV;
