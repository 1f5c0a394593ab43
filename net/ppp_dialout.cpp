// The PPP link: pppd started on the modem, the provider's address taken from
// the queue and stored, the call-home, the idle watch and the teardown.
#include <arpa/inet.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "control/acf_read.h"
#include "control/live_word.h"
#include "core/globals.h"
#include "core/hw/hardware.h"
#include "core/live_data.h"
#include "core/netutil_text.h"
#include "core/sysutil.h"
#include "core/thread.h"
#include "core/timer.h"
#include "core/trace.h"
#include "net/call_home.h"
#include "net/link_signal.h"
#include "net/message_queue.h"
#include "net/ppp_manager.h"
#include "net/subnet_start.h"
#include "platform/plat.h"

std::atomic<int> giModemConnectionTimeOut{600};
std::atomic<int> giTimeLeft{0};
std::atomic<long> gtModemLastAcessTime{0};

namespace {
const char kPppdPidFile[] = "/var/run/ppp0.pid";
const char kReportFile[] = "ppp.rpt";
const char kDefaultPeer[] = "razu";
// pppd runs until the link is up or has failed; a child that hangs longer
// is ended and counted as a failure.
constexpr int kPppdWaitSeconds = 300;

String Comm(const char* key) { return AcfText(kCommSection, String(key)); }

// A peer is a plain file name in the peers folder, never an option word.
bool PeerUsable(const char* peer) {
    size_t n = peer ? strlen(peer) : 0;
    if (n < 1 || n > 32) return false;
    for (size_t i = 0; i < n; ++i)
        if (!isalnum(static_cast<unsigned char>(peer[i])) && peer[i] != '_' && peer[i] != '-') return false;
    std::string file = plat::path((std::string("/etc/ppp/peers/") + peer).c_str());
    return access(file.c_str(), R_OK) == 0;
}

// The port speed for pppd: one of the modem's speeds as a number, never the
// stored text itself.
int PppdSpeed() {
    String text = Comm("ModemBaud");
    static const int kSpeeds[] = {9600, 19200, 38400, 57600, 115200, 230400};
    char* end = nullptr;
    long v = strtol(text.c_str(), &end, 10);
    if (end != text.c_str() && *end == '\0')
        for (int s : kSpeeds)
            if (v == s) return s;
    Trace(1, "[Communications] ModemBaud \"%s\" is not a modem speed: %d used", text.c_str(), BaudRate);
    return BaudRate;
}

void CheckForUpgrade() { UpgradeCheck(nullptr); }

// The idle time-out setting in seconds; 0 when unusable.
int TimeoutSeconds() {
    // Whole minutes become seconds, so "5" gives 300. An empty setting gives 0 without a trace
    // line; other text, zero and negative numbers give 0 as well, which PPPIdleTimeOut replaces
    // with its own default.
    String text = Comm("PPPTimeOut");
    const char* s = text.c_str();
    char* end = nullptr;
    long minutes = strtol(s, &end, 10);
    if (end == s || *end != '\0') {
        if (*s) Trace(1, "[Communications] PPPTimeOut \"%s\" is not a number of minutes", s);
        return 0;
    }
    if (minutes < 1) return 0;
    // Capped before the multiplication: INT_MAX / 60 is 35791394, and 35791394 * 60 = 2147483640
    // still fits an int.
    if (minutes > INT_MAX / 60) minutes = INT_MAX / 60;
    return static_cast<int>(minutes * 60);
}
}  // namespace

int read_ppppid() {
    FILE* f = fopen(plat::path(kPppdPidFile).c_str(), "re");
    if (!f) return 0;
    char line[24] = "";
    int pid = 0;
    if (fgets(line, sizeof line, f)) {
        char* end = nullptr;
        long v = strtol(line, &end, 10);
        // A pid of 0 or below would address process groups in kill() and 1 is init, so neither is
        // accepted. The upper bound also turns away a number too long for strtol, which comes back
        // as LONG_MAX.
        if (end != line && (*end == '\n' || *end == '\0') && v > 1 && v < INT_MAX) pid = static_cast<int>(v);
        else Trace(1, "%s holds no process id", kPppdPidFile);
    }
    fclose(f);
    return pid;
}

bool SignalPppd(int pid, int sig) {
    if (pid <= 1) return false;
    // A stale file may name any process by now.
    if (ProcessName(pid) != "pppd") {
        Trace(1, "process %d is not a pppd: not signalled", pid);
        return false;
    }
    return plat::kill(pid, sig) == 0;
}

void CPPPManager::ConnectionUpNotification() { HW.BeepNTimes(2); }
void CPPPManager::ConnectionDownNotification() { HW.BeepNTimes(1); }

// Blocks until the spawned pppd has exited or the wait runs out, and leaves the outcome in
// lastError on every path. The old report is deleted before the start, so that GetPPPErrorStatus
// does not judge this call by the modem words of an earlier one.
bool CPPPManager::PPPd(const char* peer) {
    int speed = PppdSpeed();
    if (peer) printf("PPP Options Script : %s\n", peer);
    if (!PeerUsable(peer)) {
        Trace(1, "PPP peer \"%s\" is no peer file: pppd not started", peer ? peer : "");
        lastError = kDialCannotStart;
        return false;
    }
    // Only what is there: a missing file would print its failure twice.
    for (const std::string& stale : {std::string(kReportFile), plat::path("/var/run/pppd.tdb"),
                                     plat::path("/var/log/messages")})
        if (access(stale.c_str(), F_OK) == 0) delete_file(stale.c_str());
    char baud[16];
    snprintf(baud, sizeof baud, "%d", speed);
    // With updetach pppd goes into the background once the link is up: the spawned process exits
    // with 0 while the detached one keeps the link. A failed attempt exits with another code.
    const char* argv[] = {"/usr/sbin/pppd", "/dev/modem", baud, "updetach", "call", peer, nullptr};
    pid_t pid = plat::spawn(argv);
    if (pid < 0) {
        Trace(3, "Unable to fork() process: %d", errno);
        lastError = kDialCannotStart;
        return false;
    }
    int status = 0;
    // The exit code read below has a meaning only for a child that ended by itself, so a wait that
    // ran out or a death by signal returns here first.
    if (!WaitForChild(pid, status, kPppdWaitSeconds) || WIFSIGNALED(status)) {
        Trace(1, "pppd was killed");
        lastError = kDialModemError;
        return false;
    }
    int code = WEXITSTATUS(status);
    if (code == 0) {
        lastError = kDialLinkUp;
        return true;
    }
    // The raw code goes in first because GetPPPErrorStatus replaces it only for 8 and 19 and then
    // logs whatever lastError holds: exit code 16 is logged as 16, while 19 is logged as
    // kDialAuthentication (-85).
    lastError = code;
    GetPPPErrorStatus(code);
    Trace(1, "pppd exited without establishing a link: %d", lastError.load());
    return false;
}

int CPPPManager::GetPPPErrorStatus(int exit_status) {
    if (exit_status == 19) {
        SetModemStatus(kMsAuthenticationFailure);
        lastError = kDialAuthentication;
    } else if (exit_status == 8) {
        char report[128] = "";
        if (FILE* f = fopen(kReportFile, "re")) {
            size_t n = fread(report, 1, sizeof report - 1, f);
            report[n] = '\0';
            fclose(f);
        }
        struct Word {
            const char* text;
            int status, code;
        } words[] = {{"NO DIALTONE", kMsNoDialTone, kDialNoDialTone},
                     {"BUSY", kMsBusy, kDialBusy},
                     {"NO CARRIER", kMsNoCarrier, kDialNoCarrier}};
        // The general script error is the default and stays when the report is missing or holds
        // none of the words. The order of the table decides, not the order in the report: one with
        // both BUSY and NO DIALTONE counts as no dial tone.
        SetModemStatus(kMsLoginScriptError);
        lastError = kDialOtherScript;
        for (const Word& w : words) {
            if (strstr(report, w.text)) {
                SetModemStatus(w.status);
                lastError = w.code;
                break;
            }
        }
    }
    Sleep(2000);
    LogEvent(lastError);
    return exit_status;
}

void CPPPManager::EndLink() {
    // The pid from the spawn in PPPd belongs to a process that has already exited, so the detached
    // pppd has to be looked up through its pid file.
    pppdPid = read_ppppid();
    printf("App PID: %d, ppp0 PID: %d\n", appPid.load(), pppdPid.load());
    if (pppdPid > 0) {
        SignalPppd(pppdPid, SIGHUP);
        Sleep(1000);
    }
    // appPid is 0 when DialServerStart could not write its pid file. The test matters, since
    // kill() with pid 0 would signal the whole process group.
    if (appPid > 0) {
        plat::kill(appPid, SIGUSR2);
        Sleep(1000);
    }
    pppdPid = 0;
}

void CPPPManager::DialOutToISP() {
    Trace(3, "DialoutToISP()");
    modemState = 1;
    SetModemStatus(kMsShoulderTap);
    String options = Comm("PPPOptions");
    if (!PeerUsable(options.c_str()) && options != kDefaultPeer) {
        Trace(1, "[Communications] PPPOptions \"%s\" is no peer: %s used", options.c_str(), kDefaultPeer);
        options = kDefaultPeer;
    }
    // Comes before PPPd because the address of this call is read straight after it; clearing later
    // could lose the new one.
    ClearOldIPAddr();
    SetModemStatus(kMsConnectingToIsp);
    if (PPPd(options.c_str())) {
        gData.dialupAddr = 0;
        char address[65] = "";
        ReadIPAddr(address);
        // The link counts as up only once its own address is known, so the
        // first route set for it is the new one.
        AcfWrite(kCommSection, String("LastDialupIP"), String(address));
        in_addr a {};
        // Text that is not an IPv4 address, including an empty string, leaves dialupAddr at 0.
        gData.dialupAddr = inet_pton(AF_INET, address, &a) == 1 ? a.s_addr : 0;
        Trace(3, "Saving IP address %s", address);
        char date[24];
        cur_date_time(date);
        PublishLastDial(address, date);
        AcfWrite(kCommSection, String("LastDialDate"), String(date));
        WriteACF();
        linkUp = 1;

        if (connectionMode == 2) LogEvent(kDialLinkEstablished);
        // DialServerRound sets mode 0 after a caller rang and hung up; that call is answered with
        // an upgrade check and a call home. A link asked for through StartPPP skips both, apart
        // from the upgrade check of a manual dial.
        if (!startRequest && connectionMode == 0) {
            SetModemStatus(kMsCheckingForUpgrade);
            Trace(3, "Checking for upgrade.");
            CheckForUpgrade();
            SetModemStatus(kMsCallingHome);
            callHomeDone = CallHome(true) ? 1 : 0;
            if (callHomeDone) lastError = kDialCallHomeAck;
            else lastError = ModemStatusWord() == kMsPhoneMismatch ? kDialPhoneRefused : kDialCallHomeFailed;
            LogEvent(lastError);
        } else if (manualDial) {
            SetModemStatus(kMsCheckingForUpgrade);
            CheckForUpgrade();
        }
        ConnectionUpNotification();
        SetModemStatus(kMsConnected);
        // After a failed call home none of the three is set, so the link goes straight to EndLink
        // without an idle watch.
        if (callHomeDone || startRequest || manualDial) {
            PPPIdleTimeOut();
            manualDial = 0;
        }
        if (callHomeDone) {
            CallHome(false);
            callHomeDone = 0;
        }
        EndLink();
    }
    ConnectionDownNotification();
    SetModemStatus(kMsDisconnecting);
    LinkEnded();
    // The requests are cleared only now; left set, they would end the next WaitForRing at once.
    startRequest = 0;
    hold = 0;
    stopRequest = 0;
}

void CPPPManager::PPPIdleTimeOut() {
    ppp_down = 0;
    int timeout = TimeoutSeconds();
    if (timeout < 1) {
        timeout = 600;
        AcfWrite(kCommSection, String("PPPTimeOut"), String("10"));
    }
    giModemConnectionTimeOut = timeout;
    LiveStoreByte(SV.statusByte[2], 0);
    gtModemLastAcessTime = rtime();
    Trace(3, "Specified PPP Time-Out Period: %d Minutes.(pid %d)", timeout / 60, appPid.load());
    for (;;) {
        bool down = ppp_down != 0;
        Sleep(1000);
        int state = gFlags.systemState.load();
        // In these states neither the time-out, a stop request nor a lost link ends the watch;
        // they are looked at again once the state has changed.
        if (state == 11 || state == kStateUpgrading) continue;
        if (state == kStateUpgradeEnded) break;
        long now = rtime();
        giTimeLeft = static_cast<int>(timeout - (now - gtModemLastAcessTime.load()));
        if (now - gtModemLastAcessTime.load() >= timeout || stopRequest) {
            // users starts at -1, so 0 already means one user. While anyone is counted the period
            // starts afresh, but stopRequest stays set: the test repeats each second and the link
            // goes down on the first pass without users.
            if (users < 0) {
                giTimeLeft = 0;
                LiveStoreByte(SV.statusByte[2], 0);
                break;
            }
            gtModemLastAcessTime = now;
            printf("Connection in use..Reseting Time\n");
        }
        if (down) break;
    }
    printf("PPP Connection going down..\n");
}

void CPPPManager::SetAsDefaultGateway(int mode) {
    if (mode != 0 && mode != 1) return;
    char gateway[16] = "";
    String source;
    if (mode == 0) source = Comm("EthernetGateway");
    else CopyLastDial(&source, nullptr);
    if (!Ipv4Setting(source.c_str(), false, gateway)) return;
    const char* device = mode == 0 ? "eth0" : "ppp0";
    // del comes first so that a repeated call does not meet its own earlier route. The exit status
    // is not looked at: when there is nothing to delete, add still runs, and only a failed spawn
    // or wait stops the sequence.
    for (const char* verb : {"del", "add"}) {
        const char* argv[] = {"/sbin/route", verb, "default", "gw", gateway, "dev", device, nullptr};
        pid_t pid = plat::spawn(argv);
        if (pid < 0) {
            printf("Unable to fork() process: %d\n", errno);
            return;
        }
        int status = 0;
        if (!WaitForChild(pid, status, 5)) return;
    }
}
