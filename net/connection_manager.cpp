/*
 * Shares one PPP object between two uses of the modem: a counted link for messages and the bare
 * serial port for pages. BringUpConnection and BringDownConnection form a pair around the link,
 * and a static count tells when the last user has left. A page runs through ModemSetupForPaging,
 * ModemDial, ModemResponse, ModemHangup and ModemCleanupForPaging, with the hold flag keeping the
 * port from the ring listener in between. Other interfaces than 'M' need no set-up here.
 */
#include "net/connection_manager.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "control/acf_read.h"
#include "core/sysutil.h"
#include "core/thread.h"
#include "core/trace.h"
#include "net/ppp_manager.h"
#include "net/snc.h"
#include "platform/plat.h"

InternetConnectionManager ic_mgr;
std::atomic<int> InternetConnectionManager::connection_semaphore{-1};
int InternetConnectionManager::port_wait_seconds = 130;

namespace {
// Polls on the program's clock until ready() or the seconds have passed.
template <class F>
bool WaitFor(F ready, long seconds, unsigned long step_ms) {
    // The condition is tested before the clock, so one that already holds succeeds even when
    // seconds is zero or negative.
    time_t end = plat::time() + seconds;
    while (!ready()) {
        if (plat::time() >= end) return false;
        Sleep(step_ms);
    }
    return true;
}
}  // namespace

InternetConnectionManager::InternetConnectionManager() : ppp_(&PPPManager) {}

bool InternetConnectionManager::BringUpConnection(int interface) {
    interface_ = interface;
    if (interface != 'M') return true;
    joined_ = 0;
    if (!ppp_->linkUp.load()) {
        if (!ppp_->ModemReadyForUse()) return false;
        ppp_->StartPPP();
        time_t asked = plat::time();
        for (;;) {
            Sleep(2000);
            if (ppp_->linkUp.load()) break;
            if (ppp_->lastError.load() != kDialLinkUp) return false;
            if (plat::time() - asked > 300) Exit(24);
            printf("icm-bus.\n");
        }
    } else {
        joined_ = 1;
    }
    // The count starts at -1, so the first user makes it 0. Failed calls return earlier and are
    // not counted, so only a successful one may be paired with BringDownConnection.
    ++connection_semaphore;
    ppp_->IncUsers();
    connected_ = 1;
    return true;
}

void InternetConnectionManager::BringDownConnection(int interface) {
    interface_ = interface;
    if (interface != 'M') return;
    ppp_->DecUsers();
    // With two users the count goes from 1 to 0 and the link stays; the next call reaches -1 and
    // goes on.
    if (--connection_semaphore >= 0) return;
    if (joined_.exchange(0)) {
        // The link is whoever started it; its idle time-out ends it.
    } else {
        ppp_->StopPPP();
        Trace(3, "Stop Connection.");
        Sleep(2000);
    }
    connected_ = 0;
}

void InternetConnectionManager::SetDefaultGateway(int interface) {
    ppp_->SetAsDefaultGateway(interface == 'E' ? 0 : 1);
}

void InternetConnectionManager::SetCallBack(void (*function)()) { ppp_->SetCallBack(function); }

bool InternetConnectionManager::ModemInUse() const { return ppp_->linkUp.load() != 0; }

// Each wait is bounded: without a running dial server nobody would ever
// hand the modem over, and the dispatcher would wait for ever.
bool InternetConnectionManager::WaitForCommPort() {
    long budget = port_wait_seconds;
    time_t start = plat::time();
    // One budget covers all three waits: if the link takes 100 of 130 seconds to drop, 30 are left
    // for the ring listener.
    auto left = [&] { return budget - static_cast<long>(plat::time() - start); };
    if (!WaitFor([&] { return !ppp_->linkUp.load(); }, left(), 1000)) return false;
    if (!WaitFor([&] { return ppp_->ringWait.load() != 0; }, left(), 500)) {
        Trace(1, "Modem not handed over: the ring listener is not running");
        return false;
    }
    // The listener answers hold by clearing ringWait. After a success hold stays 1 until
    // ModemCleanupForPaging clears it; a time-out takes it back here.
    ppp_->hold = 1;
    if (!WaitFor([&] { return ppp_->ringWait.load() == 0; }, left(), 500)) {
        ppp_->hold = 0;
        Trace(1, "Modem not handed over: the ring listener did not stop");
        return false;
    }
    printf("Modem ready.\n");
    return true;
}

bool InternetConnectionManager::ModemSetupForPaging() {
    if (AcfText(String("Hardware"), String("Modem_present")) != String("yes")) {
        Trace(1, "No modem: no page can be sent");
        return false;
    }
    Sleep(5000);
    if (!WaitForCommPort()) return false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (ppp_->ModemInit()) return true;
        ppp_->CloseModemPort();
    }
    return false;
}

bool InternetConnectionManager::ModemCleanupForPaging() {
    Sleep(1000);
    ppp_->CloseModemPort();
    ppp_->hold = 0;
    return true;
}

bool InternetConnectionManager::ModemDial(char* number) {
    if (!number) return false;
    char line[160];
    int n = snprintf(line, sizeof line, "ATDT%s\r", number);
    // The buffer fits a number of at most 154 characters. A longer one is refused, as the cut line
    // would lose its carriage return.
    if (n < 0 || n >= static_cast<int>(sizeof line)) return false;
    return ppp_->port.WriteStr(line, n);
}

int InternetConnectionManager::ModemResponse(char* buffer, int size) {
    if (!buffer || size < 1) return 0;
    // ReadStr does not terminate what it reads, so the zeros end any reply shorter than size.
    memset(buffer, 0, static_cast<size_t>(size));
    return ppp_->port.ReadStr(buffer, size, 5, 0);
}

int InternetConnectionManager::ModemHangup() {
    ppp_->port.ClearBuff();
    // A modem takes +++ as its escape to command mode only with silence before and after it, so
    // both pauses must stay.
    Sleep(1000);
    for (int i = 0; i < 3; ++i) ppp_->port.WriteChar('+');
    Sleep(1000);
    ppp_->port.WriteStr("ATH0\r", 5);
    return ppp_->port.ClearBuff();
}

unsigned long InternetConnectionManager::GetLocalIP(int interface) {
    if (interface == 'M') return 0;
    unsigned long own = 0;
    snc.Addr(&own);
    return own == INADDR_NONE ? 0 : own;
}
