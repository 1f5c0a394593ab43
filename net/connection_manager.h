// The one way the forwarding service gets a path for a message: nothing but
// the route for e-mail over Ethernet, a PPP link of the dial server (started
// or joined, with a count of its users) for e-mail over the modem, and the
// modem itself, taken from the ring listener, for pages.
#pragma once
#include <atomic>

class CPPPManager;

class InternetConnectionManager {
public:
    InternetConnectionManager();

    bool BringUpConnection(int interface);
    void BringDownConnection(int interface);
    void SetDefaultGateway(int interface);
    void SetCallBack(void (*function)());
    // This unit's own address on the interface (network order); 0 when not
    // known (the modem's link).
    unsigned long GetLocalIP(int interface);
    void BringEthernetUp() {}
    void BringEthernetDown() {}

    bool ModemInUse() const;
    bool WaitForCommPort();
    bool ModemSetupForPaging();
    bool ModemCleanupForPaging();
    bool ModemDial(char* number);
    int ModemResponse(char* buffer, int size);
    int ModemHangup();

    static std::atomic<int> connection_semaphore;
    // The longest wait for the ring listener to hand the modem over, seconds
    // of the program's clock.
    static int port_wait_seconds;

private:
    std::atomic<unsigned char> joined_{0};
    std::atomic<unsigned char> connected_{0};
    std::atomic<int> interface_{'E'};
    CPPPManager* ppp_;
};

extern InternetConnectionManager ic_mgr;
