// FRAM through the interface board: verified writes, value-and-complement
// pairs, the layout version, the alive stamp, the reset log and the log of
// pairs that did not agree.
#include <cstdio>
#include <cstring>

#include "core/clog.h"
#include "core/critsec.h"
#include "core/file2.h"
#include "core/hw/cci_b.h"
#include "core/hw/fram_layout.h"
#include "core/hw/hardware.h"
#include "core/sysutil.h"
#include "core/timer.h"
#include "core/trace.h"
#include "platform/plat.h"

namespace {
constexpr int kVerifyRounds = 3;
constexpr int kPairRounds = 3;
constexpr long kTellUpPeriod = 15;
constexpr long kFramLogRecord = 12;
constexpr long kFramLogLimit = 1000;  // records

const char kFramLog[] = "fram.log";
const char kFramBak[] = "fram.bak";
const char kResetLog[] = "reset.log";

// Pair reads on the control scan and the modem side may both log.
CritSec csFramLog;

// The sum is computed as an int, so a high address cannot wrap round and pass. A length of 0 is
// allowed.
bool InRange(unsigned short address, int length) { return length >= 0 && address + length <= kFramSize; }

using PieceWrite = int (CCI_B::*)(unsigned short, int, const unsigned char*);

// Splits a range into board-sized pieces: 40 bytes go as 16, 16 and 8. A failed piece does not
// stop the rest, and the last nonzero result is returned.
int WritePieces(PieceWrite write, unsigned short address, const unsigned char* data, int length) {
    int rc = 0;
    for (int off = 0; off < length; off += kFramChunk) {
        int n = length - off < kFramChunk ? length - off : kFramChunk;
        int r = (CI.*write)(static_cast<unsigned short>(address + off), n, data + off);
        if (r) rc = r;
    }
    return rc;
}

// A failed read counts as a mismatch, so the caller writes again in both cases.
bool ReadsBack(unsigned short address, const unsigned char* data, int length) {
    unsigned char piece[kFramChunk];
    for (int off = 0; off < length; off += kFramChunk) {
        int n = length - off < kFramChunk ? length - off : kFramChunk;
        if (CI.ReadFRAM(static_cast<unsigned short>(address + off), n, piece) != 0) return false;
        if (memcmp(piece, data + off, static_cast<size_t>(n)) != 0) return false;
    }
    return true;
}

// Four writes and three read-backs at most: the last write is not checked.
int VerifiedWrite(PieceWrite write, unsigned short address, const void* data, int length, const char* failure) {
    if (!data || !InRange(address, length)) return 1;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    // The write's own result is not used, because the read-back decides: data that arrived
    // although its reply was lost still counts as written.
    WritePieces(write, address, bytes, length);
    for (int round = 1;; ++round) {
        if (ReadsBack(address, bytes, length)) return 0;
        WritePieces(write, address, bytes, length);
        // After the third failed read-back the result is 1, even if the fourth write did arrive.
        if (round == kVerifyRounds) break;
    }
    // The failure text is the format string itself, so it must hold exactly one %d, for the
    // address.
    printf(failure, address);
    return 1;
}

// Returns the index of the first byte that is not the complement of its copy, or -1 when all
// agree; 0x12 agrees with 0xED. The cast is needed because ~ yields an int.
int FirstDisagreement(const unsigned char* value, const unsigned char* copy, int length) {
    for (int i = 0; i < length; ++i)
        if (value[i] != static_cast<unsigned char>(~copy[i])) return i;
    return -1;
}

// Use the returned pointer and not text, which is not filled when the conversion fails. The buffer
// must hold the 26 bytes ctime_r may write; its newline is removed so the text fits in a trace
// line.
const char* CalendarText(time_t when, char* text) {
    if (!ctime_r(&when, text)) return "unknown";
    size_t n = strlen(text);
    if (n && text[n - 1] == '\n') text[n - 1] = '\0';
    return text;
}

void PutLe16(unsigned char* out, unsigned v) {
    out[0] = static_cast<unsigned char>(v);
    out[1] = static_cast<unsigned char>(v >> 8);
}
}  // namespace

// Reads on after a failed piece. That piece's part of the buffer stays as it was, which is why
// callers here preset their buffers.
int CHardware::FRAM_Read(unsigned short address, void* buffer, int length) {
    if (!buffer || !InRange(address, length)) return 1;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    int rc = 0;
    for (int off = 0; off < length; off += kFramChunk) {
        int n = length - off < kFramChunk ? length - off : kFramChunk;
        // A failed piece must not be hidden by a later one that worked.
        int r = CI.ReadFRAM(static_cast<unsigned short>(address + off), n, out + off);
        if (r) rc = r;
    }
    return rc;
}

int CHardware::FRAM_Write(unsigned short address, const void* data, int length) {
    return VerifiedWrite(&CCI_B::WriteFRAM, address, data, length, "FRAM Write failed @ %d \n");
}

int CHardware::FRAM_WriteProtected(unsigned short address, const void* data, int length) {
    return VerifiedWrite(&CCI_B::WriteProtectedFRAM, address, data, length, "FRAM Protected Write failed @ %d \n");
}

int CHardware::FRAM_Write2(unsigned short address, unsigned short copyAddress, const void* data, int length) {
    if (!data || !InRange(address, length) || !InRange(copyAddress, length)) return 1;
    // The complement lives on the caller's stack: the control scan and the
    // modem side write pairs at the same time.
    unsigned char complement[kFramSize];
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (int i = 0; i < length; ++i) complement[i] = static_cast<unsigned char>(~bytes[i]);
    // Both halves are written even if the first fails. A stop between them leaves a pair that
    // disagrees, which FRAM_Read2 detects.
    int value = FRAM_Write(address, bytes, length);
    int copy = FRAM_Write(copyAddress, complement, length);
    return value || copy ? 1 : 0;
}

// Accepts a pair only when both reads work and all bytes agree in the same round, with up to three
// rounds to ride out a passing error. On failure the buffer holds what was last read, so the
// caller must check the result before using it.
int CHardware::FRAM_Read2(unsigned short address, unsigned short copyAddress, void* buffer, int length) {
    if (!buffer || !InRange(address, length) || !InRange(copyAddress, length)) return 1;
    unsigned char* value = static_cast<unsigned char*>(buffer);
    unsigned char copy[kFramSize];
    // A copy that could not be read then has a defined value: 0, reported as an expected 0xFF.
    memset(copy, 0, sizeof copy);
    int bad = -1;
    for (int round = 0; round < kPairRounds; ++round) {
        int rc = FRAM_Read(address, value, length);
        int rc2 = FRAM_Read(copyAddress, copy, length);
        bad = FirstDisagreement(value, copy, length);
        if (rc == 0 && rc2 == 0 && bad < 0) return 0;
    }
    if (bad < 0) bad = 0;  // only the board failed: report the first byte
    unsigned char expected = static_cast<unsigned char>(~copy[bad]);
    FRAM_Log_Update(static_cast<unsigned short>(address + bad), value[bad], expected, 1);
    printf("FRAM Read Error @ %d (%d): %d != %d\n", address, address + bad, value[bad], expected);
    return 1;
}

// One write without read-back, unlike FRAM_Write; the result is the board's.
int CHardware::Write_FRAM_Byte(unsigned short address, unsigned char value) {
    if (!InRange(address, 1)) return 1;
    return CI.WriteFRAM(address, 1, &value);
}

// Returns 0-255, or -1 on failure, so a stored 0xFF (255) stays distinct from an error.
int CHardware::Read_FRAM_Byte(unsigned short address) {
    unsigned char value = 0;
    if (!InRange(address, 1) || CI.ReadFRAM(address, 1, &value) != 0) return -1;
    return value;
}

int CHardware::Protect(int on) { return CI.ProtectFRAM(static_cast<unsigned char>(on ? 1 : 0)); }

int CHardware::Unprotect() { return CI.ProtectFRAM(0); }

void CHardware::FRAM_Version() {
    unsigned char stored[2] = {0xFF, 0xFF};
    int rc = FRAM_Read(kFramDataVersion, stored, 2);
    if (rc != 0) {
        // Without an answer nothing is known about the layout: wipe nothing.
        Trace(1, "FRAM layout version not readable (%d): FRAM left as it is", rc);
        return;
    }
    unsigned version = stored[0] | static_cast<unsigned>(stored[1]) << 8;
    // Two bytes of 0xFF also return here, with no clear and no version written.
    if (version == kFramLayoutVersion || version == 0xFFFF) return;
    Trace(1, "FRAM layout version %u is not %d: FRAM cleared", version, kFramLayoutVersion);
    // Protection is lifted before the clear. The version is written after it, since its address
    // lies in the cleared range, and protection goes back on last.
    Unprotect();
    CI.ClearFRAM(0, kFramSize - 1);
    unsigned char current[2];
    PutLe16(current, kFramLayoutVersion);
    FRAM_WriteProtected(kFramDataVersion, current, 2);
    Protect(1);
}

// Without force it writes at most one stamp per period: after a stamp at 100 the next is due at
// 115. A forced stamp also moves the due time.
void CHardware::TellUp(bool force) {
    long now = rtime();
    if (!force && now < tellUpDue.load()) return;
    unsigned char stamp[4];
    PutLe32(stamp, static_cast<uint32_t>(plat::time()));
    FRAM_Write(kFramLastUpTime, stamp, 4);
    tellUpDue.store(now + kTellUpPeriod);
}

// Must run before the first TellUp of this start, which would overwrite the last-up time of the
// previous run.
void CHardware::LogResets() {
    bootTime = plat::time();
    unsigned char up[4] = {0, 0, 0, 0};
    unsigned char code[2] = {0, 0};
    int rc = FRAM_Read(kFramLastUpTime, up, 4);
    if (rc == 0) rc = FRAM_Read(kFramRestartCode, code, 2);
    if (rc != 0) Trace(1, "Reset log: FRAM not readable (%d), last-up time and restart code unknown", rc);
    lastUpTime = static_cast<time_t>(static_cast<int32_t>(GetLe32(up)));
    // The code is a signed 16-bit value: bytes FF FF are logged as -1.
    int restart = static_cast<int16_t>(code[0] | code[1] << 8);

    char text[64];
    Trace(3, "System down (%d) at: %s", restart, CalendarText(lastUpTime, text));
    Trace(3, "System up at: %s", CalendarText(bootTime, text));

    // Both dates are arguments of one call, so each needs its own buffer.
    char down[32], boot[32], dates[64];
    snprintf(dates, sizeof dates, "%s%s", FormatLogDate(lastUpTime, down), FormatLogDate(bootTime, boot));
    File2 log(kResetLog);
    log.Printf("%s%d\r\n", dates, restart);

    // Cleared once logged, so the next start does not report the same code again.
    unsigned char logged[2] = {0, 0};
    FRAM_Write(kFramRestartCode, logged, 2);
}

void CHardware::FRAM_Log_Update(unsigned short address, unsigned char value, unsigned char expected,
                                unsigned short kind) {
    // The twelve bytes are time (4), address (2), value (1), expected (1), kind (2) and two zeros,
    // low byte first.
    unsigned char record[kFramLogRecord];
    PutLe32(record, static_cast<uint32_t>(plat::time()));
    PutLe16(record + 4, address);
    record[6] = value;
    record[7] = expected;
    PutLe16(record + 8, kind);
    PutLe16(record + 10, 0);

    // Held from opening to renaming, so no other writer can append while the file is being
    // replaced.
    CritLock hold(csFramLog);
    FILE* f = fopen(kFramLog, "abe");
    if (!f) return;
    fwrite(record, 1, sizeof record, f);
    long size = ftell(f);
    fclose(f);
    // At 1000 records, 12000 bytes, the log becomes the backup in place of the older one, and the
    // next record starts a new file.
    if (size >= kFramLogLimit * kFramLogRecord) {
        remove(kFramBak);
        rename(kFramLog, kFramBak);
    }
}

void CHardware::FRAM_Log_Size(long n) {
    if (n != 0) return;  // any other setting keeps the fixed limit of 1000 records
    CritLock hold(csFramLog);
    remove(kFramBak);
    remove(kFramLog);
}
