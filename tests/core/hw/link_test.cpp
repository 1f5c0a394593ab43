// The packet link against the simulated board, checked on the wire.
#include <cstring>
#include <string>

#include "core/hw/avr_comms.h"
#include "core/live_data.h"
#include "platform/plat.h"
#include "platform/sim/sim_devices.h"
#include "tests/core/hw/board_fixture.h"

using plat::sim::FaultKind;

namespace {
struct Counters {
    uint32_t cmds, invalid, send, reply, timeout, crc, len, result, reset;
    static Counters Now() {
        return {st_cmds.load(), st_invalid.load(), st_send.load(), st_reply.load(), st_timeout.load(),
                st_crc.load(),  st_len.load(),     st_result.load(), st_reset.load()};
    }
    Counters operator-(const Counters& o) const {
        return {cmds - o.cmds,       invalid - o.invalid, send - o.send, reply - o.reply,  timeout - o.timeout,
                crc - o.crc,         len - o.len,         result - o.result, reset - o.reset};
    }
};
}  // namespace

TEST(LinkCrc, CheckValueAndBothImplementationsAgree) {
    const char* text = "123456789";
    EXPECT_EQ(avr_crc16(reinterpret_cast<const uint8_t*>(text), 9), 0x6F91);
    EXPECT_EQ(plat::sim::board_crc16(reinterpret_cast<const uint8_t*>(text), 9), 0x6F91);
    uint8_t data[256];
    for (int i = 0; i < 256; ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
    for (int n : {0, 1, 3, 5, 64, 133, 256})
        EXPECT_EQ(avr_crc16(data, n), plat::sim::board_crc16(data, static_cast<size_t>(n))) << n;
}

TEST_F(BoardTest, FirstPacketIsTheKnownGoldenBytes) {
    avr_sequence = 1;
    unsigned char major = 0, minor = 0, letter = 0;
    ASSERT_EQ(CI.GetFirmwareRevision(major, minor, letter), 0);
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 5);
    EXPECT_EQ(letter, 'a');
    auto req = Requests();
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0], (std::vector<uint8_t>{0x05, 0x01, 0x02, 0x44, 0x3a}));
    // The reply read is exactly m + 5 bytes.
    auto wire = sim().Wire();
    ASSERT_EQ(wire.size(), 2u);
    EXPECT_EQ(wire[1].bytes.size(), 8u);
    EXPECT_EQ(wire[1].bytes[0], 8);
}

TEST_F(BoardTest, FullPayloadIs133BytesAndOneMoreIsRefusedOffTheWire) {
    uint8_t payload[129];
    for (int i = 0; i < 129; ++i) payload[i] = static_cast<uint8_t>(i);
    uint8_t reply[1];
    Counters before = Counters::Now();
    ASSERT_EQ(CI.link.Command(44, payload, 128, reply, 1), 0);
    auto req = Requests();
    ASSERT_EQ(req.size(), 1u);
    ASSERT_EQ(req[0].size(), 133u);
    EXPECT_EQ(req[0][0], 133);
    EXPECT_EQ(req[0][2], 44);
    EXPECT_EQ(0, memcmp(req[0].data() + 3, payload, 128));
    uint16_t crc = static_cast<uint16_t>(req[0][131] | (req[0][132] << 8));
    EXPECT_EQ(crc, plat::sim::board_crc16(req[0].data(), 131));
    EXPECT_EQ(reply[0], 0x01);  // the board holds page 0

    sim().ClearWire();
    EXPECT_EQ(CI.link.Command(44, payload, 129, reply, 1), kAvrTooLong);
    EXPECT_TRUE(sim().Wire().empty());
    Counters d = Counters::Now() - before;
    EXPECT_EQ(d.invalid, 1u);
    EXPECT_EQ(d.cmds, 1u);
}

TEST_F(BoardTest, StatusFlagsSetKeyPendingOrSecondBoard) {
    struct Case {
        int status_byte;
        bool key, second;
    } cases[] = {{0x45, true, false}, {0x85, false, true}, {0xC5, false, false}, {0x05, false, false}};
    for (const Case& c : cases) {
        // Start from the opposite flags so each case shows it sets and clears.
        CI.link.keyPending.store(c.key ? 0 : 1);
        CI.link.secondBoard.store(c.second ? 0 : 1);
        Fault(FaultKind::Status, 1, -1, c.status_byte);
        unsigned char v = 0;
        EXPECT_EQ(CI.Test(v), 5) << std::hex << c.status_byte;
        EXPECT_EQ(CI.link.KeyPending(), c.key) << std::hex << c.status_byte;
        EXPECT_EQ(CI.link.SecondBoard(), c.second) << std::hex << c.status_byte;
    }
}

TEST_F(BoardTest, GoodCrcWrongLengthIsReadTwiceThenNoReply) {
    Fault(FaultKind::BadLength, 1);
    Counters before = Counters::Now();
    unsigned char v = 0;
    EXPECT_EQ(CI.Test(v), kAvrNoReply);
    Counters d = Counters::Now() - before;
    EXPECT_EQ(d.reply, 2u);
    EXPECT_EQ(d.len, 2u);
    EXPECT_EQ(d.crc, 0u);
    EXPECT_EQ(d.timeout, 0u);
    EXPECT_EQ(Reads(), 2u);
    // Both reads saw a reply with a valid CRC over its wrong length byte.
    for (const auto& r : sim().Wire()) {
        if (r.write) continue;
        EXPECT_EQ(r.bytes[0], 7);  // m + 6 for a one-byte reply
        uint16_t crc = static_cast<uint16_t>(r.bytes[4] | (r.bytes[5] << 8));
        EXPECT_EQ(crc, plat::sim::board_crc16(r.bytes.data(), 4));
    }
    EXPECT_EQ(CI.Test(v), 0);  // the next command is not affected
    EXPECT_EQ(v, 0xA5);
}

TEST_F(BoardTest, SequenceByteAdvancesPerPacketAndWraps) {
    avr_sequence = 1;
    for (int i = 0; i < 257; ++i) ASSERT_EQ(CI.Watchdog(), 0);
    auto req = Requests();
    ASSERT_EQ(req.size(), 257u);
    for (int i = 0; i < 257; ++i) EXPECT_EQ(req[static_cast<size_t>(i)][1], static_cast<uint8_t>((i + 1) & 0xFF));
    EXPECT_EQ(req[255][1], 0);
    EXPECT_EQ(req[256][1], 1);  // the 256th packet after the first
    // A refused packet is never built, so it takes no sequence number.
    uint8_t big[129] = {};
    uint8_t seq = avr_sequence;
    EXPECT_EQ(CI.link.Command(1, big, 129, nullptr, 0), kAvrTooLong);
    EXPECT_EQ(avr_sequence, seq);
}

TEST_F(BoardTest, SixthFailedSendResetsTheCoprocessorAndSuccessesDoNotClearTheCount) {
    AVR_Comms link;  // its own count of failed sends, from 0
    ASSERT_GE(link.AVRCommsInit(), 0);
    sim().ClearWire();
    auto watchdog = [&link] { return link.Command(1, nullptr, 0, nullptr, 0); };
    Counters before = Counters::Now();
    // Five failures with good commands between them: no reset yet.
    for (int i = 0; i < 5; ++i) {
        Fault(FaultKind::SendFail, 1);
        EXPECT_EQ(watchdog(), kAvrNoReply);
        EXPECT_EQ(watchdog(), 0);
    }
    EXPECT_EQ(link.FailedSends(), 5);
    EXPECT_EQ(sim().Resets(), 0u);

    sim().ClearWire();
    Fault(FaultKind::SendFail, 1);
    // The 10 s boot in half a second; slow enough that the failures below
    // never last the 5 s that raise the link alarm, even on an emulator.
    plat::sim::clock_set_rate(20.0);
    EXPECT_EQ(watchdog(), kAvrNoReply);
    uint64_t reset = plat::monotonic_ms();
    // While it boots, commands fail at once and off the wire; nobody waits
    // on the link lock for the boot.
    size_t writes = Requests().size();
    EXPECT_EQ(watchdog(), kAvrNoReply);
    EXPECT_EQ(Requests().size(), writes);
    EXPECT_LT(plat::monotonic_ms() - reset, 10000u);
    EXPECT_EQ(sim().Resets(), 1u);
    EXPECT_EQ(link.ResetCount(), 1);
    EXPECT_EQ(link.FailedSends(), 0);

    Counters d = Counters::Now() - before;
    EXPECT_EQ(d.reset, 1u);
    EXPECT_EQ(d.send, 6u * 3u + 5u);  // three writes per failed send
    EXPECT_EQ(d.cmds, 11u);
    EXPECT_EQ(Requests().size(), 3u);

    // The reset pulse, byte for byte: A5 made an output, driven low, released,
    // made an input again; the other bits are left as they were.
    auto gpio = sim().GpioWrites();
    ASSERT_EQ(gpio.size(), 4u);
    EXPECT_EQ(gpio[0].reg, 'a');
    EXPECT_EQ(gpio[0].value, 0xDF);
    EXPECT_EQ(gpio[1].reg, 'A');
    EXPECT_EQ(gpio[1].value & 0x20, 0);
    EXPECT_EQ(gpio[2].reg, 'A');
    EXPECT_EQ(gpio[2].value & 0x20, 0x20);
    EXPECT_EQ(gpio[1].value | 0x20, gpio[2].value);
    EXPECT_EQ(gpio[3].reg, 'a');
    EXPECT_EQ(gpio[3].value, 0xFF);
    while (plat::monotonic_ms() - reset < 10000u) plat::sim::clock_sleep_us(100000);
    EXPECT_EQ(watchdog(), 0);  // the board answers again after its boot
    // Then every sixth failure again.
    for (int i = 0; i < 6; ++i) {
        Fault(FaultKind::SendFail, 1);
        EXPECT_EQ(watchdog(), kAvrNoReply);
    }
    EXPECT_EQ(sim().Resets(), 2u);
    EXPECT_EQ(link.ResetCount(), 2);
    link.AVRCommsClose();
}

TEST_F(BoardTest, SilentBoardCostsOneWaitAndTwoReadsAndReturnsNoReply) {
    Fault(FaultKind::Mute, -1);
    int failed = CI.link.FailedSends();
    Counters before = Counters::Now();
    uint64_t t0 = plat::monotonic_ms();
    unsigned short bits = 0;
    EXPECT_EQ(CI.HWDetect(bits), kAvrNoReply);
    uint64_t spent = plat::monotonic_ms() - t0;
    EXPECT_GE(spent, 500u);
    EXPECT_LT(spent, 3600000u);  // not a hang; the counters below show it was one wait
    Counters d = Counters::Now() - before;
    EXPECT_EQ(d.send, 1u);
    EXPECT_EQ(d.timeout, 1u);
    EXPECT_EQ(d.reply, 2u);
    EXPECT_EQ(d.len, 2u);  // idle bytes (0xFF) are not a reply
    EXPECT_EQ(CI.link.FailedSends(), failed);  // the send itself went through
    // A silent board is never reset: only failed sends count.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(CI.Watchdog(), kAvrNoReply);
    EXPECT_EQ(sim().Resets(), 0u);
}

// Readings keep their last values while the link fails; the core board
// alarm shows that they are stale, and goes once the board answers again.
TEST_F(BoardTest, ALinkFailingForSecondsRaisesTheCoreBoardAlarmUntilItRecovers) {
    SV.alarms.byte[kAlarmCoreBoard] = 0;
    unsigned char v = 0;
    ASSERT_EQ(CI.Status(v), 0);
    fflush(stdout);
    testing::internal::CaptureStdout();
    // Garbled replies on a stopped clock: a burst of a few seconds is no alarm.
    plat::sim::clock_set_rate(0);
    Fault(FaultKind::BadCrc, -1);
    EXPECT_EQ(CI.Status(v), kAvrBadReply);
    plat::sim::clock_step_ms(4000);
    EXPECT_EQ(CI.Status(v), kAvrBadReply);
    EXPECT_EQ(SV.alarms.byte[kAlarmCoreBoard], 0);
    plat::sim::clock_step_ms(1000);
    EXPECT_EQ(CI.Status(v), kAvrBadReply);
    EXPECT_EQ(SV.alarms.byte[kAlarmCoreBoard], 1);
    EXPECT_TRUE(CI.link.LinkAlarm());
    sim().ClearFaults();
    EXPECT_EQ(CI.Status(v), 0);
    EXPECT_EQ(SV.alarms.byte[kAlarmCoreBoard], 0);
    // A board that stops answering, on the running clock.
    plat::sim::clock_set_rate(1000.0);
    Fault(FaultKind::Mute, -1);
    for (int i = 0; i < 100 && !SV.alarms.byte[kAlarmCoreBoard]; ++i) CI.Status(v);
    EXPECT_EQ(SV.alarms.byte[kAlarmCoreBoard], 1);
    sim().ClearFaults();
    EXPECT_EQ(CI.Status(v), 0);
    EXPECT_EQ(SV.alarms.byte[kAlarmCoreBoard], 0);
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("E: interface board link failing for 5 s: core board alarm raised"), std::string::npos) << out;
    EXPECT_NE(out.find("E: interface board answers again: core board alarm cleared"), std::string::npos) << out;
}

TEST_F(BoardTest, GarbledRepliesAreCrcErrors) {
    Fault(FaultKind::BadCrc, 2);
    Counters before = Counters::Now();
    unsigned char v = 0;
    EXPECT_EQ(CI.Status(v), kAvrBadReply);
    EXPECT_EQ(CI.ResetCode(v), kAvrBadReply);
    EXPECT_EQ(CI.ResetCode(v), 0);
    Counters d = Counters::Now() - before;
    EXPECT_EQ(d.crc, 2u);
    EXPECT_EQ(d.reply, 3u);
}

TEST_F(BoardTest, PartialWritesAreRepeatedAndThenCountAsSent) {
    Fault(FaultKind::ShortWrite, 1);
    int failed = CI.link.FailedSends();
    Counters before = Counters::Now();
    EXPECT_EQ(CI.Watchdog(), kAvrNoReply);  // the board never took the packet whole
    Counters d = Counters::Now() - before;
    EXPECT_EQ(d.send, 3u);
    EXPECT_EQ(d.timeout, 1u);
    EXPECT_EQ(d.reply, 2u);
    EXPECT_EQ(CI.link.FailedSends(), failed);
}

TEST_F(BoardTest, AbsentBoardFailsEverySend) {
    AVR_Comms link;
    ASSERT_GE(link.AVRCommsInit(), 0);
    sim().SetAbsent(true);
    Counters before = Counters::Now();
    EXPECT_EQ(link.Command(1, nullptr, 0, nullptr, 0), kAvrNoReply);
    Counters d = Counters::Now() - before;
    EXPECT_EQ(d.send, 3u);
    EXPECT_EQ(d.reply, 0u);
    EXPECT_EQ(d.timeout, 0u);
    EXPECT_EQ(link.FailedSends(), 1);
    link.AVRCommsClose();
}

TEST_F(BoardTest, ClosedLinkReturns11AndTouchesNothing) {
    CI.link.AVRCommsClose();
    Counters before = Counters::Now();
    EXPECT_EQ(CI.Watchdog(), kAvrNotOpen);
    char frame[kLcdFrameBytes] = {};
    EXPECT_EQ(CI.LCD(frame), kAvrNotOpen);
    EXPECT_EQ(Counters::Now().cmds, before.cmds);
    EXPECT_TRUE(sim().Wire().empty());
}

namespace {
// Devices whose slave-address request fails, or without the GPIO port.
class NoSlaveI2c : public plat::sim::Device {
public:
    ssize_t read(void*, size_t) override { return -1; }
    ssize_t write(const void*, size_t) override { return -1; }
    int ioctl(unsigned long, unsigned long) override {
        errno = EIO;
        return -1;
    }
};
}  // namespace

TEST_F(BoardTest, FailedSlaveSelectLeavesTheLinkClosed) {
    CI.link.AVRCommsClose();
    plat::sim::set_device_opener([](const char* path) -> std::shared_ptr<plat::sim::Device> {
        if (strcmp(path, "/dev/avr_i2c") == 0) return std::make_shared<NoSlaveI2c>();
        return plat::sim::board_device(path);
    });
    EXPECT_GE(CI.Init(), 0);  // the data-ready line still opens
    EXPECT_FALSE(CI.link.IsOpen());
    EXPECT_EQ(CI.Watchdog(), kAvrNotOpen);
}

TEST_F(BoardTest, MissingDataReadyLineWaits500msAndStillReadsTheReply) {
    CI.link.AVRCommsClose();
    plat::sim::set_device_opener([](const char* path) -> std::shared_ptr<plat::sim::Device> {
        if (strcmp(path, "/dev/gpioA") == 0) return nullptr;
        return plat::sim::board_device(path);
    });
    EXPECT_LT(CI.Init(), 0);
    EXPECT_TRUE(CI.link.IsOpen());
    Counters before = Counters::Now();
    uint64_t t0 = plat::monotonic_ms();
    EXPECT_EQ(CI.Watchdog(), 0);
    EXPECT_GE(plat::monotonic_ms() - t0, 500u);
    EXPECT_EQ((Counters::Now() - before).timeout, 1u);
    // Once the line can be opened again the wait finds it at once.
    plat::sim::set_device_opener(nullptr);
    before = Counters::Now();
    EXPECT_EQ(CI.Watchdog(), 0);  // reopens, still counted as not ready
    EXPECT_EQ(CI.Watchdog(), 0);
    EXPECT_EQ((Counters::Now() - before).timeout, 1u);
}

TEST_F(BoardTest, StatsTextHasEveryCounterInOrder) {
    unsigned char v;
    CI.Test(v);
    Counters c = Counters::Now();
    char buf[1024];
    CI.link.avr_stats(buf);
    char want[1024];
    snprintf(want, sizeof want,
             "AVR communication stats:   commands: %u\n    invalid: %u\n       send: %u\n      reply: %u\n    "
             "timeout: %u\n        crc: %u\n        len: %u\n  st_result: %u\n      reset: %u\n",
             c.cmds, c.invalid, c.send, c.reply, c.timeout, c.crc, c.len, c.result, c.reset);
    EXPECT_STREQ(buf, want);
    EXPECT_LT(strlen(buf), 1024u);
}
