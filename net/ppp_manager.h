// The modem and dial-up owner. Until the modem side is built the modem is
// never found, so the unit runs on Ethernet alone.
#pragma once
#include "core/critsec.h"

class CPPPManager {
public:
    CPPPManager();
    ~CPPPManager();

    void Init();
    bool DetectModem();
    void ModemInit();
    [[noreturn]] void ModemDialServer();

private:
    CritSec lock;
    void (*callback)(int) = nullptr;
};

extern CPPPManager PPPManager;
