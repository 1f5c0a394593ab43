#include "net/ppp_manager.h"

#include "core/live_data.h"
#include "core/system_alarms.h"
#include "core/thread.h"
#include "core/trace.h"

CPPPManager PPPManager;

CPPPManager::CPPPManager() = default;
CPPPManager::~CPPPManager() = default;

void CPPPManager::Init() {
    Trace(3, "Initializing PPPManager");
    callback = nullptr;
}

bool CPPPManager::DetectModem() { return false; }

void CPPPManager::ModemInit() { SV.alarms.byte[kAlarmModem] = DetectModem() ? 0 : 1; }

void CPPPManager::ModemDialServer() {
    for (;;) Sleep(3600000UL);
}
