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
    static constexpr int32_t kDefaultMaxLLC = 100;
    WebSession session[kSessions];
    int32_t timeout = 0;   // seconds
    bool enabled = false;  // a time-out is set
    int32_t maxLLC = 0;    // failed logins before the lock-out

    // Reads [Hardware] SessionTimeout (minutes) and MaxLLC from the live store.
    void ReadACF();
};
