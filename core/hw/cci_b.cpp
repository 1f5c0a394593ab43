/*
 * Packs each board operation's arguments into one shared buffer, hands it to the packet link and
 * unpacks the reply from the same buffer. Because that buffer is shared, an operation or its
 * helper holds the lock from the first byte packed to the last byte unpacked; Exchange, Reply8 and
 * Reply16 take no lock and count on their caller for it. Words of two bytes travel low byte first.
 * Output arguments are written only on result 0, so a failed call leaves the caller's values as
 * they were.
 */
#include "core/hw/cci_b.h"

#include <cstring>

CCI_B CI;

namespace {
// Low byte first: 0x1234 is stored as 34 12. Bits above the low 16 are dropped, so a negative int
// goes out as its 16-bit two's complement.
void put16(uint8_t* p, unsigned v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
unsigned short get16(const uint8_t* p) { return static_cast<unsigned short>(p[0] | (p[1] << 8)); }

// Limits a transfer to 0-16 bytes: -1 gives 0, 40 gives 16. The result code does not tell the
// caller about the cut, so longer ranges have to be split before they get here.
int fram_chunk(int length) {
    if (length < 0) return 0;
    return length > kFramChunk ? kFramChunk : length;
}
}  // namespace

CCI_B::CCI_B() : enabled(1) { memset(buf, 0, sizeof buf); }

// The link's descriptor starts at -1, so this comes before the first command.
int CCI_B::Init() { return link.AVRCommsInit(); }

// Program numbers 0-2 become board numbers 6-8, and 3-8 become 0-5; for example 1 goes to 7 and 8
// goes to 5. Numbers outside 0-8 pass unchanged. The mapping is not its own inverse, so it must be
// applied exactly once per request.
void CCI_B::ReOrderCounter(int& counter) {
    // The board numbers its inputs with the three on-board contacts last.
    if (counter >= 0 && counter <= 2)
        counter += 6;
    else if (counter >= 3 && counter <= 8)
        counter -= 3;
}

// The link gets buf as both payload and reply area, so arguments needed after the call must be
// kept elsewhere or packed again.
int CCI_B::Exchange(uint8_t command, int n, int m) { return link.Command(command, buf, n, buf, m); }

// Makes up to three attempts under one hold of the lock, so no other command of this object comes
// between them. It stops at the first 0 and otherwise returns the last attempt's result. Repeating
// is harmless because the commands sent this way set a state and do not toggle it.
int CCI_B::Retried(uint8_t command, int n, uint8_t first, uint8_t second) {
    CritLock hold(lock);
    int rc = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The reply overwrites the payload.
        buf[0] = first;
        // With n = 1 this byte is stored but lies outside the payload.
        buf[1] = second;
        rc = Exchange(command, n, 0);
        if (rc == 0) break;
    }
    return rc;
}

// The caller holds the lock and has already packed n payload bytes; taking the lock only here
// would leave the packing unprotected.
int CCI_B::Reply8(uint8_t command, int n, unsigned char& value) {
    int rc = Exchange(command, n, 1);
    if (rc == 0) value = buf[0];
    return rc;
}

int CCI_B::Reply16(uint8_t command, int n, unsigned short& value) {
    int rc = Exchange(command, n, 2);
    if (rc == 0) value = get16(buf);
    return rc;
}

int CCI_B::Query8(uint8_t command, unsigned char& value) {
    CritLock hold(lock);
    return Reply8(command, 0, value);
}

int CCI_B::Query16(uint8_t command, unsigned short& value) {
    CritLock hold(lock);
    return Reply16(command, 0, value);
}

// The counter is passed by value, so reordering it does not change the caller's number.
int CCI_B::CounterWord(uint8_t command, int counter, unsigned short& value) {
    CritLock hold(lock);
    ReOrderCounter(counter);
    buf[0] = static_cast<uint8_t>(counter);
    return Reply16(command, 1, value);
}

int CCI_B::InputSwitch(uint8_t command, int input, unsigned char on) {
    CritLock hold(lock);
    ReOrderCounter(input);
    buf[0] = static_cast<uint8_t>(input);
    buf[1] = on;
    return Exchange(command, 2, 0);
}

int CCI_B::Watchdog() {
    CritLock hold(lock);
    return Exchange(kCiWatchdog, 0, 0);
}

int CCI_B::GetFirmwareRevision(unsigned char& major, unsigned char& minor, unsigned char& letter) {
    CritLock hold(lock);
    int rc = Exchange(kCiFirmwareRevision, 0, 3);
    if (rc == 0) {
        major = buf[0];
        minor = buf[1];
        letter = buf[2];
    }
    return rc;
}

int CCI_B::GetHWRevision(unsigned char& version) { return Query8(kCiHWRevision, version); }

int CCI_B::Test(unsigned char& value) { return Query8(kCiTest, value); }

int CCI_B::Status(unsigned char& value) { return Query8(kCiStatus, value); }

int CCI_B::ResetCode(unsigned char& code) { return Query8(kCiResetCode, code); }

int CCI_B::FirmwareUpgrade() {
    CritLock hold(lock);
    return Exchange(kCiFirmwareUpgrade, 0, 0);
}

int CCI_B::ReadCounter(int counter, unsigned short& count) { return CounterWord(kCiReadCounter, counter, count); }

int CCI_B::ReadCounterAndTime(int counter, unsigned short& count, unsigned short& time) {
    CritLock hold(lock);
    ReOrderCounter(counter);
    buf[0] = static_cast<uint8_t>(counter);
    int rc = Exchange(kCiReadCounterAndTime, 1, 4);
    // Count and time come from a single reply, so they belong to the same request; two separate
    // commands could not promise that.
    if (rc == 0) {
        count = get16(buf);
        time = get16(buf + 2);
    }
    return rc;
}

int CCI_B::ClearCounter(int counter) {
    CritLock hold(lock);
    ReOrderCounter(counter);
    buf[0] = static_cast<uint8_t>(counter);
    return Exchange(kCiClearCounter, 1, 0);
}

int CCI_B::DigitalFilter(int input, unsigned char on) { return InputSwitch(kCiDigitalFilter, input, on); }

int CCI_B::ReadDigitalInput(int input, bool& state) {
    CritLock hold(lock);
    ReOrderCounter(input);
    buf[0] = static_cast<uint8_t>(input);
    int rc = Exchange(kCiReadDigitalInput, 1, 1);
    if (rc == 0) state = buf[0] != 0;
    return rc;
}

int CCI_B::MonitorCounter(int input, unsigned char on) { return InputSwitch(kCiMonitorCounter, input, on); }

int CCI_B::CounterRate(int counter, unsigned short& rate) { return CounterWord(kCiCounterRate, counter, rate); }

// Moves at most 16 bytes per call: a length of 40 fills only data[0] to data[15] and can still
// return 0. CHardware::FRAM_Read does the splitting for longer ranges.
int CCI_B::ReadFRAM(unsigned short address, int length, unsigned char* data) {
    CritLock hold(lock);
    int chunk = fram_chunk(length);
    put16(buf, address);
    buf[2] = static_cast<uint8_t>(chunk);
    int rc = Exchange(kCiReadFRAM, 3, chunk);
    if (rc == 0 && chunk > 0) memcpy(data, buf, static_cast<size_t>(chunk));
    return rc;
}

// Shared by the plain and the protected write, which differ only in the command code. The payload
// is address, byte count and data, at most 3 + 16 = 19 bytes.
int CCI_B::FramWrite(uint8_t command, unsigned short address, int length, const unsigned char* data) {
    CritLock hold(lock);
    int chunk = fram_chunk(length);
    put16(buf, address);
    buf[2] = static_cast<uint8_t>(chunk);
    if (chunk > 0) memcpy(buf + 3, data, static_cast<size_t>(chunk));
    return Exchange(command, 3 + chunk, 0);
}

int CCI_B::WriteFRAM(unsigned short address, int length, const unsigned char* data) {
    return FramWrite(kCiWriteFRAM, address, length, data);
}

int CCI_B::WriteProtectedFRAM(unsigned short address, int length, const unsigned char* data) {
    return FramWrite(kCiWriteProtectedFRAM, address, length, data);
}

int CCI_B::ProtectFRAM(unsigned char on) {
    CritLock hold(lock);
    buf[0] = on;
    return Exchange(kCiProtectFRAM, 1, 0);
}

int CCI_B::ClearFRAM(unsigned short from, unsigned short to) {
    CritLock hold(lock);
    put16(buf, from);
    put16(buf + 2, to);
    return Exchange(kCiClearFRAM, 4, 0);
}

int CCI_B::Relay(int relay, unsigned char on) { return Retried(kCiRelay, 2, static_cast<uint8_t>(relay), on); }

int CCI_B::RelayAll(unsigned char mask) { return Retried(kCiRelayAll, 1, mask); }

int CCI_B::LED(int relay, unsigned char on) { return Retried(kCiLED, 2, static_cast<uint8_t>(relay), on); }

int CCI_B::LEDAll(unsigned char mask) { return Retried(kCiLEDAll, 1, mask); }

int CCI_B::Beep(int count) {
    CritLock hold(lock);
    buf[0] = static_cast<uint8_t>(count);
    return Exchange(kCiBeep, 1, 0);
}

// On entry count is the room in codes; the reply is a number followed by that many codes. Room for
// 10 asks for 11 bytes, and a room above 127 is cut to 127 so that the reply stays within 128. On
// failure count keeps the caller's value.
int CCI_B::KeyList(uint8_t command, char* codes, int& count) {
    CritLock hold(lock);
    // The reply is the maximum plus one bytes, which must fit one packet.
    int max = count < 0 ? 0 : (count > kAvrMaxPayload - 1 ? kAvrMaxPayload - 1 : count);
    buf[0] = static_cast<uint8_t>(max);
    int rc = Exchange(command, 1, max + 1);
    if (rc != 0) return rc;
    int k = buf[0];
    // The number comes from the board, so it is checked before the copy; a larger one would run
    // past the end of codes.
    if (k > max) return kAvrBadReply;
    if (k > 0) memcpy(codes, buf + 1, static_cast<size_t>(k));
    count = k;
    return 0;
}

int CCI_B::Keys(char* codes, int& count) { return KeyList(kCiKeys, codes, count); }

int CCI_B::PowerUpKeys(char* codes, int& count) { return KeyList(kCiPowerUpKeys, codes, count); }

// Sends the frame page by page, steered by the board: each page's reply is a mask of the pages it
// holds, and the lowest one still missing goes next. A reply of 0x05 leaves 0xFA missing, so page
// 1 follows. The lock is held for the whole frame, so other commands wait until it ends.
int CCI_B::LCD(const char* frame) {
    CritLock hold(lock);
    int rc = Exchange(kCiLCDStart, 0, 0);
    if (rc != 0) return rc;
    // Only page 0 is marked at first, since no reply has yet told which pages are missing.
    unsigned missing = 0x01;
    for (int sends = 0; sends < kLcdMaxPageSends; ++sends) {
        // At least one of the low eight bits is set here, so the search ends at a page from 0 to
        // 7.
        int page = 0;
        while (!(missing & (1u << page))) ++page;
        memcpy(buf, frame + kLcdPageBytes * page, kLcdPageBytes);
        rc = Exchange(static_cast<uint8_t>(kCiLCDPage0 + page), kLcdPageBytes, 1);
        // Status 5 does not end the transfer; if the mask is complete after it, the caller gets 5
        // and not 0.
        if (rc != 0 && rc != 5) return rc;
        missing = ~static_cast<unsigned>(buf[0]) & 0xFFu;
        if (missing == 0) return rc;
    }
    // The limit of 48 sends, six times the eight pages, ends the loop when the board keeps
    // reporting pages as missing.
    return kAvrNoReply;
}

int CCI_B::ProgressBar() {
    CritLock hold(lock);
    return Exchange(kCiProgressBar, 0, 0);
}

int CCI_B::HWDetect(unsigned short& bits) { return Query16(kCiHWDetect, bits); }

int CCI_B::GetTime(char* text) {
    CritLock hold(lock);
    int rc = Exchange(kCiGetTime, 0, kRtcTextBytes);
    if (rc == 0) {
        memcpy(text, buf, kRtcTextBytes);
        // The last byte is overwritten so that text ends within its 20 bytes whatever the board
        // sent.
        text[kRtcTextBytes - 1] = '\0';
    }
    return rc;
}

int CCI_B::SetTime(const char* text) {
    CritLock hold(lock);
    // The payload is 20 bytes long whatever the text, so the rest is zeroed to keep bytes of an
    // earlier command out of it. At most 19 characters are taken, which leaves a closing zero.
    memset(buf, 0, kRtcTextBytes);
    size_t len = strnlen(text, kRtcTextBytes - 1);
    memcpy(buf, text, len);
    return Exchange(kCiSetTime, kRtcTextBytes, 0);
}

int CCI_B::Seconds(unsigned short& value) { return Query16(kCiSeconds, value); }

int CCI_B::mSeconds(unsigned short& value) { return Query16(kCimSeconds, value); }

int CCI_B::SensorRead(int channel, short& first, short& second) {
    CritLock hold(lock);
    buf[0] = static_cast<uint8_t>(channel);
    int rc = Exchange(kCiSensorRead, 1, 4);
    if (rc == 0) {
        // The cast restores the sign: bytes FE FF make 0xFFFE, which is read as -2.
        first = static_cast<short>(get16(buf));
        second = static_cast<short>(get16(buf + 2));
    }
    return rc;
}

// On the wire the flag comes before the value, unlike in the argument list.
int CCI_B::SensorLatch(int channel, int value, int flag) {
    CritLock hold(lock);
    buf[0] = static_cast<uint8_t>(channel);
    buf[1] = static_cast<uint8_t>(flag);
    put16(buf + 2, static_cast<unsigned>(value));
    return Exchange(kCiSensorLatch, 4, 0);
}

int CCI_B::SensorHold(int channel, int value) {
    CritLock hold(lock);
    buf[0] = static_cast<uint8_t>(channel);
    put16(buf + 1, static_cast<unsigned>(value));
    return Exchange(kCiSensorHold, 3, 0);
}

int CCI_B::SensorLatch2(int channel, unsigned char first, unsigned char second) {
    CritLock hold(lock);
    buf[0] = static_cast<uint8_t>(channel);
    buf[1] = first;
    buf[2] = second;
    return Exchange(kCiSensorLatch2, 3, 0);
}

int CCI_B::AnalogRead(int input, short& value) {
    CritLock hold(lock);
    buf[0] = static_cast<uint8_t>(input);
    // Reply16 needs an unsigned target; the local word also keeps value untouched when the
    // exchange fails.
    unsigned short word = 0;
    int rc = Reply16(kCiAnalogRead, 1, word);
    if (rc == 0) value = static_cast<short>(word);
    return rc;
}

int CCI_B::AnalogOut(int output, unsigned short value) {
    CritLock hold(lock);
    buf[0] = static_cast<uint8_t>(output);
    put16(buf + 1, value);
    return Exchange(kCiAnalogOut, 3, 0);
}

int CCI_B::DebugMask(int selector, unsigned short value) {
    CritLock hold(lock);
    buf[0] = static_cast<uint8_t>(selector);
    put16(buf + 1, value);
    return Exchange(kCiDebugMask, 3, 0);
}

// Asks for 128 bytes whatever the length and copies out the smaller of the two, so a longer buffer
// keeps its old contents past byte 127.
int CCI_B::DebugRead(int selector, unsigned char* data, int length) {
    CritLock hold(lock);
    buf[0] = static_cast<uint8_t>(selector);
    int rc = Exchange(kCiDebugRead, 1, kDebugReadBytes);
    if (rc == 0 && length > 0) memcpy(data, buf, static_cast<size_t>(length > kDebugReadBytes ? kDebugReadBytes : length));
    return rc;
}

int CCI_B::LoopTest(bool& flag, unsigned char& first, unsigned char& second) {
    CritLock hold(lock);
    int rc = Exchange(kCiLoopTest, 0, 3);
    if (rc == 0) {
        flag = buf[0] != 0;
        first = buf[1];
        second = buf[2];
    }
    return rc;
}

// The value travels both ways: it is sent with either setting of write, and on success it is
// replaced by the byte the board returns.
int CCI_B::EEPROM(unsigned char write, unsigned short address, unsigned char& value) {
    CritLock hold(lock);
    buf[0] = write;
    put16(buf + 1, address);
    buf[3] = value;
    int rc = Exchange(kCiEEPROM, 4, 1);
    if (rc == 0) value = buf[0];
    return rc;
}
