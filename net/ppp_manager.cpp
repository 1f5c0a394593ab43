/*
 * Runs a dial-up modem in endless rounds: bring it to a known state, listen for rings, then dial
 * out, answer or do nothing. Other threads steer it through flags such as startRequest and
 * stopRequest, which WaitForRing polls while the line is quiet; PPPIdleTimeOut polls stopRequest
 * while a link is up. Within a round the serial port stays open from ModemInit to the end of
 * WaitForRing, which closes it so that pppd can have the device. DialServerStart has to run before
 * the first round, since it settles the telco code that ModemInit sends and the pid that EndLink
 * signals.
 */
#include "control/live_word.h"
#include "net/ppp_manager.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "control/acf_read.h"
#include "control/controls_lock.h"
#include "core/acf_archive.h"
#include "core/globals.h"
#include "core/hw/cci_b.h"
#include "core/live_data.h"
#include "core/netutil.h"
#include "core/netutil_text.h"
#include "core/system_alarms.h"
#include "core/thread.h"
#include "core/timer.h"
#include "core/trace.h"
#include "net/call_home.h"
#include "net/link_signal.h"

CPPPManager PPPManager;
int BaudRate = 38400;
int MinRingsForDtap = 7;
char telco_code[3] = "B5";

namespace {
const char kModemDevice[] = "/dev/modem";
const char kPidFile[] = "ulox.pid";

void SetStatus(int status) { SetModemStatus(status); }

String CommSetting(const char* key) { return AcfText(kCommSection, String(key)); }

// A count setting of digits only; def when empty, signed or not a number.
long CountSetting(const char* key, long def) {
    String v = CommSetting(key);
    const char* s = v.c_str();
    if (!*s) return def;
    for (const char* p = s; *p; ++p)
        if (!isdigit(static_cast<unsigned char>(*p))) {
            Trace(1, "[Communications] %s is not a number: %ld used", key, def);
            return def;
        }
    // Only digits get here, but a very long number comes back as LONG_MAX, so callers have to
    // check the range.
    return strtol(s, nullptr, 10);
}

void PingThread(void*) { ListenForPing(); }
}  // namespace

// A relaxed atomic store keeps the shared word whole but orders nothing else, so no other data may
// be taken as ready because of a status.
void SetModemStatus(int status) { __atomic_store_n(&SV.commStatus, status, __ATOMIC_RELAXED); }
int ModemStatusWord() { return __atomic_load_n(&SV.commStatus, __ATOMIC_RELAXED); }

bool ManualDialUp() {
    if (PPPManager.linkUp.load()) return false;
    SetModemStatus(kMsManualDialup);
    // The flag goes first, so the modem thread never sees the request
    // without it and takes the dial-out as a manual one.
    PPPManager.manualDial = 1;
    PPPManager.StartPPP();
    return true;
}

void ManualLogOff() {
    SetModemStatus(kMsManualLogoff);
    PPPManager.StopPPP();
}

CPPPManager::CPPPManager() = default;

CPPPManager::~CPPPManager() {
    if (port.IsOpen()) port.Close();
}

void CPPPManager::StartPPP() {
    lastError = kDialLinkUp;
    startRequest = 1;
    stopRequest = 0;
    Trace(3, "Start PPP Called.");
}

void CPPPManager::StopPPP() {
    startRequest = 0;
    stopRequest = 1;
    Trace(3, "Stop PPP Called.");
}

void CPPPManager::IncUsers() { Trace(3, "User Count is %d", ++users); }

void CPPPManager::DecUsers() {
    // Counts down to -1, which means no user, and stops there, so a surplus call does nothing. A
    // failed exchange reloads u, which is why the loop body is empty.
    int u = users.load();
    while (u >= 0 && !users.compare_exchange_weak(u, u - 1)) {
    }
    Trace(3, "User Count is %d", users.load());
}

void CPPPManager::SetCallBack(void (*function)()) {
    void (*none)() = nullptr;
    // Takes effect only while no call-back is registered; a second one is dropped without notice
    // until the first has run or Init clears it.
    callback.compare_exchange_strong(none, function);
}

int CPPPManager::CallCallBackFunctions() {
    // Taken out before it is run, so it runs once per registration and may register itself again
    // from inside.
    void (*f)() = callback.exchange(nullptr);
    if (!f) return 1;
    Trace(3, "Calling PPP Call back function");
    f();
    return 0;
}

// Whoever sends over the link learns that it is gone.
void CPPPManager::LinkEnded() {
    // The exchange lets only the caller that turns linkUp from 1 to 0 run the call-back, however
    // many threads report the end.
    if (linkUp.exchange(0)) CallCallBackFunctions();
}

void CPPPManager::PPPManagerCleanup() {
    stopRequest = 1;
    startRequest = 0;
    Trace(3, "Stop PPP Called.");
    stopRequest = 0;
    manualDial = 0;
    startRequest = 0;
}

int CPPPManager::Init() {
    Trace(3, "Initializing PPPManager");
    callback = nullptr;
    return 0;
}

void CPPPManager::SetMode(int mode) {
    connectionMode = mode;
    modem_log.mode = mode;
}

void CPPPManager::LogEvent(int code) { modem_log.Log(++modem_log.events, code); }

bool CPPPManager::WaitForOK(int seconds) {
    printf("waiting for modem to respond for 10 secs..\n");
    int kept = 0;
    bool ok = false;
    char prev = 0;
    for (;;) {
        char c;
        if (port.ReadStr(&c, 1, seconds, 0) != 1) break;
        putchar(c);
        // At most 254 characters are kept, which leaves room for the terminator. Later ones still
        // count for the OK, since that test uses only prev and c.
        if (kept < 254) reply[kept++] = c;
        if (prev == 'O' && toupper(static_cast<unsigned char>(c)) == 'K') {
            ok = true;
            putchar('\n');
            break;
        }
        prev = c;
    }
    reply[kept] = '\0';
    fflush(stdout);
    return ok;
}

void CPPPManager::IdentifyModem(int) {
    port.WriteStr("ati0\r", 5);
    Sleep(1000);
    // The answer to ati0 stays in reply, where the marks are searched. With no match modemType
    // keeps its value; 'A' is the one ModemInit treats differently.
    WaitForOK(2);
    struct Kind {
        const char* mark;
        int type;
        const char* name;
    } kinds[] = {{"33600", 'A', "Radicom Socket Modem."},
                 {"800 1900", 'C', "Multi-Tech CDMA Modem."},
                 {"G850  1900", 'B', "Multi-Tech GSM/GPRS Modem."},
                 {"Zoom", 'B', "External Zoom Modem."}};
    for (const Kind& k : kinds) {
        if (strstr(reply, k.mark)) {
            modemType = k.type;
            Trace(3, "%s", k.name);
            return;
        }
    }
}

bool CPPPManager::CheckModemAtBaud(int rate) {
    CI.Watchdog();
    printf("Checking for modem at baud rate %d\n", rate);
    // A port that cannot be opened has no modem to reset or probe.
    bool answered = false;
    if (port.Open(kModemDevice, rate)) {
        reset_modem_line();
        printf("Taking modem offline with ('+++')..\n");
        // Modems take +++ as an escape only with silence around it, so the pauses before and after
        // it are needed, and no carriage return may follow it directly.
        Sleep(3000);
        port.WriteStr("+++", 3);
        Sleep(2000);
        port.WriteStr("at\r", 3);
        Sleep(1000);
        answered = WaitForOK(2);
        if (answered) IdentifyModem(rate);
        port.ClearBuff();
    }
    if (port.IsOpen()) port.Close();
    CI.Watchdog();
    return answered;
}

bool CPPPManager::DetectModem() {
    BaudRate = 38400;
    for (int i = 0; i < 2; ++i)
        if (CheckModemAtBaud(BaudRate)) return true;
    return false;
}

bool CPPPManager::ModemReadyForUse() {
    // 60 sleeps of 2 seconds, 120 in all, before it gives up. State 3 is set by WaitForRing once
    // it listens.
    for (int waited = 0; modemState.load() != 3; waited += 2) {
        if (waited >= 120) return false;
        Sleep(2000);
    }
    Sleep(2000);
    return true;
}

bool CPPPManager::ModemInit() {
    modemState = 0;
    SetStatus(kMsReInitializing);
    bool ok = false;
    if (port.Open(kModemDevice, BaudRate)) {
        Trace(3, "Taking modem offline with ('+++')..");
        Sleep(3000);
        port.WriteStr("+++", 3);
        Sleep(3000);
        char init[40];
        // Type 'A' with code B5 gets "ath&fm1&c1S0=13+gci=B5" and a carriage return, 23
        // characters, well inside the buffer; other types get the part before +gci.
        snprintf(init, sizeof init, "ath&fm1&c1S0=13%s%s\r", modemType.load() == 'A' ? "+gci=" : "",
                 modemType.load() == 'A' ? telco_code : "");
        port.WriteStr(init, static_cast<int>(strlen(init)));
        ok = WaitForOK(2);
        if (!ok) {
            Trace(3, "Timeout waiting for modem to respond\nTrying again.");
            Sleep(1000);
        }
    }
    port.ClearBuff();
    {
        ControlsLock hold;  // the scan reads the alarm bytes under it
        LiveStoreByte(SV.alarms.byte[kAlarmModem], ok ? 0 : 1);
    }
    // After success the port stays open for WaitForRing; after a failure it is closed so that the
    // next attempt opens it afresh.
    if (!ok && port.IsOpen()) port.Close();
    return ok;
}

void CPPPManager::CloseModemPort() { port.Close(); }

int CPPPManager::OpenModemPort() {
    port.Open(kModemDevice, BaudRate);
    return port.Descriptor();
}

void CPPPManager::WirelessAntenaSetup() { gFlags.modemRequest[0] = 0; }

// Counts rings and tells a caller who hangs up early from one who waits. With DtapRings at 7,
// three rings and then silence give kRingHungUp and DialServerRound dials out; a seventh ring
// gives kRingAnswer and the call is taken as a direct link. A setting outside 4 to 9, such as 12,
// counts as 7.
int CPPPManager::WaitForRing() {
    ringWait = 1;
    long rings = CountSetting("DtapRings", 7);
    MinRingsForDtap = rings >= 4 && rings <= 9 ? static_cast<int>(rings) : 7;
    Trace(3, "Min DTAP Rings:%d", MinRingsForDtap);
    // Turns off the modem's own answering, which ModemInit had set to 13 rings, so that the count
    // here decides.
    port.WriteStr("\r\rats0=0\r", 9);
    port.ClearBuff();
    long start = rtime();
    Trace(3, "Waiting for Ring");
    modemState = 3;
    static const char kRing[] = "RING\r\n";
    int result = -1, count = 0, quiet = 0, matched = 0, empty = 0;
    while (result < 0) {
        int w = port.WaitReadable(500000);
        if (w == 0) {
            if (startRequest || hold || stopRequest) {
                Trace(3, "Ring Listener stopped");
                result = kRingStopped;
            } else if (count > 0 && matched == 0 && ++quiet > 12) {
                // Reached on the thirteenth empty wait after the last full RING.
                result = kRingHungUp;
            } else if (count == 0 && matched == 0 && rtime() - start > 3600) {
                printf("WaitForRing Timeout.\n");
                // An hour without a ring also ends the wait; with no request pending the round
                // does nothing more and the next one initialises the modem again.
                result = kRingStopped;
            }
            continue;
        }
        char c = 0;
        ssize_t n = w == 1 ? ::read(port.Descriptor(), &c, 1) : -1;
        // A port that reports data but yields none is forgiven ten times in a row; the eleventh
        // counts as port trouble.
        if (w == 1 && n <= 0 && ++empty <= 10) continue;
        if (w != 1 || n <= 0) {
            if (w < 0) printf("Exception on modem comm port.\n");
            Trace(2, "I/O execption on modem");
            Trace(2, "Try modem init to recover from the exception.");
            port.ClearBuff();
            result = kRingPortTrouble;
            break;
        }
        empty = 0;
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        // matched is the index of the next expected character. A stray R restarts the match at 1,
        // so RIRING followed by carriage return and line feed still counts as one ring.
        if (c == kRing[matched]) {
            if (++matched == 6) {
                matched = 0;
                quiet = 0;
                SetStatus(kMsRing);
                Trace(3, "RingCount = %d", ++count);
                if (count >= MinRingsForDtap) result = kRingAnswer;
            }
        } else if (matched == 5) {
            // waiting for the line feed after the carriage return
        } else {
            matched = c == 'R' ? 1 : 0;
        }
    }
    if (port.IsOpen()) port.Close();
    ringWait = 0;
    return result;
}

void CPPPManager::DialServerStart() {
    Trace(3, "Starting modem dialup server");
    PublishLastDial(CommSetting("LastDialupIP").c_str(), CommSetting("LastDialDate").c_str());
    String telco = CommSetting("TelcoCode");
    if (strlen(telco.c_str()) >= 2) {
        telco_code[0] = telco.c_str()[0];
        telco_code[1] = telco.c_str()[1];
    } else {
        memcpy(telco_code, "B5", 2);
    }
    telco_code[2] = '\0';
    char baud[16];
    snprintf(baud, sizeof baud, "%d", BaudRate);
    // PppdSpeed reads this value back, so pppd gets the speed used here.
    AcfWrite(kCommSection, String("ModemBaud"), String(baud));
    WriteModemBaudRate(BaudRate);
    if (gData.acf) Acf.waitnflush_acf(60, gData.acf);
    modem_log.Init();

    StartLinkDownWatch();
    StartPingServer();
    int pid = static_cast<int>(getpid());
    if (FILE* f = fopen(kPidFile, "we")) {
        fprintf(f, "%d\n", pid);
        fclose(f);
        appPid = pid;
    } else {
        appPid = 0;
        Trace(1, "Could not save pid: %d", errno);
    }
}

void CPPPManager::DialServerRound() {
    reset_modem_line();
    // Only a modem that answers ends this loop; until then requests stay pending in their flags.
    while (!ModemInit()) {
        printf("Modem initialization failed..\n");
        Sleep(5000);
        reset_modem_line();
    }
    SetStatus(kMsOffLine);
    int result = WaitForRing();
    ppp_down = 0;
    switch (result) {
        case kRingHungUp:
            SetMode(0);
            DialOutToISP();
            break;
        case kRingStopped:
            if (startRequest) {
                Trace(3, "forced WakeUpService to GotRing");
                SetMode(manualDial ? 2 : 3);
                DialOutToISP();
            } else if (hold) {
                Trace(3, "WakeUpService Stopped (forced)");
                while (hold) Sleep(500);
            }
            break;
        case kRingAnswer:
            SetMode(1);
            DirectModem();
            break;
        default:
            break;
    }
    modem_log.events = 0;
}

void CPPPManager::ModemDialServer() {
    DialServerStart();
    for (;;) DialServerRound();
}

void CPPPManager::DirectModem() {
    Trace(3, "DirectModem()");
    modemState = 2;
    SetMode(1);
    SetStatus(kMsDirectModem);
    if (PPPd("dtap")) {
        LogEvent(kDialLinkEstablished);
        ConnectionUpNotification();
        SetStatus(kMsConnected);
        char address[16] = "";
        // Unlike in a dial-out, the address comes from the settings, and 0 stands for an unusable
        // one; the link counts as up either way.
        if (Ipv4Setting(CommSetting("DirectModemIPAddr").c_str(), false, address)) {
            in_addr_t a = inet_addr(address);
            gData.dialupAddr = a;
        } else {
            gData.dialupAddr = 0;
        }
        linkUp = 1;
        PPPIdleTimeOut();
        EndLink();
    }
    LinkEnded();
    SetStatus(kMsDisconnecting);
    ConnectionDownNotification();
    startRequest = 0;
    hold = 0;
    stopRequest = 0;
}

int CPPPManager::StartPingServer() { return _beginthread(PingThread, 16384, nullptr) != 0 ? 1 : 0; }
