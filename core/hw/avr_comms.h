// The I2C packet link to the interface board's co-processor: one request
// packet out, wait for the data-ready line, one reply packet in.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/critsec.h"

// Link results besides the co-processor's own status codes (2..63).
enum AvrResult : int {
    kAvrOk = 0,
    kAvrNoReply = 1,
    kAvrTooLong = 4,
    kAvrBadReply = 10,
    kAvrNotOpen = 11,
};

constexpr int kAvrMaxPayload = 128;
constexpr int kAvrBufferSize = 136;
constexpr unsigned long kAvrI2cSlave = 0x0703;  // the I2C_SLAVE request
constexpr unsigned long kAvrAddress = 0x21;
constexpr uint8_t kAvrReadyBit = 0x80;  // port A bit 7, low = reply ready
constexpr uint8_t kAvrResetBit = 0x20;  // port A bit 5, active low
constexpr uint64_t kAvrReadyWaitMs = 500;
constexpr unsigned long kAvrResetWaitMs = 10000;
constexpr int kAvrSendsBeforeReset = 5;
// A link that gets no good reply for this long raises the core board alarm.
constexpr uint64_t kAvrLinkAlarmMs = 5000;
// With the alarm raised, one command in this time goes on the wire to see
// whether the board is back; the others fail at once, so a dead link costs
// every caller (the control scan first) no waits and no retries.
constexpr uint64_t kAvrProbeMs = 2000;

// Program-wide link counters, never cleared. Written under the link lock and
// read without it, hence relaxed atomics.
extern std::atomic<uint32_t> st_cmds, st_invalid, st_send, st_reply, st_timeout, st_crc, st_len, st_result,
    st_reset;
// The sequence byte of the next packet built.
extern uint8_t avr_sequence;

// CRC-16/MCRF4XX over n bytes.
uint16_t avr_crc16(const uint8_t* data, int n);

class AVR_Comms {
public:
    AVR_Comms();
    ~AVR_Comms();
    AVR_Comms(const AVR_Comms&) = delete;
    AVR_Comms& operator=(const AVR_Comms&) = delete;

    int AVRCommsInit();
    void AVRCommsClose();
    int Command(uint8_t command, const void* payload, int n, void* reply, int m);
    void reset_avr();
    void avr_stats(char* buf);
    int open_handshake();
    int CommandInit();

    bool KeyPending() const { return keyPending.load(std::memory_order_relaxed) != 0; }
    bool SecondBoard() const { return secondBoard.load(std::memory_order_relaxed) != 0; }
    int ResetCount() const { return resetCount; }
    int FailedSends() const { return failedSends; }
    bool IsOpen() const { return i2c.load(std::memory_order_relaxed) >= 0; }
    // Whether this link raised the core board alarm and holds it.
    bool LinkAlarm() const { return linkAlarm; }
    // Raised each time the co-processor may have restarted (a reset pulse,
    // or answers again after a link alarm): what it held may be gone.
    uint32_t Epoch() const { return epoch.load(std::memory_order_relaxed); }
    // When the board last answered (monotonic ms; 0 never): its key-pending
    // bit is as old as that.
    uint64_t LastAnswerMs() const { return lastAnswerMs.load(std::memory_order_relaxed); }

    std::atomic<uint8_t> keyPending{0};
    std::atomic<uint8_t> secondBoard{0};

private:
    bool WaitDataReady();
    bool Send(int length);
    bool ReadReply(int m);
    int Exchange(uint8_t command, const void* payload, int n, void* reply, int m);
    void NoteReply(bool answered);

    CritSec lock;
    std::atomic<int> i2c{-1};
    std::atomic<uint32_t> epoch{0};
    std::atomic<uint64_t> lastAnswerMs{0};
    int dataReady = -1;
    int resetCount = 0;
    int failedSends = 0;
    uint64_t failingSinceMs = 0;  // 0 while the last exchange was answered
    bool linkAlarm = false;
    uint64_t bootingUntilMs = 0;  // the co-processor boots after its reset
    uint64_t lastProbeMs = 0;     // the last exchange while the alarm stood
    bool Deferred(uint64_t now);
    uint8_t tx[kAvrBufferSize];
    uint8_t rx[kAvrBufferSize];
};
