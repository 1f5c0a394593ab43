// The co-processor firmware of the simulated board: takes request packets,
// runs the command and leaves the reply for the next read. Written from the
// board's side of the protocol, apart from the controller's link code, so the
// two check each other.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/plat.h"
#include "platform/sim/board/sim_board.h"
#include "platform/sim/board/sim_plant.h"

namespace plat::sim {

// Used for checking requests and for sealing replies. Empty input returns the start value 0xFFFF;
// the single byte 0x00 gives 0x0F87.
uint16_t board_crc16(const uint8_t* data, size_t n) {
    // Bit by bit, reflected polynomial 0x8408, no final XOR.
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

namespace {
enum : uint8_t { kOk = 0, kUnknownCommand = 2, kBadArgument = 3 };
constexpr unsigned kAddress = 0x21;

// Sizes count the payload alone, without the five framing bytes: length, the byte echoed in the
// reply, command or status, and the two CRC bytes.
struct CommandShape {
    int payload;  // expected request payload, -1 when it varies
    int reply;    // reply payload, -1 when it depends on the request
};

// Request and reply sizes of each command code; {-2, 0} marks an unknown code.
CommandShape shape(uint8_t code) {
    switch (code) {
        case 1: case 7: case 28: case 53: return {0, 0};
        case 2: return {0, 3};
        case 3: case 4: case 5: case 6: return {0, 1};
        case 8: case 52: return {1, 2};
        case 9: return {1, 4};
        case 10: return {1, 0};
        case 11: case 13: return {2, 0};
        case 12: return {1, 1};
        case 14: return {3, -1};
        case 15: case 16: return {-1, 0};
        case 17: case 20: case 22: case 25: return {1, 0};
        case 18: return {4, 0};
        case 19: case 21: return {2, 0};
        case 26: case 27: return {1, -1};
        case 29: case 32: case 33: return {0, 2};
        case 30: return {0, 20};
        case 31: return {20, 0};
        case 34: return {1, 4};
        case 35: return {4, 0};
        case 36: case 38: case 39: case 43: return {3, 0};
        case 37: return {1, 2};
        case 40: return {1, 128};
        case 41: return {0, 3};
        case 42: return {4, 1};
        default:
            if (code >= 44 && code <= 51) return {128, 1};
            return {-2, 0};
    }
}

// Settles a reply size that depends on the request, where p is the request payload and n its
// length. The length is tested before p is read. For the key commands a maximum of 5 gives 6
// bytes, a count and five keys, while 200 is capped at 128.
int reply_size(uint8_t code, const uint8_t* p, int n) {
    CommandShape s = shape(code);
    if (s.reply >= 0) return s.reply;
    if (n < 1) return 0;
    if (code == 14) return n >= 3 ? (p[2] > 16 ? 16 : p[2]) : 0;
    return p[0] + 1 > 128 ? 128 : p[0] + 1;  // keys: maximum + 1
}

// Low byte first: 0x34, 0x12 reads as 0x1234.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void put_le16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
    v[at] = static_cast<uint8_t>(x & 0xFF);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
}

// Sensor board s (0-3) is fitted: board 1 always, 2-4 by detect bits 9-11.
uint16_t sensor_bit(int s) { return s == 0 ? 0 : static_cast<uint16_t>(1u << (8 + s)); }
constexpr uint16_t kInputBoardBit = 0x0010;
constexpr uint16_t kFloating = 0x4000;  // an open converter input: invalid
}  // namespace

// Walks the faults in list order and uses up the first that is due; a negative code in a fault
// matches every command. Each matching call that finds "after" above zero lowers it and looks
// further, so after = 2 with count = 1 fires on the third match and is then removed. A count of 0
// never runs out.
bool SimBoard::TakeFaultLocked(FaultKind kind, int code, int* value) {
    for (size_t i = 0; i < faults_.size(); ++i) {
        BoardFault& f = faults_[i];
        if (f.kind != kind || (f.code >= 0 && f.code != code)) continue;
        if (f.after > 0) {
            --f.after;
            continue;
        }
        // Copied out before the erase below, which would leave f dangling.
        if (value) *value = f.value;
        if (f.count > 0 && --f.count == 0) faults_.erase(faults_.begin() + static_cast<long>(i));
        return true;
    }
    return false;
}

// Fail is tried first, and when it fires a waiting ShortWrite fault is not used up.
SimBoard::SendAction SimBoard::SendFaultLocked(int code) {
    if (TakeFaultLocked(FaultKind::SendFail, code, nullptr)) return SendAction::Fail;
    if (TakeFaultLocked(FaultKind::ShortWrite, code, nullptr)) return SendAction::Short;
    return SendAction::None;
}

// Runs a whole request during the write: bus faults first, then framing and CRC, then the command,
// and last the reply is built into reply_ for I2cRead. A dropped or muted packet still returns n,
// because the bus transfer itself worked; the sender notices by finding no reply.
ssize_t SimBoard::I2cWrite(const uint8_t* data, size_t n, unsigned address) {
    // Sleeps before taking the mutex, so other threads can use the board meanwhile. A full page
    // packet of 133 bytes takes (133 + 8) * 9 / 400000 s, about 3172 microseconds.
    if (lcd_bus_time_.load() && n >= 3 && (data[2] == 28 || (data[2] >= 44 && data[2] <= 51))) {
        // Nine clocks a byte at 400 kHz, the request and a short reply.
        constexpr size_t kReplyBytes = 8;
        std::this_thread::sleep_for(std::chrono::microseconds((n + kReplyBytes) * 9 * 1000000 / 400000));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    RecordLocked(true, data, n);
    if (absent_ || in_reset_ || address != kAddress) {
        errno = ENXIO;  // nobody acknowledges the address
        return -1;
    }
    // A packet too short to hold a command gets -1, which matches just the faults set for any
    // command.
    int code = n >= 3 ? data[2] : -1;
    // The link repeats a packet it could not send: that is the same command.
    std::vector<uint8_t> bytes(data, data + n);
    SendAction action;
    // A resend gets the same outcome without using up another fault, so a fault with count 1
    // spoils one command however often the link repeats it. A different packet ends this.
    if (!retry_bytes_.empty() && bytes == retry_bytes_) {
        action = retry_action_;
    } else {
        action = SendFaultLocked(code);
    }
    if (action != SendAction::None) {
        retry_bytes_ = bytes;
        retry_action_ = action;
        ready_ = false;
        reply_.clear();
        if (action == SendAction::Fail) {
            errno = EIO;
            return -1;
        }
        // A short write reports half the bytes, 66 of 133, and at least 1. The packet is not
        // executed.
        return static_cast<ssize_t>(n > 1 ? n / 2 : 1);
    }
    retry_bytes_.clear();
    ready_ = false;
    reply_.clear();

    // A packet with a bad length or CRC is dropped: no reply.
    if (n < 5 || data[0] != n || n > 133) return static_cast<ssize_t>(n);
    uint16_t crc = le16(data + n - 2);
    if (board_crc16(data, n - 2) != crc) return static_cast<ssize_t>(n);

    uint8_t cmd = data[2];
    // Counted before the mute check, so a muted command shows up in the counts though it is never
    // run.
    ++command_counts_[cmd];
    if (TakeFaultLocked(FaultKind::Mute, cmd, nullptr)) return static_cast<ssize_t>(n);
    // The command range is tested first, so other commands cannot use up a page fault.
    bool drop_page = cmd >= 44 && cmd <= 51 && TakeFaultLocked(FaultKind::NoAckPage, cmd, nullptr);

    int pn = static_cast<int>(n) - 5;
    Reply r = HandleLocked(cmd, data + 3, pn, drop_page);
    int m = reply_size(cmd, data + 3, pn);
    // Forces the payload to the size the command promises, filled with zeros. A rejected request
    // therefore still gets a full-length reply: command 2 with a wrong payload returns status 3
    // and three zero bytes.
    r.payload.resize(static_cast<size_t>(m), 0);
    uint8_t status = r.status & 0x3F;
    // Tested after the command has run, so a command 26 that takes the last key already reports
    // none waiting.
    if (!keys_.empty()) status |= 0x40;  // a key press is waiting
    int forced = 0;
    // A forced status replaces the whole byte, the key bit included.
    if (TakeFaultLocked(FaultKind::Status, cmd, &forced)) status = static_cast<uint8_t>(forced);

    reply_.clear();
    reply_.push_back(static_cast<uint8_t>(m + 5));
    reply_.push_back(data[1]);
    reply_.push_back(status);
    reply_.insert(reply_.end(), r.payload.begin(), r.payload.end());
    // Changed before the CRC is computed, so the CRC is valid and the length alone is wrong.
    if (TakeFaultLocked(FaultKind::BadLength, cmd, nullptr)) reply_[0] = static_cast<uint8_t>(m + 6);
    uint16_t out = board_crc16(reply_.data(), reply_.size());
    // Flipping bits after the calculation guarantees a mismatch while the rest of the reply stays
    // correct.
    if (TakeFaultLocked(FaultKind::BadCrc, cmd, nullptr)) out ^= 0x5A5A;
    reply_.push_back(static_cast<uint8_t>(out & 0xFF));
    reply_.push_back(static_cast<uint8_t>(out >> 8));
    ready_ = true;
    return static_cast<ssize_t>(n);
}

// Hands out what the last write left in reply_. The buffer is kept, so a repeated read returns the
// same bytes; with no reply pending the caller sees nothing but 0xFF, and a read longer than the
// reply is padded with it.
ssize_t SimBoard::I2cRead(uint8_t* data, size_t n, unsigned address) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (absent_ || in_reset_ || address != kAddress) {
        errno = ENXIO;
        return -1;
    }
    // A read clocks out the reply (again, if asked twice), then idle bytes.
    for (size_t i = 0; i < n; ++i) data[i] = i < reply_.size() ? reply_[i] : 0xFF;
    ready_ = false;
    RecordLocked(false, data, n);
    return static_cast<ssize_t>(n);
}

// Validates the request against the shape table, then runs it or passes it to a group handler. The
// caller holds the mutex and later pads or cuts the payload, so error paths may leave it empty.
SimBoard::Reply SimBoard::HandleLocked(uint8_t code, const uint8_t* p, int n, bool drop_page) {
    Reply r;
    CommandShape s = shape(code);
    if (s.payload == -2) {
        r.status = kUnknownCommand;
        return r;
    }
    // This exact match lets the cases below index p without length checks. Commands 15 and 16 have
    // a varying size and must check n themselves.
    if (s.payload >= 0 && n != s.payload) {
        r.status = kBadArgument;
        return r;
    }
    switch (code) {
        case 1:
            ++watchdogs_;
            return r;
        case 2:
            r.payload = {fw_major_, fw_minor_, fw_letter_};
            return r;
        case 3:
            r.payload = {board_version_};
            return r;
        case 4:
            r.payload = {0xA5};
            return r;
        case 5:  // a board held in reset takes no command, so it is always running
            r.payload = {0};
            return r;
        case 6:
            r.payload = {reset_cause_};
            return r;
        case 7:  // the flasher's own protocol is not simulated
            return r;
        case 14: case 15: case 16: case 17: case 18:
            return FramLocked(code, p, n);
        case 19: case 21:
            // p[0] is a bit number from 0 to 7 and p[1] says on or off. With relays_ at 0x01, the
            // payload {3, 1} gives 0x09; going through the setter keeps this path the same as the
            // whole-byte commands 20 and 22.
            if (p[0] > 7) {
                r.status = kBadArgument;
                return r;
            }
            if (code == 19)
                SetRelaysLocked(static_cast<uint8_t>(p[1] ? relays_ | (1u << p[0]) : relays_ & ~(1u << p[0])));
            else
                SetLedsLocked(static_cast<uint8_t>(p[1] ? leds_ | (1u << p[0]) : leds_ & ~(1u << p[0])));
            return r;
        case 20:
            SetRelaysLocked(p[0]);
            return r;
        case 22:
            SetLedsLocked(p[0]);
            return r;
        case 25:
            beeps_ += p[0];
            return r;
        case 26: case 27: {
            // Limited to 127 so that the count byte and the keys fit in 128 bytes. With a maximum
            // of 5 and two keys waiting, the reply is 2, the two keys and three zeros.
            int max = p[0] > 127 ? 127 : p[0];
            r.payload.assign(static_cast<size_t>(max) + 1, 0);
            int k = 0;
            if (code == 26) {
                // Command 26 removes the keys it reports and leaves those beyond the maximum
                // queued; command 27 copies the held keys and changes nothing.
                while (k < max && !keys_.empty()) {
                    r.payload[static_cast<size_t>(1 + k++)] = static_cast<uint8_t>(keys_.front());
                    keys_.pop_front();
                }
            } else {
                for (; k < max && k < static_cast<int>(held_.size()); ++k)
                    r.payload[static_cast<size_t>(1 + k)] = static_cast<uint8_t>(held_[static_cast<size_t>(k)]);
            }
            r.payload[0] = static_cast<uint8_t>(k);
            return r;
        }
        case 28:
            // Clearing the mask discards a partly received frame; the last complete image stays as
            // it is.
            lcd_mask_ = 0;
            return r;
        case 29:
            r.payload.assign(2, 0);
            put_le16(r.payload, 0, profile_);
            return r;
        case 30: case 31:
            return RtcLocked(code, p, n);
        case 32: case 33: {
            uint64_t ms = plat::monotonic_ms();
            r.payload.assign(2, 0);
            // Both values are cut to 16 bits and wrap: the seconds of command 32 after 65536 s,
            // the milliseconds of command 33 after about 65.5 s.
            put_le16(r.payload, 0, static_cast<uint16_t>(code == 32 ? ms / 1000 : ms));
            return r;
        }
        case 8: case 9: case 10: case 11: case 12: case 13: case 52:
            return InputLocked(code, p, n);
        case 34: case 35: case 36: case 37: case 38: case 43:
            return AnalogLocked(code, p, n);
        case 39:
            debug_mask_[p[0]] = le16(p + 1);
            return r;
        case 40:
            r.payload.assign(128, 0);
            put_le16(r.payload, 0, debug_mask_[p[0]]);
            return r;
        case 41:
            r.payload = {1, 0x55, 0xAA};
            return r;
        case 42: {
            uint16_t at = le16(p + 1);
            if (at >= eeprom_.size()) {
                r.status = kBadArgument;
                return r;
            }
            // A nonzero p[0] stores p[3] first, so the reply shows the byte as it now stands; for
            // a plain read p[3] is ignored.
            if (p[0]) eeprom_[at] = p[3];
            r.payload = {eeprom_[at]};
            return r;
        }
        case 53:
            ++progress_bars_;
            return r;
        default:
            if (code >= 44 && code <= 51) return LcdPageLocked(code - 44, p, n, drop_page);
            r.status = kUnknownCommand;
            return r;
    }
}

// Handles the FRAM commands 14 to 18. Addresses are 16-bit but the sums are done in int, so a
// range running past the end is caught instead of wrapping to the start.
SimBoard::Reply SimBoard::FramLocked(uint8_t code, const uint8_t* p, int n) {
    Reply r;
    switch (code) {
        case 14: {
            // The cap of 16 must agree with the one in reply_size, which fixes the length of the
            // reply.
            int at = le16(p), len = p[2] > 16 ? 16 : p[2];
            if (at + len > kFramSize) {
                r.status = kBadArgument;
                return r;
            }
            r.payload.assign(fram_.begin() + at, fram_.begin() + at + len);
            return r;
        }
        case 15: case 16: {
            // n < 3 must come first, since the other tests read p[2]. Four data bytes need n = 7:
            // two for the address, one for the count, four of data.
            if (n < 3 || p[2] > 16 || n != 3 + p[2] || le16(p) + p[2] > kFramSize) {
                r.status = kBadArgument;
                return r;
            }
            int at = le16(p), len = p[2];
            for (int i = 0; i < len; ++i) {
                // Plain writes into the protected area are ignored while it is protected.
                if (code == 15 && fram_protected_ && at + i >= kProtectedFrom) continue;
                fram_[static_cast<size_t>(at + i)] = p[3 + i];
            }
            SaveFramLocked(at, len);
            return r;
        }
        case 17:
            fram_protected_ = p[0] != 0;
            return r;
        default: {  // 18: clear an inclusive range
            // Both ends are included: 10 to 13 clears four bytes, and equal ends clear one.
            // Protected bytes are skipped without an error.
            int from = le16(p), to = le16(p + 2);
            if (from > to || to >= kFramSize) {
                r.status = kBadArgument;
                return r;
            }
            for (int a = from; a <= to; ++a)
                if (!(fram_protected_ && a >= kProtectedFrom)) fram_[static_cast<size_t>(a)] = 0;
            SaveFramLocked(from, to - from + 1);
            return r;
        }
    }
}

// Collects eight pages of 128 bytes in a pending buffer and copies it to the visible image once
// all eight bits are set, so a half-sent frame is never shown. Pages may come in any order, and a
// repeated page overwrites its earlier data.
SimBoard::Reply SimBoard::LcdPageLocked(int page, const uint8_t* p, int, bool drop) {
    Reply r;
    if (lcd_mask_ == 0xFF) lcd_mask_ = 0;  // pages after a complete frame start the next one
    if (!drop) {
        memcpy(lcd_pending_.data() + 128 * page, p, 128);
        lcd_mask_ = static_cast<uint8_t>(lcd_mask_ | (1u << page));
        if (lcd_mask_ == 0xFF) {
            lcd_image_ = lcd_pending_;
            ++lcd_frames_;
        }
    }
    // The reply is the mask of pages held so far: 0x07 after pages 0, 1 and 2. A dropped page
    // leaves its bit clear, which is how the sender can tell it is lacking.
    r.payload = {lcd_mask_};
    return r;
}

std::string SimBoard::RtcTextLocked() {
    // The clock is stored as an offset from the platform time, so it keeps running without being
    // updated.
    time_t t = plat::time() + static_cast<time_t>(rtc_offset_);
    struct tm tm {};
    localtime_r(&t, &tm);
    char text[64];
    snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
             tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

bool SimBoard::ParseRtcLocked(const std::string& text) {
    int y, mo, d, h, mi, s;
    char tail;
    // The extra %c catches trailing text: a clean string converts exactly 6 fields, while one more
    // character makes it 7 and the text is refused.
    if (sscanf(text.c_str(), "%4d/%2d/%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6) return false;
    if (y < 2000 || y > 2099 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59 || h < 0 ||
        mi < 0 || s < 0)
        return false;
    struct tm tm {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // Leaves it to mktime to work out whether daylight saving time applies on that date.
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    if (t == static_cast<time_t>(-1)) return false;
    // Setting the clock one hour ahead stores 3600. The offset is changed after all checks, so
    // refused text leaves the clock alone.
    rtc_offset_ = static_cast<int64_t>(t) - static_cast<int64_t>(plat::time());
    SaveRtcLocked();
    return true;
}

SimBoard::Reply SimBoard::RtcLocked(uint8_t code, const uint8_t* p, int) {
    Reply r;
    if (code == 30) {
        std::string text = RtcTextLocked();
        r.payload.assign(20, 0);
        // The text has 19 characters, so the twentieth byte stays zero and ends the string.
        memcpy(r.payload.data(), text.data(), text.size() < 19 ? text.size() : 19);
        return r;
    }
    // The 20 bytes need not contain a zero, so the length is bounded here before the string is
    // built.
    std::string text(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), 20));
    if (!ParseRtcLocked(text)) r.status = kBadArgument;
    return r;
}

// Every input command carries the input number in p[0], so one range check covers all the indexing
// below.
SimBoard::Reply SimBoard::InputLocked(uint8_t code, const uint8_t* p, int) {
    Reply r;
    int in = p[0];
    if (in >= kInputs) {
        r.status = kBadArgument;
        return r;
    }
    size_t i = static_cast<size_t>(in);
    uint64_t now = plat::monotonic_ms();
    // The plant is synced before its pulses are reported, so that the reply reflects the present
    // moment and not the previous sync.
    if (code == 8 || code == 9 || code == 52) PlantSyncLocked();
    switch (code) {
        case 8:  // pulses since the last read
            r.payload.assign(2, 0);
            put_le16(r.payload, 0, counters_[i]);
            // Reading with command 8 empties the counter, so each pulse is reported once; command
            // 9 leaves the count standing.
            counters_[i] = 0;
            break;
        case 9:
            r.payload.assign(4, 0);
            put_le16(r.payload, 0, counters_[i]);
            // Milliseconds since counter_since_, which command 10 sets, cut to 16 bits: 70000 ms
            // is reported as 4464.
            put_le16(r.payload, 2, static_cast<uint16_t>(now - counter_since_[i]));
            break;
        case 10:
            counters_[i] = 0;
            counter_since_[i] = now;
            break;
        case 11:
            filters_[i] = p[1];
            break;
        case 12:
            r.payload = {inputs_[i]};
            break;
        case 13:
            monitors_[i] = p[1];
            break;
        default: {  // 52: what the meters on the input pulse at now
            // The reply is in hundredths: a plant rate of 2.5 adds 250 to whatever rate is set for
            // the input.
            double rate = rates_[i] + (plant_ ? plant_->PulseRate(in) * 100.0 : 0.0);
            r.payload.assign(2, 0);
            // Rounds to the nearest whole number, 249.6 to 250, and caps at 65535 because a larger
            // double does not fit the 16-bit cast.
            put_le16(r.payload, 0, static_cast<uint16_t>(rate > 65535.0 ? 65535.0 : rate + 0.5));
            break;
        }
    }
    return r;
}

// Each successful case returns by itself; a break means a bad channel and leads to the
// kBadArgument at the end.
SimBoard::Reply SimBoard::AnalogLocked(uint8_t code, const uint8_t* p, int) {
    Reply r;
    int ch = p[0];
    switch (code) {
        case 34:
            if (ch > 3) break;
            PlantSyncLocked();
            r.payload.assign(4, 0);
            {
                // Channel 0 is accepted before sensor_bit is used, as its bit is 0 and tests
                // nothing.
                bool fitted = ch == 0 || FittedLocked(sensor_bit(ch));
                put_le16(r.payload, 0, fitted ? sensors_[ch][0] : kFloating);
                put_le16(r.payload, 2, fitted ? sensors_[ch][1] : kFloating);
            }
            return r;
        // Accepted for channels 0 to 3, but the values are not stored and change nothing on the
        // board.
        case 35: case 36:
            if (ch > 3) break;
            return r;
        case 37:
            if (ch > 7) break;
            r.payload.assign(2, 0);
            {
                size_t i = static_cast<size_t>(ch);
                uint16_t word = analog_in_[i];
                // A word marked in analog_set_ takes precedence, so the plant is not asked for
                // that channel.
                if (plant_ && !analog_set_[i]) {
                    PlantSyncLocked();
                    plant_->AnalogWord(ch, word);
                }
                put_le16(r.payload, 0, FittedLocked(kInputBoardBit) ? word : kFloating);
            }
            return r;
        case 38:
            // Detect bits 0 to 3 stand for the four outputs, channel 2 being 0x0004. An output
            // that is not fitted is refused, unlike an unfitted input, which reads as floating.
            if (ch > 3 || !FittedLocked(static_cast<uint16_t>(1u << ch))) break;
            analog_out_[static_cast<size_t>(ch)] = le16(p + 1);
            return r;
        default:  // 43
            if (ch > 3) break;
            latch2_[ch][0] = p[1];
            latch2_[ch][1] = p[2];
            // p[1] sets bits and p[2] clears them, with clearing winning when a bit is in both.
            // From 0x05, setting 0x02 and clearing 0x01 gives 0x06.
            latch_bits_[ch] = static_cast<uint8_t>((latch_bits_[ch] | p[1]) & ~p[2]);
            return r;
    }
    r.status = kBadArgument;
    return r;
}

}  // namespace plat::sim
