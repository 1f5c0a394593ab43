// The applet commands ("cmd_"): each calls one operation of the control,
// communication or upgrade side and answers with a short text. A session
// of too low a level changes nothing and is told so.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "alarms/auto_report.h"
#include "control/controls_lock.h"
#include "control/flow_meter.h"
#include "control/four20_in.h"
#include "control/input_manager.h"
#include "control/live_word.h"
#include "control/output_mgr.h"
#include "control/pump_stroke.h"
#include "core/assoc_array.h"
#include "core/globals.h"
#include "core/live_data.h"
#include "core/netutil.h"
#include "core/sysutil.h"
#include "core/timer.h"
#include "core/trace.h"
#include "net/modem_log.h"
#include "net/ppp_manager.h"
#include "net/service.h"
#include "net/subnet_start.h"
#include "web/applet_text.h"
#include "web/ndm_exit.h"
#include "web/network_data_manager.h"
#include "web/upgrade_start.h"
#include "web/uri.h"
#include "web/web_entries.h"
#include "web/web_levels.h"

namespace {

const char kDone[] = "RESULT=DONE;";

long numberOf(const char* text) { return strtol(text, nullptr, 10); }

// "<prefix><digit><suffix>" with the digit in 1..last: the digit, else 0.
int numbered(const String& name, const char* prefix, const char* suffix, int last) {
    // The exact length is checked first, so t[p] exists and a second digit is ruled out: pf3rst
    // has 2 + 1 + 3 characters and gives 3, pf10rst is one too long and gives 0.
    size_t p = strlen(prefix), s = strlen(suffix);
    if (static_cast<size_t>(name.length) != p + 1 + s) return 0;
    const char* t = name.c_str();
    if (strncmp(t, prefix, p) != 0 || strcmp(t + p + 1, suffix) != 0) return 0;
    int n = t[p] - '0';
    return n >= 1 && n <= last ? n : 0;
}

// The level each command needs; 0 for one that changes nothing.
int levelFor(const String& name, long number) {
    if (number == 3005 || name == "lupsw" || name == "setip") return kWebLevelAdmin;
    if (name == "unloaddlls") return 0;
    return kWebLevelOperate;
}

// Has to name every command that HandleAppletCommand acts on: the level check applies only to
// names found here, so a command added to that chain alone would run at any level.
bool knownCommand(const String& n, long number) {
    static const char* const names[] = {"upchk", "mdmint", "anst", "anen", "ftpstart", "ftpstop", "unloaddlls",
                                        "setip", "netdet", "ManualDial", "3008", "rstsamp", "racmk", "rlytmt",
                                        "lupsw", "exuser"};
    if (number == 3005 || number == 3006 || number == 3007 || number == 3009 || number == 2010) return true;
    for (const char* k : names)
        if (n == k) return true;
    return numbered(n, "pf", "rst", 9) || numbered(n, "fm", "rst", 8) || numbered(n, "dig", "rst", 9) ||
           numbered(n, "set4mA", "", 8) || numbered(n, "set20mA", "", 8) || numbered(n, "s", "dflt", 4);
}

void relayMessage(AssocArray& q, const char* key, int kind, const char* line) {
    long r = numberOf(q.get(key).c_str());
    // Relays 1-8 in the request are 0-7 for output_mgr. Any other number sends no message, yet the
    // line is still printed and the callers still answer kDone. line must hold one %d.
    if (r >= 1 && r <= 8) output_mgr.Message(static_cast<int>(r - 1), kMsgFromOutside, kind, 0);
    printf(line, static_cast<int>(r));
}

String calibration420(int result) {
    return String("RESULT=ACK;MESSAGE=") + CalResultText(CalTable::In420, result) + ";";
}

}  // namespace

// Checks the level, then walks one chain of names and numbers to a single operation. A branch that
// sets no reply sends the single blank.
int HandleAppletCommand(REQ_INPUTS&, REQ_OUTPUTS& out, URI& uri, AssocArray& q) {
    String reply(" ");
    const String& name = uri.file;
    // Only leading digits count, so a word gives 0 and 3005x is handled as 3005; the level check
    // uses this same number.
    long number = numberOf(name.c_str());
    // An unknown name passes this test and ends in the last branch, which only prints. The last
    // operand lets level 0 commands through whatever WebLevelAllows says.
    if (knownCommand(name, number) && !WebLevelAllows(q, levelFor(name, number)) && levelFor(name, number)) {
        printf("NDM: command %s refused for access level %s\n", name.c_str(), q.get("ACCESS_LEVEL").c_str());
        return NetworkDataManager::sendURLResponse(out, String("Access Denied."));
    }
    int n = 0;
    if (number == 3006 || number == 3005) {
        // Both numbers log off a link that is up; 3005 then goes on to the restart, so the log-off
        // has to stay first.
        if (PPPManager.linkUp.load()) ManualLogOff();
        if (number == 3005) {
            Trace(3, "Warm Boot in Progress.");
            RebootForGood(1);
        }
    } else if (name == "upchk") {
        DoSubnetMiscTask();
    } else if (name == "mdmint") {
        gFlags.modemRequest[0] = 1;
    } else if (name == "anst") {
        // anst sets and anen clears the same flag; this call itself does nothing more to the
        // modem.
        gFlags.modemRequest[1] = 1;
    } else if (name == "anen") {
        gFlags.modemRequest[1] = 0;
        gData.modemSignal = "";
    } else if (number == 3009) {
        LiveStoreByte(SV.statusByte[1], 0);
    } else if (number == 3007) {
        gtModemLastAcessTime = rtime();
    } else if (name == "ftpstart" || name == "ftpstop") {
        StartAndStopFTP(gData.ftpDll.c_str(), name == "ftpstart" ? 1 : 0);
    } else if (name == "unloaddlls") {
    } else if (name == "setip") {
        BringEthernetUp();
    } else if (name == "netdet") {
        service_mgr.Message(0, 8, 7, 0);
    } else if (name == "ManualDial") {
        // When ManualDialUp returns false the reply stays blank; the log mode is set in both
        // cases.
        if (ManualDialUp()) reply = kDone;
        modem_log.mode = 2;
    } else if (name == "3008") {
        StatusReport.RequestTest();
        reply = kDone;
    } else if ((n = numbered(name, "pf", "rst", 9))) {
        // n keeps the digit that matched, while 0 moves on to the next test. Names count from 1
        // and the array from 0: pf3rst reaches ZozoDozo[2].
        ZozoDozo[n - 1].RequestReset();
        printf("Resetting PF %d Total\n", n);
        reply = kDone;
    } else if ((n = numbered(name, "fm", "rst", 8))) {
        Flow420[n - 1].RequestReset();
        printf("Resetting FM %d Total\n", n);
        reply = kDone;
    } else if ((n = numbered(name, "dig", "rst", 9))) {
        FlowDig[n - 1].RequestReset();
        printf("Resetting DFM %d Total\n", n);
        reply = kDone;
    } else if (name == "rstsamp") {
        relayMessage(q, "RLY", 5, "Restart Sample on R#%d\n");
        reply = kDone;
    } else if (name == "racmk") {
        relayMessage(q, "RLY", 6, "Reset Accumulator volume for relay #%d\n");
        reply = kDone;
    } else if ((n = numbered(name, "set4mA", "", 8))) {
        // The input number is passed on as 1-8, not lowered by one as for the arrays above.
        reply = calibration420(Four20In.Calibrate4mA(static_cast<char>(n)));
    } else if ((n = numbered(name, "set20mA", "", 8))) {
        reply = calibration420(Four20In.Calibrate20mA(static_cast<char>(n)));
    } else if ((n = numbered(name, "s", "dflt", 4))) {
        InputManager.SetSensDefaults(n - 1);
    } else if (name == "rlytmt") {
        relayMessage(q, "RELAY", 1, "Resetting output #%d timeout\n");
        reply = kDone;
    } else if (number == 2010) {
        String mode = q.get("MODE");
        // Outputs arrive numbered 2501-2508 and become 0-7: 2504 gives 3.
        long output = numberOf(q.get("OUTPUT").c_str()) - 2501;
        // An empty MODE becomes the zero character, which fails the range check below, and mode[0]
        // is not read.
        char c = mode.length ? mode[0] : '\0';
        // Only the three defined modes act; anything else changes nothing.
        if (c >= '0' && c <= '2' && output >= 0 && output <= 7) output_mgr.SetMode(static_cast<int>(output), c - '0');
        // MODE is echoed as received even when it was not applied, so the reply does not prove a
        // change.
        reply = mode;
    } else if (name == "lupsw") {
        // Like the status page: only a POST starts an upgrade.
        if (q.get("METHOD") == "POST") StartUSBUpgrade();
    } else if (name == "exuser") {
        char message[128] = {0};
        ExportUserLog(message);
    } else {
        printf("NDM: handleAppletCommand: unknown command: %s\n", name.c_str());
    }
    return NetworkDataManager::sendURLResponse(out, reply);
}
