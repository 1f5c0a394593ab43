// The master's HTTP gateway: each browser connection on port 9002 is piped
// byte for byte to the web server of the slave that its request names.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/connection_limit.h"
#include "core/critsec.h"
#include "net/service.h"

class Addm;
class Nlt;
class Snc;

class Httpg : public Service {
public:
    struct HttpgConnect {
        uint32_t browser;  // network order
        int descriptor;
        Httpg* gateway;
        ConnectionSlot place;
    };

    Httpg();
    void Init() override;
    int Message(int kind, int command, int argument) override;

    void QmStart();
    void QmStop() { ShutHttpgDown(true); }
    void ShutHttpgDown(bool request);
    static bool StartThread(void (*fn)(void*), void* arg);
    Nlt* QmnObject() const;
    int NqmnObject() const { return 0; }
    // The slave index of a request ("xqm_dev_<index>_<number>h"); outputs
    // stay as they are when the text holds no index.
    void GetRequest(const char* text, int& index, int& number, short& found);
    bool Running() const { return running != 0; }

    // Whether a browser (network order) may use the gateway: it must hold a
    // live session on this unit's own web server.
    static bool (*admit)(uint32_t browser);

    Snc* configuration;
    Addm* discovery = nullptr;
    std::atomic<uint8_t> running{0};
    // Ports and waits; tests use their own ports and shorter waits.
    int listen_port = 9002;
    int slave_port = 80;
    int accept_wait_ms = 10000;
    int idle_wait_ms = 300000;
    int browser_write_wait_ms = 60000;
    std::atomic<int> bound_port{0};
    // Pipe threads that have not ended yet.
    std::atomic<int> pipes{0};
    // The pipes served at once, in all and per browser.
    ConnectionLimit connections{32, 8};

private:
    CritSec lock_;
};

// A live web session of this address at a web level 1 to 3.
bool GatewayBrowserHasSession(uint32_t browser);

void QmGatewayListener(void* httpg);
void QmGatewayPipeBuilder(void* connect);
