// Applet data: the dispatch by applet name, and the alarm, date,
// communication, report and link-statistics applets.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "alarms/alarm_manager.h"
#include "alarms/alarm_texts.h"
#include "alarms/auto_report.h"
#include "control/live_word.h"
#include "core/assoc_array.h"
#include "core/globals.h"
#include "core/hw/cci_b.h"
#include "core/section.h"
#include "net/ppp_manager.h"
#include "platform/plat.h"
#include "web/applet_text.h"
#include "web/applets.h"
#include "web/network_data_manager.h"
#include "web/uri.h"
#include "web/web_entries.h"

namespace applets {

namespace {
// The whole number a text starts with; 0 when none (or out of range).
long leadingNumber(const char* text) {
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    return end == text ? 0 : v;
}

// A dialupAddr of 0 counts as no dial-up link; without that test, a request whose local address is
// 0 would match the unset address.
bool overDialup(const REQ_INPUTS& in) {
    return gData.dialupAddr != 0 && in.localAddress.s_addr == gData.dialupAddr;
}
}  // namespace

void getAlarmMessages(const LiveSnapshot& live, String& out) {
    // The item is opened here and closed after the alarm texts, so a unit without a configuration
    // still sends a complete "Alarms= ;".
    out += "Alarms= ";
    SystemAlarms alarms = live.sv.alarms;
    if (gData.acf) MakeAlarmStrings(*gData.acf, alarms, out);
    out += ";";
}

void serveAlarmsAndDate(const LiveSnapshot& live, REQ_INPUTS& in, String& out) {
    getAlarmMessages(live, out);
    time_t now = plat::time();
    struct tm tm {};
    localtime_r(&now, &tm);
    char date[32];
    strftime(date, sizeof date, "%a %b %d %H:%M:%S %Y", &tm);
    AppendF(out, "Date=%s;", date);
    // The flag is read and cleared in the live record, not in the snapshot, so one setting yields
    // one warning. Requests that came in on another address leave it set.
    if (overDialup(in) && LiveLoadByte(SV.statusByte[2])) {
        out += "<WARN>;";
        LiveStoreByte(SV.statusByte[2], 0);
        printf("Sending warning to diplay timeout.\n");
    }
}

void serveCommunications(const LiveSnapshot& live, String& out) {
    int word = live.sv.commStatus;
    String extra(" ");
    // Two states carry extra text. State 2 adds commText. State 17, whose own text ends in
    // "Timeout in ", adds the seconds: with 45 left, item 3001 ends in "45 Sec.". At 0 or below,
    // giModemConnectionTimeOut is shown instead.
    if (word == 2) {
        extra += live.sv.commText;
    } else if (word == 17) {
        int left = giTimeLeft.load();
        extra = String(left > 0 ? left : giModemConnectionTimeOut.load());
        extra += " Sec.";
    }
    String address, date;
    CopyLastDial(&address, &date);
    // Assigning here drops whatever out held, which is why serveAdvMdmComm calls this method
    // before adding its own items.
    out = "";
    AppendF(out, "%d=%s %s;", 3001, ModemStateText(word), extra.c_str());
    AppendF(out, "%d=%s;", 3002, address.c_str());
    AppendF(out, "%d=%s;", 3003, date.c_str());
}

// Reads up to two numbers after the colon; a number that is not found stays -1. A text such as
// "+CSQ: 17,3" gives 17 and 3, and a text without a colon gives -1 and -1.
void SignalStrength(const String& signal, int* first, int* second) {
    *first = -1;
    *second = -1;
    int colon = signal.indexof(':');
    if (colon < 0) return;
    // Holds 15 characters and the terminator; snprintf cuts off the rest, so numbers further on
    // are not seen.
    char window[16];
    snprintf(window, sizeof window, "%s", signal.c_str() + colon + 1);
    int* into[2] = {first, second};
    int found = 0;
    for (char* p = window; *p && found < 2;) {
        if (*p == ' ' || *p == ',' || *p == '\r' || *p == '\n') {
            ++p;
            continue;
        }
        char* end = nullptr;
        long v = strtol(p, &end, 10);
        // strtol consumed nothing, so p would stay where it is and the loop would never end.
        if (end == p) break;
        *into[found++] = static_cast<int>(v);
        p = end;
    }
}

void serveAdvMdmComm(const LiveSnapshot& live, String& out) {
    serveCommunications(live, out);
    String signal = gData.modemSignal;
    AppendF(out, "sgs1= %s;", signal.c_str());
    int first, second;
    SignalStrength(signal, &first, &second);
    // For example, 17 and 3 are good, and 99 in either place is bad. What remains, such as 30 and
    // 3 or the -1 of a missing number, sends a blank text.
    if (first >= 2 && first <= 25 && second >= 0 && second <= 7) out += "sgs2=Signal Strength Good.;";
    else if (first != 99 && second != 99) out += "sgs2= ;";
    else out += "sgs2=Bad Signal, Relocate the antenna.;";
}

void serveAutoReporting(String& out) {
    struct Row {
        CAutoReport* report;
        int key;
    };
    const Row rows[] = {{&StatusReport, 3011}, {&DatalogReport, 3012}};
    for (const Row& r : rows) {
        if (!r.report->Enabled()) continue;
        int status = r.report->Status();
        String text(status >= 0 && status < kReportMessages ? gReportMessages[status] : "<invalid status>");
        if (status == 2) {
            // The difference is signed so that an overdue report can be told apart; its sign is
            // then dropped, because TimeText takes an unsigned number. A report 30 seconds late
            // therefore shows 30 seconds.
            long left = static_cast<long>(r.report->NextReportTime()) - static_cast<long>(plat::time());
            text += TimeText(static_cast<unsigned int>(left < 0 ? -left : left));
        }
        AppendF(out, "%d=%s", r.key, text.c_str());
        if (r.report->Attempts() > 1) out += " (Retry)";
        out += ";";
    }
}

void serveAvrStats(String& out) {
    char buf[1024] = {0};
    CI.link.avr_stats(buf);
    // Forces an end within the buffer before it is read as a text.
    buf[sizeof buf - 1] = 0;
    out = buf;
}

int getOutputModeFromHOA(int mode) { return mode == 0 ? 0 : mode == 1 ? 1 : 2; }

// Replaces out rather than appending. Only an on byte of 1 reads "On", and it always brings the
// time, even 0 seconds. An off output shows a time only while seconds is not 0.
void serveOSVApplets(unsigned char on, unsigned int seconds, String& out) {
    out = on == 1 ? "On" : "Off";
    if (on == 1 || seconds != 0) {
        out += ",";
        out += TimeText(seconds);
    }
}

}  // namespace applets

short ServeAppletData(REQ_INPUTS& in, REQ_OUTPUTS& out, URI& uri, AssocArray& query, short kind) {
    using namespace applets;
    String text;
    // Other kinds skip the builders and answer with an empty text.
    if (kind == 10) {
        LiveSnapshot live;
        ReadLiveSnapshot([&](const LiveSnapshot& s) { live = s; });
        const String& name = uri.file;
        // Names are compared whole, but items tested through number match on their leading digits
        // alone, so "3000" and "3000x" both reach serveCommunications.
        long number = leadingNumber(name.c_str());
        int selftest = 0;
        // Matches "s1selftest" to "s4selftest". The length is tested first, so the characters read
        // after it exist; "s3selftest" gives sensor 3.
        if (name.length == 10 && name[0] == 's' && name[1] >= '1' && name[1] <= '4' &&
            strcmp(name.c_str() + 2, "selftest") == 0)
            selftest = name[1] - '0';
        // The branches with an empty body (vsum, 3021, Alarm) are known names that get an empty
        // reply; without them they would fall through to "Applet Error.".
        if (name == "3004") serveAlarmsAndDate(live, in, text);
        else if (name == "vsum" || name == "3021") {
        } else if (selftest) serveSelftest(selftest, query, text);
        else if (name == "Calib") serveCalibrationStep(query, text);
        else if (name == "calsnr") serveCalSensor(live, text);
        else if (name == "snr1") serveSensor(live, text);
        else if (name == "rly1") serveRelay(live, static_cast<int>(leadingNumber(query.get("R").c_str())), text);
        else if (name == "420mAInputs") serve420mAInputs(live, text);
        else if (name == "digins") serveDigitalInputs(live, text);
        else if (name == "SysSum") serveSystemSummary(live, text);
        else if (name == "digfm") serveDigitalFlowmeter(live, text);
        else if (name == "anfm") serve420Flowmeter(live, text);
        else if (name == "gins") serveGenericInputs(live, text);
        else if (name == "lsins") serveLevelSwitchInputs(live, text);
        else if (name == "Level") serveLevel(live, text);
        else if (name == "ZozoDozo") serveZozoDozo(live, text);
        else if (name == "Other") serveOtherInputs(live, text);
        else if (number == 2011) serve420mAOutputs(live, text);
        else if (name == "Alarm") {
        } else if (number == 3000) serveCommunications(live, text);
        else if (number == 3010) serveAutoReporting(text);
        else if (name == "rsilsi") serveRsiLsi(live, text);
        else if (number == 3020) serveFinalTest(live, text);
        else if (name == "advcom") serveAdvMdmComm(live, text);
        else if (name == "avrstats") serveAvrStats(text);
        else text = "Applet Error.";
    }
    return static_cast<short>(NetworkDataManager::sendURLResponse(out, text));
}
