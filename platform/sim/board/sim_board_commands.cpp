// The control protocol of the simulated board: one text line in, "OK ..." or
// "ERR ..." out (further lines may follow OK). Inputs, relays and counters are
// numbered from 1 here, as on the unit's terminals and in its configuration.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "platform/sim/board/control_text.h"
#include "platform/sim/board/sim_board.h"
#include "platform/sim/board/sim_plant.h"

namespace plat::sim {

namespace {
// Control does not build this text from its branches, so a new command needs its own line here.
const char kHelp[] =
    "OK commands:\n"
    "  status | stats | help\n"
    "  key K... (a key legend character or ESC ENTER TAB BTAB UP DOWN LEFT RIGHT F1-F4)\n"
    "  hold [K...]            keys held at power-up (none: release)\n"
    "  di N 0|1               digital input N (1-9) open or closed\n"
    "  pulses N COUNT         add counter pulses on input N (1-9)\n"
    "  rate N HUNDREDTHS      a meter pulsing on input N at HUNDREDTHS/100 a second\n"
    "  sensor S CH VALUE      sensor S (1-4) channel 0 (sensor) or 1 (temperature): converter word\n"
    "  ma N VALUE             4-20 mA input N (1-8): converter word\n"
    "  relays | leds | beeps | ao | relaylog | ledlog\n"
    "  ao ma                  the 4-20 mA outputs' currents\n"
    "  totals                 the meter totals the program keeps in FRAM (-: never written, bad: the pair disagrees)\n"
    "  lcd [txt|controls]     LCD image: hex frame, text picture, or the panel's controls on it\n"
    "  fram [ADDR [N]] | fram poke ADDR HEX\n"
    "  rtc | rtc set YYYY/MM/DD HH:MM:SS\n"
    "  hw [base|full|HEX] | version [MAJOR MINOR LETTER BOARD] | absent on|off\n"
    "  fault KIND [code C] [count N] [after K] [value V] | fault clear\n"
    "      KIND: mute crc length sendfail short status noack\n"
    "  wire [N]               the last N link transactions\n"
    "  plant get | plant set NAME VALUE   the simulated tower (CTRL_PLANT=tower)\n";

// Base 0 takes decimal, 0x hex and a leading 0 as octal, so "010" is 8 and "08" is refused. The
// empty string is turned away first because strtol would read it as 0. errno catches numbers too
// large for a long, and out is written only on success.
bool parse_long(const std::string& s, long lo, long hi, long& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long v = strtol(s.c_str(), &end, 0);
    if (errno || !end || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

// The highest bit comes first, so relay or LED 1 is the rightmost digit: mask 5 gives "OK 0x05
// 00000101".
std::string mask_text(uint8_t mask) {
    char buf[64];
    std::string bits;
    for (int i = 7; i >= 0; --i) bits += (mask >> i) & 1 ? '1' : '0';
    snprintf(buf, sizeof buf, "OK 0x%02X %s", mask, bits.c_str());
    return buf;
}

std::string log_text(const std::vector<MaskChange>& log) {
    std::string out = "OK " + std::to_string(log.size()) + " changes\n";
    for (const MaskChange& c : log) {
        char line[48];
        snprintf(line, sizeof line, "%llu 0x%02X\n", static_cast<unsigned long long>(c.ms), c.mask);
        out += line;
    }
    return out;
}

// A total the program keeps as a float and its complement; "bad" when the
// two disagree.
std::string pair_text(const std::vector<uint8_t>& f, int value, int copy) {
    uint8_t b[4];
    bool blank = true;
    // Checked before the comparison, because in an unused FRAM both halves are 0xFF, which are not
    // complements and would be reported as bad.
    for (int i = 0; i < 4; ++i) blank = blank && f[static_cast<size_t>(value + i)] == 0xFF;
    if (blank) return "-";  // never written
    for (int i = 0; i < 4; ++i) {
        b[i] = f[static_cast<size_t>(value + i)];
        // Each byte must be the inverse of its partner: 0x41 goes with 0xBE.
        if (b[i] != static_cast<uint8_t>(~f[static_cast<size_t>(copy + i)])) return "bad";
    }
    float v;
    // The bytes are taken in the host's own order; memcpy avoids reading them through a float
    // pointer.
    memcpy(&v, b, sizeof v);
    char text[32];
    snprintf(text, sizeof text, "%.1f", static_cast<double>(v));
    return text;
}

// Flow slots 0-7 (4-20 mA inputs) and 8-16 (digital inputs), then the
// pump-stroke meters, where the program keeps them.
std::string totals_text(const std::vector<uint8_t>& f) {
    std::string out = "OK";
    // Both tables run downwards in steps of 4. AI1 is at 1526 with its complement at 1458, DI1 (k
    // = 8) at 1494 and 1426, and DI9 (k = 16) at 1462 and 1394, so the values end right above the
    // complements.
    for (int k = 0; k < 17; ++k)
        out += (k < 8 ? " AI" + std::to_string(k + 1) : " DI" + std::to_string(k - 7)) + "=" +
               pair_text(f, 1526 - 4 * k, 1458 - 4 * k);
    // Here each value sits next to its complement, so the step is 8: PF1 is at 1390 and 1386, PF9
    // at 1326 and 1322.
    for (int n = 0; n < 9; ++n) out += " PF" + std::to_string(n + 1) + "=" + pair_text(f, 1390 - 8 * n, 1386 - 8 * n);
    return out;
}

// The names must match exactly; k is left alone when none does.
bool fault_kind(const std::string& s, FaultKind& k) {
    static const struct {
        const char* name;
        FaultKind kind;
    } kinds[] = {{"mute", FaultKind::Mute},         {"crc", FaultKind::BadCrc},
                 {"length", FaultKind::BadLength},  {"sendfail", FaultKind::SendFail},
                 {"short", FaultKind::ShortWrite},  {"status", FaultKind::Status},
                 {"noack", FaultKind::NoAckPage}};
    for (const auto& e : kinds)
        if (s == e.name) {
            k = e.kind;
            return true;
        }
    return false;
}

const std::string kBadArgs = "ERR bad arguments (try help)";

// Key names from word `from` on; the first unknown one is returned in bad.
bool parse_keys(const std::vector<std::string>& w, size_t from, std::string& codes, std::string& bad) {
    for (size_t i = from; i < w.size(); ++i) {
        char k;
        if (!keypad_code(w[i], k)) {
            // Codes collected before the unknown word stay in codes, so a caller must drop them on
            // false, as Control does by returning an error.
            bad = w[i];
            return false;
        }
        codes += k;
    }
    return true;
}
}  // namespace

// The line is split at white space, and the first branch whose name, word count and number ranges
// all fit answers it. No lock is taken here: the methods it calls each lock mutex_, which is not
// recursive, so holding it around them would deadlock.
std::string SimBoard::Control(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string t; in >> t;) w.push_back(t);
    if (w.empty()) return "ERR empty command";
    const std::string& cmd = w[0];
    size_t argc = w.size() - 1;
    long a = 0, b = 0, c = 0;

    if (cmd == "help") return kHelp;
    if (cmd == "plant") {
        std::shared_ptr<SimPlant> plant = Plant();
        if (!plant) return "ERR no plant attached";
        // The plant gets the rest of the original line, not the split words; 5 is the length of
        // "plant". The local shared pointer keeps the plant alive during the call even if it is
        // detached.
        return plant->Control(line.substr(line.find("plant") + 5));
    }
    std::string codes, bad;
    if (cmd == "key") {
        if (!parse_keys(w, 1, codes, bad)) return "ERR unknown key " + bad;
        if (codes.empty()) return kBadArgs;
        // The count is read under a second lock, so it may already be lower than just after the
        // keys went in.
        return PressKeys(codes) ? "OK " + std::to_string(PendingKeys()) + " keys queued" : "ERR key queue full";
    }
    if (cmd == "hold") {
        if (!parse_keys(w, 1, codes, bad)) return "ERR unknown key " + bad;
        // Unlike "key", an empty list is valid here and releases the held keys.
        HoldKeys(codes);
        return "OK held '" + codes + "'";
    }
    if (cmd == "di" && argc == 2 && parse_long(w[1], 1, 9, a)) {
        bool closed = w[2] == "1" || w[2] == "closed" || w[2] == "on";
        if (!closed && w[2] != "0" && w[2] != "open" && w[2] != "off") return kBadArgs;
        // The user's 1-9 become the program's 0-8 and then the board's numbers: "di 1" sets board
        // input 6 and "di 4" board input 0. The range check above means BoardInput does not return
        // -1 here.
        SetDigitalInput(BoardInput(static_cast<int>(a) - 1), closed);
        return "OK";
    }
    if (cmd == "pulses" && argc == 2 && parse_long(w[1], 1, 9, a) && parse_long(w[2], 0, 1000000, b)) {
        // The counter has 16 bits, so large counts wrap: 1000000 pulses move it on by 16960.
        AddPulses(BoardInput(static_cast<int>(a) - 1), static_cast<unsigned>(b));
        return "OK";
    }
    if (cmd == "rate" && argc == 2 && parse_long(w[1], 1, 9, a) && parse_long(w[2], 0, 65535, b)) {
        SetCounterRate(BoardInput(static_cast<int>(a) - 1), static_cast<uint16_t>(b));
        return "OK";
    }
    // The range lets a converter word be given signed or unsigned; -1 and 65535 both end up as
    // 0xFFFF.
    if (cmd == "sensor" && argc == 3 && parse_long(w[1], 1, 4, a) && parse_long(w[3], -32768, 65535, c)) {
        if (w[2] == "0" || w[2] == "sensor")
            b = 0;
        else if (w[2] == "1" || w[2] == "temp")
            b = 1;
        else
            return kBadArgs;
        SetSensorWord(static_cast<int>(a) - 1, static_cast<int>(b), static_cast<uint16_t>(c));
        return "OK";
    }
    if (cmd == "ma" && argc == 2 && parse_long(w[1], 1, 8, a) && parse_long(w[2], -32768, 65535, b)) {
        SetAnalogInput(static_cast<int>(a) - 1, static_cast<uint16_t>(b));
        return "OK";
    }
    if (cmd == "relays" && argc == 0) return mask_text(Relays());
    if (cmd == "leds" && argc == 0) return mask_text(Leds());
    if (cmd == "relaylog" && argc == 0) return log_text(RelayLog());
    if (cmd == "ledlog" && argc == 0) return log_text(LedLog());
    if (cmd == "beeps" && argc == 0) return "OK " + std::to_string(Beeps());
    if (cmd == "ao" && argc == 0) {
        auto ao = AnalogOutputs();
        return "OK " + std::to_string(ao[0]) + " " + std::to_string(ao[1]) + " " + std::to_string(ao[2]) + " " +
               std::to_string(ao[3]);
    }
    if (cmd == "ao" && argc == 1 && w[1] == "ma") {
        std::string out = "OK";
        for (uint16_t c : AnalogOutputs()) {
            char v[16];
            // The 16-bit word spans 16 mA above a floor of 4: 0 gives 4.000, 32768 gives 12.000
            // and 65535 prints as 20.000.
            snprintf(v, sizeof v, " %.3f", 4.0 + c / 4096.0);
            out += v;
        }
        return out;
    }
    if (cmd == "totals" && argc == 0) return totals_text(Fram());
    if (cmd == "lcd" && argc == 0) {
        auto image = LcdImage();
        return "OK " + to_hex(image.data(), image.size());
    }
    // The frame count and the listing are read under separate locks, so a frame arriving in
    // between can make them differ by one.
    if (cmd == "lcd" && argc == 1 && w[1] == "controls") return "OK frames=" + std::to_string(LcdFrames()) + "\n" + LcdControls();
    if (cmd == "lcd" && argc == 1 && w[1] == "txt") return "OK frames=" + std::to_string(LcdFrames()) + "\n" + LcdText();
    // The address is checked here, while the length is left to PokeFram, which refuses data
    // running past the end, such as two bytes at 2047.
    if (cmd == "fram" && argc == 3 && w[1] == "poke" && parse_long(w[2], 0, kFramSize - 1, a)) {
        std::vector<uint8_t> bytes;
        if (!from_hex(w[3], bytes) || !PokeFram(static_cast<int>(a), bytes)) return kBadArgs;
        return "OK";
    }
    if (cmd == "fram" && argc <= 2) {
        a = 0;
        b = kFramSize;
        if (argc >= 1 && !parse_long(w[1], 0, kFramSize - 1, a)) return kBadArgs;
        // The limit depends on the address parsed just before, so the order matters: from address
        // 2000 at most 48 bytes can be asked for. This keeps the hex dump below inside the copy.
        if (argc == 2 && !parse_long(w[2], 1, kFramSize - a, b)) return kBadArgs;
        if (argc == 1) b = kFramSize - a;
        std::vector<uint8_t> f = Fram();
        return "OK " + to_hex(f.data() + a, static_cast<size_t>(b));
    }
    if (cmd == "rtc" && argc == 0) return "OK " + RtcText();
    // Splitting the line separated the date from the time, so they are joined again with one
    // space. The reply reads the clock back instead of echoing the input.
    if (cmd == "rtc" && argc == 3 && w[1] == "set")
        return SetRtcText(w[2] + " " + w[3]) ? "OK " + RtcText() : "ERR bad time (YYYY/MM/DD HH:MM:SS)";
    if (cmd == "hw" && argc <= 1) {
        if (argc == 1) {
            uint16_t bits;
            if (!ParseProfile(w[1], bits)) return kBadArgs;
            SetProfile(bits);
        }
        char buf[32];
        // Reads the profile back in both forms, so the reply to a change shows the bits now in
        // force.
        snprintf(buf, sizeof buf, "OK 0x%04X", Profile());
        return buf;
    }
    if (cmd == "version" && argc == 4 && parse_long(w[1], 0, 255, a) && parse_long(w[2], 0, 255, b) &&
        w[3].size() == 1 && parse_long(w[4], 0, 255, c)) {
        SetVersions(static_cast<uint8_t>(a), static_cast<uint8_t>(b), w[3][0], static_cast<uint8_t>(c));
        return "OK";
    }
    if (cmd == "absent" && argc == 1 && (w[1] == "on" || w[1] == "off")) {
        SetAbsent(w[1] == "on");
        return "OK";
    }
    // Has to come before the general branch, which would look up "clear" as a kind and answer that
    // the fault is unknown.
    if (cmd == "fault" && argc == 1 && w[1] == "clear") {
        ClearFaults();
        return "OK";
    }
    if (cmd == "fault" && argc >= 1) {
        BoardFault f;
        if (!fault_kind(w[1], f.kind)) return "ERR unknown fault " + w[1];
        // Options come as name and value pairs in free order, and a repeated name takes the last
        // value. Those not given keep the defaults of BoardFault: every command, until cleared,
        // none let through first.
        for (size_t i = 2; i + 1 < w.size(); i += 2) {
            long v;
            // The lower limit is -1 because code and count use it for every command and for no
            // end.
            if (!parse_long(w[i + 1], -1, 1000000, v)) return kBadArgs;
            if (w[i] == "code")
                f.code = static_cast<int>(v);
            else if (w[i] == "count")
                f.count = static_cast<int>(v);
            else if (w[i] == "after")
                f.after = static_cast<int>(v);
            else if (w[i] == "value")
                f.value = static_cast<int>(v);
            else
                return kBadArgs;
        }
        // The command, the kind and whole pairs make an even number of words. "fault mute code"
        // has three: the loop above stops short of the lone name, and this refuses it before
        // anything is added.
        if (w.size() % 2) return kBadArgs;
        AddFault(f);
        return "OK " + std::to_string(FaultCount()) + " faults";
    }
    if ((cmd == "status" || cmd == "stats") && argc == 0) {
        char buf[512];
        // Each value is fetched under its own lock, so on a busy board the figures may come from
        // slightly different moments. The field lcd= is the number of commands with code 28.
        snprintf(buf, sizeof buf,
                 "OK hw=0x%04X absent=%d relays=0x%02X leds=0x%02X beeps=%d keys=%zu frames=%u resets=%u "
                 "watchdogs=%u heartbeats=%u lcd=%u faults=%zu rtc=%s",
                 Profile(), Absent() ? 1 : 0, Relays(), Leds(), Beeps(), PendingKeys(), LcdFrames(), Resets(),
                 Watchdogs(), HeartbeatToggles(), CommandCount(28), FaultCount(), RtcText().c_str());
        return buf;
    }
    if (cmd == "wire" && argc <= 1) {
        a = 20;
        if (argc == 1 && !parse_long(w[1], 1, 8192, a)) return kBadArgs;
        std::vector<WireRecord> wire = Wire();
        // Starts N records before the end, or at 0 when there are fewer: 100 records and N = 20
        // start at 80. The comparison comes first because the unsigned subtraction would wrap.
        size_t from = wire.size() > static_cast<size_t>(a) ? wire.size() - static_cast<size_t>(a) : 0;
        std::string out = "OK " + std::to_string(wire.size() - from) + " transactions\n";
        for (size_t i = from; i < wire.size(); ++i)
            out += std::to_string(wire[i].ms) + (wire[i].write ? " W " : " R ") +
                   to_hex(wire[i].bytes.data(), wire[i].bytes.size()) + "\n";
        return out;
    }
    // Known commands arrive here too when their word count or a number does not fit, because those
    // checks are part of the branch conditions.
    return "ERR unknown command or bad arguments: " + cmd + " (try help)";
}

}  // namespace plat::sim
