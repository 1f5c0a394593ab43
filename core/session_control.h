// The web session table kept in gData, and the failed-login delay of each
// client address.
#pragma once
#include <netinet/in.h>
#include <pthread.h>

#include <cstdint>

#include "core/String.h"

// Web access levels: 1 is the highest, 0 none (a failed login).
enum AccessLevel : int { kLevelNone = 0, kLevelOne = 1, kLevelTwo = 2, kLevelThree = 3 };

struct SessionSlot {
    static constexpr int kIdLength = 50;
    char id[64] = {};
    in_addr address{};
    int32_t lastAccess = 0;
    int32_t timeout = -1;  // -1: free
    int32_t level = 0;     // 0: free
    bool Free() const { return timeout == -1 || level == 0; }
};

// The failures of one client address: each failure past the first few
// doubles the wait before the next attempt; an address that stays quiet for
// a while is forgotten.
struct LoginFailures {
    uint32_t address = 0;
    int32_t count = 0;
    int32_t last = 0;   // run-time clock of the last failure
    int32_t until = 0;  // no login before this
};

// Why a login is refused before its code is checked.
enum class LoginHold {
    none,
    thisAddress,   // this address failed: its own wait, or the spent budget
    manyAddresses, // the budget is spent and too many addresses failed to tell
};

// An address that failed a login within the budget's window.
struct RecentFailure {
    uint32_t address = 0;
    int32_t last = 0;  // run-time clock of its last failure
    bool used = false;
};

class SessionControl {
public:
    static constexpr int kSessions = 9;
    static constexpr int32_t kDefaultMaxLLC = 100;
    static constexpr int kTrackedAddresses = 32;
    static constexpr int kFreeFailures = 3;       // before any wait
    static constexpr int32_t kLongestWait = 900;  // seconds
    static constexpr int32_t kForgetAfter = 3600; // seconds without a failure
    // Failed logins of all addresses together in one window; past it every
    // address that failed in the window waits for the window's end, however
    // many addresses guess. An address new to the window is still checked,
    // unless the window's table of failing addresses is full.
    static constexpr int kFailureBudget = 30;
    static constexpr int32_t kBudgetSeconds = 60;
    static constexpr int kBudgetAddresses = 256;

    SessionControl();
    SessionControl(const SessionControl& other);
    SessionControl& operator=(const SessionControl& other);

    // 0 valid (the slot's last access becomes now), 1 not found, 3 timed out
    // (the slot is freed). The error text of this answer goes into
    // errorText when given.
    int valid(const char* id, const in_addr* address, int* slot, String* errorText = nullptr);
    // A slot 0..8 with a fresh random id, or -1.
    int create_session(in_addr address, AccessLevel level);
    int existing_session(in_addr address, AccessLevel level, char* id);
    SessionSlot* set_session_id(int slot, const char* id);
    char get_access_level(int slot);
    // Frees the slot the id names for this address; true when one was live.
    bool end_session(const char* id, const in_addr* address);
    // The level (1..3) of the live session the id names for this address, 0
    // when none; the session is neither refreshed nor freed.
    int live_level(const char* id, const in_addr* address);
    // Whether the address holds a live session of a web level.
    bool has_live_session(uint32_t address);
    void error(int slot, int code);
    void ReadACF();

    // Login failures, per client address.
    LoginHold LoginHeldBack(uint32_t address);
    bool LoginDelayed(uint32_t address);
    bool FailedLoginCountExceeded(uint32_t address);
    void TrackFailedLoginCount(uint32_t address, bool succeeded);

    // 50 characters of letters and digits from the system's random source;
    // false when it could not be read.
    static bool NewId(char* out);

    SessionSlot slots[kSessions];
    String errorText;
    int32_t timeout = 0;   // seconds
    bool enabled = false;  // a time-out is set
    int32_t maxLLC = 0;    // failed logins before the lock-out
    LoginFailures failures[kTrackedAddresses];
    int32_t budgetStart = 0;  // run-time clock when the window began
    int32_t budgetFailures = 0;
    RecentFailure recent[kBudgetAddresses];

private:
    String timedOutText(const SessionSlot& s, long now) const;
    LoginFailures* failuresOf(uint32_t address, bool add, long now);
    bool budgetSpent(long now);
    // The address's entry of this window; a free one when add (null when the
    // table is full).
    RecentFailure* recentOf(uint32_t address, bool add, long now);
    pthread_mutex_t cs = PTHREAD_MUTEX_INITIALIZER;
};
