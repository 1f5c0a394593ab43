#include "core/hw/avr_comms.h"

#include <fcntl.h>

#include <cstdio>
#include <cstring>

#include "core/live_data.h"
#include "core/thread.h"
#include "core/trace.h"
#include "platform/plat.h"

std::atomic<uint32_t> st_cmds{0}, st_invalid{0}, st_send{0}, st_reply{0}, st_timeout{0}, st_crc{0}, st_len{0},
    st_result{0}, st_reset{0};
uint8_t avr_sequence = 1;

namespace {
void count(std::atomic<uint32_t>& c) { c.fetch_add(1, std::memory_order_relaxed); }

// One GPIO register byte: read it, change it, write it back.
bool gpio_update(int fd, uint8_t set, uint8_t clear) {
    uint8_t v = 0;
    plat::lseek(fd, 0, SEEK_SET);
    if (plat::read(fd, &v, 1) != 1) return false;
    v = static_cast<uint8_t>((v | set) & ~clear);
    plat::lseek(fd, 0, SEEK_SET);
    return plat::write(fd, &v, 1) == 1;
}

// Data-ready is an input: the co-processor drives it.
int open_ready_line() {
    int dir = plat::open("/dev/gpioDA", O_RDWR);
    if (dir >= 0) {
        gpio_update(dir, kAvrReadyBit, 0);
        plat::close(dir);
    }
    return plat::open("/dev/gpioA", O_RDONLY | O_NONBLOCK);
}
}  // namespace

uint16_t avr_crc16(const uint8_t* data, int n) {
    uint16_t crc = 0xFFFF;
    for (int i = 0; i < n; ++i) {
        unsigned d = data[i];
        d ^= crc & 0xFFu;
        d = (d ^ (d << 4)) & 0xFFu;
        crc = static_cast<uint16_t>(((d << 8) | (crc >> 8)) ^ (d >> 4) ^ (d << 3));
    }
    return crc;
}

AVR_Comms::AVR_Comms() {
    memset(tx, 0, sizeof tx);
    memset(rx, 0, sizeof rx);
}

// The global link lives to the end of the program: no closing at exit, when
// the device table may already be gone.
AVR_Comms::~AVR_Comms() = default;

int AVR_Comms::AVRCommsInit() {
    CritLock hold(lock);
    // A second call (after a firmware upgrade) must not leak the old ones.
    if (int old = i2c.exchange(-1); old >= 0) plat::close(old);
    if (dataReady >= 0) plat::close(dataReady);
    keyPending.store(0);
    secondBoard.store(0);
    resetCount = 0;
    bootingUntilMs = lastProbeMs = 0;
    int fd = plat::open("/dev/avr_i2c", O_RDWR | O_NONBLOCK);
    if (fd >= 0 && plat::ioctl(fd, kAvrI2cSlave, kAvrAddress) < 0) {
        plat::close(fd);
        fd = -1;
    }
    i2c.store(fd);
    dataReady = open_ready_line();
    return dataReady;
}

void AVR_Comms::AVRCommsClose() {
    CritLock hold(lock);
    int fd = i2c.exchange(-1);
    if (fd >= 0) plat::close(fd);
    if (dataReady >= 0) plat::close(dataReady);
    dataReady = -1;
}

int AVR_Comms::open_handshake() {
    CritLock hold(lock);
    if (dataReady >= 0) plat::close(dataReady);
    dataReady = open_ready_line();
    return dataReady;
}

int AVR_Comms::CommandInit() { return 1; }

bool AVR_Comms::Send(int length) {
    ssize_t wrote = -1;
    for (int attempt = 0; attempt < 3; ++attempt) {
        wrote = plat::write(i2c.load(), tx, static_cast<size_t>(length));
        count(st_send);
        if (wrote == length) break;
    }
    return wrote >= 1;
}

bool AVR_Comms::WaitDataReady() {
    if (dataReady < 0) {
        dataReady = open_ready_line();
        if (dataReady < 0) Sleep(kAvrReadyWaitMs);
        count(st_timeout);
        return false;
    }
    // Busy poll: a normal reply is ready within a few milliseconds.
    uint64_t start = plat::monotonic_ms();
    for (;;) {
        uint8_t port = 0xFF;
        plat::lseek(dataReady, 0, SEEK_SET);
        if (plat::read(dataReady, &port, 1) == 1 && (port & kAvrReadyBit) == 0) return true;
        if (plat::monotonic_ms() - start >= kAvrReadyWaitMs) break;
    }
    count(st_timeout);
    return false;
}

bool AVR_Comms::ReadReply(int m) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        memset(rx, 0, sizeof rx);
        ssize_t got = plat::read(i2c.load(), rx, static_cast<size_t>(m + 5));
        count(st_reply);
        if (got < 0) continue;
        if (rx[0] == m + 5) return true;
        count(st_len);
    }
    return false;
}

int AVR_Comms::Command(uint8_t command, const void* payload, int n, void* reply, int m) {
    if (i2c.load() < 0) return kAvrNotOpen;
    CritLock hold(lock);
    if (n > kAvrMaxPayload || n < 0 || m > kAvrMaxPayload || m < 0) {
        count(st_invalid);
        return kAvrTooLong;
    }
    if (Deferred(plat::monotonic_ms())) return kAvrNoReply;
    int result = Exchange(command, payload, n, reply, m);
    NoteReply(result != kAvrNoReply && result != kAvrBadReply);
    return result;
}

// A command that cannot be answered now fails without touching the wire:
// the co-processor is still booting from its reset, or the link is dead and
// another command probed it a moment ago. Each waits, retries and resets
// as usual otherwise, so a dead link costs one exchange per probe time.
bool AVR_Comms::Deferred(uint64_t now) {
    if (now < bootingUntilMs) {
        NoteReply(false);
        return true;
    }
    if (!linkAlarm) {
        lastProbeMs = 0;
        return false;
    }
    if (lastProbeMs != 0 && now - lastProbeMs < kAvrProbeMs) return true;
    lastProbeMs = now ? now : 1;
    return false;
}

// A failed read changes no reading, so without the alarm a dead link would
// leave the plant running on stale values that look live.
void AVR_Comms::NoteReply(bool answered) {
    unsigned char* alarm = &SV.alarms.byte[kAlarmCoreBoard];
    if (answered) {
        lastAnswerMs.store(plat::monotonic_ms(), std::memory_order_relaxed);
        failingSinceMs = 0;
        if (linkAlarm) {
            linkAlarm = false;
            epoch.fetch_add(1, std::memory_order_relaxed);
            __atomic_store_n(alarm, 0, __ATOMIC_RELAXED);
            Trace(1, "interface board answers again: core board alarm cleared");
        }
        return;
    }
    uint64_t now = plat::monotonic_ms();
    if (failingSinceMs == 0) {
        failingSinceMs = now ? now : 1;
    } else if (!linkAlarm && now - failingSinceMs >= kAvrLinkAlarmMs) {
        linkAlarm = true;
        __atomic_store_n(alarm, 1, __ATOMIC_RELAXED);
        Trace(1, "interface board link failing for %lu s: core board alarm raised",
              static_cast<unsigned long>((now - failingSinceMs) / 1000));
    }
}

int AVR_Comms::Exchange(uint8_t command, const void* payload, int n, void* reply, int m) {
    count(st_cmds);
    memset(tx, 0, sizeof tx);
    tx[0] = static_cast<uint8_t>(n + 5);
    tx[1] = avr_sequence++;
    tx[2] = command;
    if (n > 0) memcpy(tx + 3, payload, static_cast<size_t>(n));
    uint16_t crc = avr_crc16(tx, n + 3);
    tx[3 + n] = static_cast<uint8_t>(crc & 0xFF);
    tx[4 + n] = static_cast<uint8_t>(crc >> 8);

    if (!Send(n + 5)) {
        if (i2c.load() >= 0 && ++failedSends > kAvrSendsBeforeReset) {
            reset_avr();
            failedSends = 0;
        }
        return kAvrNoReply;
    }
    WaitDataReady();  // a late reply may still be read
    if (!ReadReply(m)) return kAvrNoReply;

    uint16_t got = static_cast<uint16_t>(rx[m + 3] | (rx[m + 4] << 8));
    if (avr_crc16(rx, m + 3) != got) {
        count(st_crc);
        return kAvrBadReply;
    }
    if (rx[0] > 5) {
        if (rx[0] != m + 5) {
            count(st_result);
            return kAvrBadReply;
        }
        if (m > 0 && reply) memcpy(reply, rx + 3, static_cast<size_t>(m));
    }
    uint8_t status = rx[2];
    switch (status & 0xC0) {
        case 0x40:
            keyPending.store(1, std::memory_order_relaxed);
            secondBoard.store(0, std::memory_order_relaxed);
            break;
        case 0x80:
            keyPending.store(0, std::memory_order_relaxed);
            secondBoard.store(1, std::memory_order_relaxed);
            break;
        default:
            keyPending.store(0, std::memory_order_relaxed);
            secondBoard.store(0, std::memory_order_relaxed);
            break;
    }
    return status & 0x3F;
}

void AVR_Comms::reset_avr() {
    int dir = plat::open("/dev/gpioDA", O_RDWR);
    if (dir < 0) return;
    gpio_update(dir, 0, kAvrResetBit);  // reset line becomes an output
    int data = plat::open("/dev/gpioA", O_RDWR);
    if (data < 0) {
        plat::close(dir);
        return;
    }
    gpio_update(data, 0, kAvrResetBit);
    plat::sleep_us(1);
    gpio_update(data, kAvrResetBit, 0);
    plat::close(data);
    gpio_update(dir, kAvrResetBit, 0);
    plat::close(dir);
    ++resetCount;
    epoch.fetch_add(1, std::memory_order_relaxed);
    count(st_reset);
    // The co-processor boots: commands fail at once until it can answer,
    // rather than every thread waiting on the link lock.
    bootingUntilMs = plat::monotonic_ms() + kAvrResetWaitMs;
}

void AVR_Comms::avr_stats(char* buf) {
    auto v = [](const std::atomic<uint32_t>& c) { return static_cast<unsigned long>(c.load(std::memory_order_relaxed)); };
    sprintf(buf,
            "AVR communication stats:   commands: %lu\n    invalid: %lu\n       send: %lu\n      reply: %lu\n    "
            "timeout: %lu\n        crc: %lu\n        len: %lu\n  st_result: %lu\n      reset: %lu\n",
            v(st_cmds), v(st_invalid), v(st_send), v(st_reply), v(st_timeout), v(st_crc), v(st_len), v(st_result),
            v(st_reset));
}
