/*
 * Lets someone outside the program steer the controls through a text file and read back their
 * state. ControlRequest carries out one line (set, mode, message or alarm) and returns ok or a
 * refusal, and ControlStatusText lists relays, parked controls, coils and alarms. With
 * CTRL_CONTROL_REQUESTS defined, ControlRequestsServe, called once per pass, feeds the request
 * file through the first and writes the answers with the second into the dump file one pass later.
 * SIGUSR1 asks for a dump without waiting for the next regular look.
 */
#include "control/ctl_requests.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <atomic>

#include "control/controls_lock.h"
#include "control/live_word.h"
#include "control/output_mgr.h"
#include "core/acf_trigger.h"
#include "core/globals.h"
#include "core/hw/hardware.h"
#include "core/live_data.h"
#include "core/section.h"
#include "platform/secret_names.h"

namespace {
const char* const kRequestFile = "control.req";
const char* const kDumpFile = "control.dump";
constexpr int kPollEvery = 10;  // scans between looks for a request file

std::string Trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// A whole decimal number within [lo, hi].
bool Number(const char* text, long lo, long hi, long& out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    // strtol stops at the first character it cannot use, so 12x fails on *end. On failure out
    // keeps its old value.
    if (*end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

int ModeOf(const char* text) {
    if (!text) return -1;
    if (!strcmp(text, "hand")) return HOA_Hand;
    if (!strcmp(text, "off")) return HOA_Off;
    if (!strcmp(text, "auto")) return HOA_Auto;
    long v;
    // The digits 0 to 2 are taken as HOA_e values directly; -1 tells the caller that the text is
    // no mode.
    return Number(text, 0, 2, v) ? static_cast<int>(v) : -1;
}

std::string Set(const std::string& rest) {
    size_t close = rest.find(']');
    // Searched from the bracket on, so an equals sign inside the section name does not split the
    // line.
    size_t eq = rest.find('=', close == std::string::npos ? 0 : close);
    if (rest.empty() || rest[0] != '[' || close == std::string::npos || eq == std::string::npos)
        return "refused: set [section] key=value";
    std::string section = rest.substr(1, close - 1);
    std::string key = Trimmed(rest.substr(close + 1, eq - close - 1));
    // The key is trimmed but the value is not: "[A] b = 5" stores " 5" under "b", with the leading
    // space.
    std::string value = rest.substr(eq + 1);
    IniSection* acf = gData.acf;
    if (!acf) return "refused: no configuration";
    int rc = acf->editField(String(section.c_str()), String(key.c_str()), String(value.c_str()));
    // A new key is added with 0 (and a console line); a refusal is negative.
    if (rc == 0 && acf->searchField(String(section.c_str()), String(key.c_str()))) rc = 1;
    if (rc != 1) return std::string("refused: ") + (rc < 0 ? IniSection::refusalText(rc) : "not stored");
    // Reached only once the value is stored, so a refused request triggers nothing.
    TriggerACFReadAndWrite();
    return "ok";
}

#ifdef CTRL_CONTROL_REQUESTS
// A request as the dump shows it: the value of a secret setting masked.
std::string Masked(const std::string& line) {
    size_t close = line.find(']');
    // Split at the same bracket and equals sign as in Set, so the mask starts exactly where the
    // stored value does.
    size_t eq = line.find('=', close == std::string::npos ? 0 : close);
    if (line.compare(0, 4, "set ") != 0 || close == std::string::npos || eq == std::string::npos) return line;
    if (!IsSecretName(line.substr(close + 1, eq - close - 1).c_str())) return line;
    return line.substr(0, eq + 1) + kSecretMask;
}

std::atomic<bool> dumpAsked{false};
// These three are plain variables without a lock, so ControlRequestsInit and ControlRequestsServe
// must run on the same thread. Only dumpAsked is shared with the signal handler.
int passes = 0;
bool dumpNext = false;
std::string answers;

// A signal handler may do very little, so it just leaves a flag and the file work waits for
// ControlRequestsServe.
void OnDumpSignal(int) { dumpAsked.store(true); }

void WriteDump(const std::string& head) {
    std::string text = head + ControlStatusText();
    std::string tmp = std::string(kDumpFile) + ".tmp";
    FILE* f = OpenSecretFile(tmp.c_str());  // the request lines may name secrets
    if (!f) return;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    // Buffered text may reach the disk only at fclose, so its failure counts as a failed write.
    // The rename then does not happen and the previous dump stays; when it does, a reader sees
    // either the old dump or the whole new one.
    if (fclose(f) != 0) ok = false;
    if (ok) rename(tmp.c_str(), kDumpFile);
}
#endif
}  // namespace

std::string ControlRequest(const std::string& raw) {
    std::string line = Trimmed(raw);
    // A dump line needs no action of its own, since any request file that is served is followed by
    // a dump.
    if (line.empty() || line[0] == '#' || line == "dump") return "ok";
    size_t sp = line.find(' ');
    std::string verb = line.substr(0, sp);
    std::string rest = sp == std::string::npos ? "" : Trimmed(line.substr(sp + 1));
    if (verb == "set") return Set(rest);
    char a[32] = "", b[32] = "", c[32] = "";
    // The width 31 leaves room for the closing zero in each buffer. Words not given stay empty,
    // which Number and ModeOf refuse.
    int n = sscanf(rest.c_str(), "%31s %31s %31s", a, b, c);
    long relay, kind, arg = 0, byte, value;
    if (verb == "mode") {
        int mode = ModeOf(b);
        if (n != 2 || !Number(a, 1, NumRelays, relay) || mode < 0) return "refused: mode <relay 1-8> <hand|off|auto>";
        // Requests count relays from 1 and the manager from 0, so "mode 3 off" reaches relay 2.
        output_mgr.SetMode(static_cast<int>(relay - 1), mode);
        return "ok";
    }
    if (verb == "message") {
        long target;
        if (!strcmp(a, "all"))
            target = kMsgToAll;
        else if (!strcmp(a, "mgr"))
            target = kMsgToManager;
        else if (Number(a, 1, NumRelays, target))
            --target;
        else
            return "refused: message <relay 1-8|all|mgr> <kind> [arg]";
        // The third word is optional and arg is then 0. Its bounds keep the later cast to int from
        // changing the value.
        if (n < 2 || !Number(b, 0, 255, kind) || (n == 3 && !Number(c, -2147483647L, 2147483647L, arg)))
            return "refused: message <relay 1-8|all|mgr> <kind> [arg]";
        int result = output_mgr.Message(static_cast<int>(target), kMsgFromOutside, static_cast<int>(kind),
                                        static_cast<int>(arg));
        return "ok " + std::to_string(result);
    }
    if (verb == "alarm") {
        if (n != 2 || !Number(a, 0, SystemAlarms::kCount - 1, byte) || !Number(b, 0, 255, value))
            return "refused: alarm <byte 0-283> <value 0-255>";
        ControlsLock hold;
        LiveStoreByte(SV.alarms.byte[byte], static_cast<uint8_t>(value));
        return "ok";
    }
    return "refused: unknown request";
}

std::string ControlStatusText() {
    ControlsLock hold;
    std::string out;
    char line[200];
    for (int slot = 0; slot < 16; ++slot) {
        CtlOutput* c = output_mgr.Control(slot);
        // Relay slots are listed even without a control, with letter - and no locks. Slots from 8
        // up appear only when occupied, so slot 10 shows as P3.
        if (slot >= NumRelays && !c) continue;
        const OutStatus& r = SV.output[slot];
        snprintf(line, sizeof line,
                 "%c%d status=%d \"%s\" shown=%d ontime=%d mode=%d on=%d cyc=%d letter=%c locks=%08X\n",
                 slot < NumRelays ? 'R' : 'P', slot % NumRelays + 1, r.status, OutStText(r.status), r.secsShown,
                 r.onSecs, r.mode, r.on, r.cycleActive, c ? c->Letter() : '-',
                 c ? static_cast<unsigned>(c->LockMask()) : 0u);
        out += line;
    }
    snprintf(line, sizeof line, "coils=0x%02X\nalarms=", HW.RelayMask());
    out += line;
    for (int b = 0; b < SystemAlarms::kCount; ++b) {
        // Only bytes that are not zero are listed, so one missing from the alarms line reads 0.
        if (!SV.alarms.byte[b]) continue;
        snprintf(line, sizeof line, " %d=%d", b, SV.alarms.byte[b]);
        out += line;
    }
    out += "\n";
    return out;
}

#ifdef CTRL_CONTROL_REQUESTS
void ControlRequestsInit() {
    passes = 0;
    dumpNext = false;
    answers.clear();
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnDumpSignal;
    // System calls that the signal interrupts are resumed where the system allows it, instead of
    // failing with EINTR. Until the handler is installed, SIGUSR1 would end the process by
    // default.
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGUSR1, &sa, nullptr);
}

void ControlRequestsServe() {
    // The dump follows the pass after the requests, so it shows what they did.
    if (dumpNext) {
        dumpNext = false;
        WriteDump(answers);
        answers.clear();
    }
    // Reading and clearing in one step keeps a signal that arrives just afterwards for the next
    // pass.
    bool dump = dumpAsked.exchange(false);
    // The count goes up on every call, whether or not a dump was asked for. A signal also brings
    // the look at the request file forward.
    if (++passes % kPollEvery != 0 && !dump) return;
    if (FILE* f = fopen(kRequestFile, "re")) {
        char buf[256];
        while (fgets(buf, sizeof buf, f)) {
            std::string line = Trimmed(buf);
            if (line.empty()) continue;
            std::string answer = ControlRequest(line);
            answers += "request: " + Masked(line) + " -> " + answer + "\n";
        }
        fclose(f);
        // Removed once its lines have been carried out, so that the next look does not repeat
        // them.
        remove(kRequestFile);
        dumpNext = true;
        return;
    }
    // With no request file there is nothing to wait for, so the dump is written in this pass and
    // holds the status alone.
    if (dump) WriteDump("");
}
#else
void ControlRequestsInit() {}
void ControlRequestsServe() {}
#endif
