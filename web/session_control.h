// The web session table kept in gData.
#pragma once
#include <cstdint>

struct WebSession {
    uint32_t address = 0;
    int32_t level = 0;
    int32_t lastSeen = 0;
    int32_t id = -1;
};

struct SessionControl {
    static constexpr int kSessions = 16;
    WebSession session[kSessions];
};
