// The modem and dial-up owner. Its dial server runs on the main thread once
// start-up is done: it initialises the modem, counts rings, and dials out to
// the provider or answers the call. Other threads ask for a link through the
// request bytes, which it polls.
#pragma once
#include <atomic>

#include "net/comm_port.h"
#include "net/modem_log.h"

// Modem status words of the live status record (texts in the web and panel).
enum ModemStatus : int {
    kMsOffLine = 0,
    kMsConnectingToIsp = 3,
    kMsNoDialTone = 7,
    kMsBusy = 11,
    kMsNoCarrier = 13,
    kMsCheckingForUpgrade = 14,
    kMsCallingHome = 15,
    kMsReconnecting = 16,
    kMsConnected = 17,
    kMsDisconnecting = 18,
    kMsRing = 19,
    kMsShoulderTap = 20,
    kMsDirectModem = 21,
    kMsManualDialup = 22,
    kMsManualLogoff = 23,
    kMsReInitializing = 28,
    kMsLoginScriptError = 33,
    kMsPhoneMismatch = 37,
    kMsAuthenticationFailure = 39,
};

// Results of a dial-out as the last error and the modem log keep them.
enum DialCode : int {
    kDialLinkUp = -49,
    kDialModemError = -51,
    kDialNoDialTone = -52,
    kDialBusy = -53,
    kDialOtherScript = -57,
    kDialNoCarrier = -58,
    kDialCallHomeAck = -60,
    kDialCallHomeFailed = -61,
    kDialLinkEstablished = -62,
    kDialCannotStart = -64,
    kDialPhoneRefused = -67,
    kDialAuthentication = -85,
};

// Ring listener results.
enum RingResult : int { kRingPortTrouble = 0, kRingStopped = 1, kRingHungUp = 2, kRingAnswer = 3 };

class CPPPManager {
public:
    CPPPManager();
    ~CPPPManager();

    // Requests, from any thread.
    void StartPPP();
    void StopPPP();
    void IncUsers();
    void DecUsers();
    void SetCallBack(void (*function)());
    int CallCallBackFunctions();
    // Marks the link down and runs the link-down call-back when it was up.
    void LinkEnded();
    void PPPManagerCleanup();

    int Init();
    bool DetectModem();
    bool ModemReadyForUse();
    bool ModemInit();
    void CloseModemPort();
    int OpenModemPort();
    [[noreturn]] void ModemDialServer();
    void WirelessAntenaSetup();

    // The dial server in steps: its start (settings, ping listener, pid file,
    // link-down watch) and one round (reset, initialise, ring wait, then a
    // dial-out, a direct answer or nothing).
    void DialServerStart();
    void DialServerRound();

    int WaitForRing();
    void DirectModem();

    // The PPP link (ppp_dialout.cpp).
    void DialOutToISP();
    bool PPPd(const char* peer);
    int GetPPPErrorStatus(int exit_status);
    void PPPIdleTimeOut();
    void SetAsDefaultGateway(int mode);
    void ConnectionUpNotification();
    void ConnectionDownNotification();

    int StartPingServer();

    CommPort port;
    std::atomic<int> lastError{kDialLinkUp};
    std::atomic<int> users{-1};
    std::atomic<unsigned char> hold{0};
    std::atomic<unsigned char> startRequest{0};
    std::atomic<unsigned char> stopRequest{0};
    std::atomic<unsigned char> ringWait{0};
    std::atomic<unsigned char> manualDial{0};
    std::atomic<unsigned char> linkUp{0};
    std::atomic<void (*)()> callback{nullptr};
    std::atomic<unsigned char> callHomeDone{0};
    std::atomic<int> appPid{0};
    std::atomic<int> pppdPid{0};
    std::atomic<int> connectionMode{3};
    std::atomic<int> modemType{0};
    char reply[256] = {};
    std::atomic<int> modemState{0};

private:
    bool CheckModemAtBaud(int rate);
    void IdentifyModem(int rate);
    bool WaitForOK(int seconds);
    void LogEvent(int code);  // the next event of this round, with the code
    void EndLink();           // stops pppd and announces the link's end
    void SetMode(int mode);   // the connection mode, here and in the log
};

// The modem port's speed, the rings before a call is answered, the country
// code sent to a Radicom modem.
extern int BaudRate;
extern int MinRingsForDtap;
extern char telco_code[3];
extern CPPPManager PPPManager;

// The idle watch: seconds allowed and left, and the last use of the link
// (set by the web's connection threads).
extern std::atomic<int> giModemConnectionTimeOut;
extern std::atomic<int> giTimeLeft;
extern std::atomic<long> gtModemLastAcessTime;

// The modem status word of the live status record: written by the dial
// server and the call-home threads, read by the web and the panel.
void SetModemStatus(int status);
int ModemStatusWord();

// The manual dial-out and log-off of the panel and the web. ManualDialUp
// asks the dial server for a manual dial-out; false when the link is
// already up.
bool ManualDialUp();
void ManualLogOff();

// The process id in /var/run/ppp0.pid, 0 when the file is missing or holds
// no process id.
int read_ppppid();
// Sends the signal only when the process is a pppd; false otherwise.
bool SignalPppd(int pid, int sig);
