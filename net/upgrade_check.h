// The upgrade check: asks the upgrade server which units of the sub-network
// have newer software and marks them in the network list.
#pragma once
#include <atomic>

#include "net/object.h"

class Nlt;

class Ucc : private Object {
public:
    static const char sUcrHeader[];
    static constexpr int kRoom = 1025;

    Ucc() = default;
    virtual ~Ucc() = default;
    void Init() {}
    // True once a socket could be made, whether or not the server answered.
    bool CheckForUpgrades(const char* server, Nlt* list, int& count);
    int BuildRequest(Nlt* list, int& count);
    void ParseResponse(char* text, Nlt* list);
    void SetUpgrade(char* text, Nlt* list);

private:
    char buffer_[kRoom] = {};
};

// The check's server port and reply wait (tests move and shorten them).
extern std::atomic<int> upgrade_check_port;
extern std::atomic<int> upgrade_check_wait_ms;
