// The command set: payloads on the wire, replies unpacked, retries, keys and
// the LCD page protocol, against the simulated board.
#include <cstring>
#include <functional>
#include <string>

#include "core/hw/cci_b.h"
#include "platform/plat.h"
#include "platform/sim/board/sim_plant.h"
#include "platform/sim/sim_devices.h"
#include "tests/core/hw/board_fixture.h"

using plat::sim::FaultKind;
using plat::sim::SimBoard;

namespace {
// Cuts off the three bytes ahead of the payload, the last of them the command code, and the two
// bytes that close the packet. The packet must have at least five bytes; with exactly five the
// payload is empty.
std::vector<uint8_t> payload_of(const std::vector<uint8_t>& packet) {
    return std::vector<uint8_t>(packet.begin() + 3, packet.end() - 2);
}
}  // namespace

// The table follows (n + 6) % 9: program input 0 is board input 6, and 4 becomes 10 % 9 = 1. The
// simulator has its own mapping, which must agree with the one in CCI_B.
TEST_F(BoardTest, CountersAndInputsAreRenumberedForTheBoard) {
    struct Case {
        int program, board;
    } cases[] = {{0, 6}, {1, 7}, {2, 8}, {3, 0}, {4, 1}, {8, 5}};
    for (const Case& c : cases) {
        int n = c.program;
        // ReOrderCounter changes its argument in place, so it works on a copy and the table entry
        // stays as it was.
        CCI_B::ReOrderCounter(n);
        EXPECT_EQ(n, c.board);
        EXPECT_EQ(SimBoard::BoardInput(c.program), c.board);
    }
    for (const Case& c : cases) {
        sim().ClearWire();
        // Each board input gets its own number of pulses, 106 for input 6 and 100 for input 0, so
        // a count read from the wrong input shows up.
        sim().AddPulses(c.board, 100 + static_cast<unsigned>(c.board));
        unsigned short count = 0;
        ASSERT_EQ(CI.ReadCounter(c.program, count), 0);
        EXPECT_EQ(count, 100 + c.board);
        sim().SetDigitalInput(c.board, true);
        bool closed = false;
        ASSERT_EQ(CI.ReadDigitalInput(c.program, closed), 0);
        EXPECT_TRUE(closed);
        for (const auto& req : Requests()) EXPECT_EQ(payload_of(req)[0], c.board) << "code " << int(req[2]);
    }
    // Every renumbered command carries the board's number first.
    sim().ClearWire();
    unsigned short a, b;
    CI.ReadCounterAndTime(0, a, b);
    CI.ClearCounter(1);
    CI.DigitalFilter(2, 1);
    CI.MonitorCounter(3, 1);
    CI.CounterRate(4, a);
    // Program inputs 0 to 4 in call order become 6, 7, 8, 0 and 1. DigitalFilter and
    // MonitorCounter send their second argument after the input number.
    std::vector<std::vector<uint8_t>> want = {{6}, {7}, {8, 1}, {0, 1}, {1}};
    auto req = Requests();
    ASSERT_EQ(req.size(), want.size());
    for (size_t i = 0; i < req.size(); ++i) EXPECT_EQ(payload_of(req[i]), want[i]) << i;
}

TEST_F(BoardTest, MetersPulseAtTheRateTheBoardReports) {
    // Stops the clock from running by itself, so that time moves by clock_step_ms alone and the
    // pulse counts below are exact.
    plat::sim::clock_set_rate(0.0);
    unsigned short count = 0, rate = 0;
    // The rate is in hundredths of a pulse per second, so 250 over 4000 ms gives 10 pulses.
    sim().SetCounterRate(6, 250);  // 2.5 pulses a second on input 0
    plat::sim::clock_step_ms(4000);
    ASSERT_EQ(CI.ReadCounter(0, count), 0);
    EXPECT_EQ(count, 10);
    ASSERT_EQ(CI.CounterRate(0, rate), 0);
    EXPECT_EQ(rate, 250);
    plat::sim::clock_step_ms(200);
    ASSERT_EQ(CI.ReadCounter(0, count), 0);
    // Reading a counter also empties it, otherwise the 10 would still be here. The half pulse from
    // 200 ms at 2.5 a second is kept, and the next 200 ms completes it.
    EXPECT_EQ(count, 0);  // half a pulse is not counted yet
    plat::sim::clock_step_ms(200);
    ASSERT_EQ(CI.ReadCounter(0, count), 0);
    EXPECT_EQ(count, 1);
    sim().SetCounterRate(6, 0);
    plat::sim::clock_step_ms(4000);
    ASSERT_EQ(CI.ReadCounter(0, count), 0);
    EXPECT_EQ(count, 0);

    // The tower's makeup meter (input 0) and bleed meter (input 1), 10 L a
    // pulse: 10000 L/h evaporate, and as much again is bled while relay 1 is on.
    sim().AttachPlant(std::make_shared<plat::sim::SimPlant>());
    // 10000 L/h at 10 L a pulse is 1000 pulses an hour, or 0.278 a second, reported as 28. With
    // the bleed added the makeup rate is 0.556 a second, reported as 56 because rounding comes
    // after the sum.
    ASSERT_EQ(CI.CounterRate(0, rate), 0);
    EXPECT_EQ(rate, 28);
    ASSERT_EQ(CI.CounterRate(1, rate), 0);
    EXPECT_EQ(rate, 0);
    // The command counts relays from 0, so this switches on relay 1 of the plant.
    ASSERT_EQ(CI.Relay(0, 1), 0);
    ASSERT_EQ(CI.CounterRate(0, rate), 0);
    EXPECT_EQ(rate, 56);
    ASSERT_EQ(CI.CounterRate(1, rate), 0);
    EXPECT_EQ(rate, 28);
    // Empties the counter so that the next reading covers just the 36 seconds: 36 * 0.278 = 10
    // pulses, give or take one for a part pulse carried over.
    ASSERT_EQ(CI.ReadCounter(1, count), 0);
    plat::sim::clock_step_ms(36000);
    ASSERT_EQ(CI.ReadCounter(1, count), 0);
    EXPECT_NEAR(count, 10, 1);
    sim().AttachPlant(nullptr);
}

// Each row makes one call, which must send exactly one request with the given code and payload;
// its check then looks at the unpacked reply or the board's state. The rows share local variables
// by reference and run in order, and some depend on that: DebugRead expects the mask that the
// DebugMask row wrote.
TEST_F(BoardTest, EveryCommandSendsItsPayloadAndUnpacksItsReply) {
    // Reply values from the board's state.
    sim().SetProfile(0x0E3F);
    sim().SetSensorWord(1, 0, 0x1234);
    sim().SetSensorWord(1, 1, 0xC123);
    // As a signed 16-bit value 0xFF9C is -100, which the AnalogRead row expects.
    sim().SetAnalogInput(5, 0xFF9C);
    // Board input 6 is program input 0, the one the ReadCounterAndTime row reads.
    sim().AddPulses(6, 7);

    struct Case {
        const char* name;
        uint8_t code;
        std::vector<uint8_t> payload;
        std::function<int()> call;
        std::function<void()> check;
    };
    unsigned char u8 = 0, u8b = 0, u8c = 0;
    unsigned short u16 = 0, u16b = 0;
    short s16 = 0, s16b = 0;
    bool flag = false;
    unsigned char data[128] = {};
    auto none = [] {};
    // 16-bit arguments go out low byte first: 1000 is 0x03E8 and is sent as E8 03. The payload
    // order can differ from the argument order, as in SensorLatch, where the last argument is sent
    // before the 16-bit one.
    std::vector<Case> cases = {
        {"Watchdog", 1, {}, [&] { return CI.Watchdog(); }, none},
        {"GetHWRevision", 3, {}, [&] { return CI.GetHWRevision(u8); }, [&] { EXPECT_EQ(u8, 3); }},
        {"Test", 4, {}, [&] { return CI.Test(u8); }, [&] { EXPECT_EQ(u8, 0xA5); }},
        {"FirmwareUpgrade", 7, {}, [&] { return CI.FirmwareUpgrade(); }, none},
        {"ReadCounterAndTime", 9, {6}, [&] { return CI.ReadCounterAndTime(0, u16, u16b); },
         [&] { EXPECT_EQ(u16, 7); }},
        {"Beep", 25, {3}, [&] { return CI.Beep(3); }, [&] { EXPECT_EQ(sim().Beeps(), 3); }},
        {"HWDetect", 29, {}, [&] { return CI.HWDetect(u16); }, [&] { EXPECT_EQ(u16, 0x0E3F); }},
        {"SensorRead", 34, {1}, [&] { return CI.SensorRead(1, s16, s16b); },
         [&] {
             EXPECT_EQ(s16, 0x1234);
             EXPECT_EQ(s16b, static_cast<short>(0xC123));
         }},
        {"SensorLatch", 35, {2, 9, 0x34, 0x12}, [&] { return CI.SensorLatch(2, 0x1234, 9); }, none},
        {"SensorHold", 36, {3, 4, 0}, [&] { return CI.SensorHold(3, 4); }, none},
        {"AnalogRead", 37, {5}, [&] { return CI.AnalogRead(5, s16); }, [&] { EXPECT_EQ(s16, -100); }},
        {"AnalogOut", 38, {2, 0xE8, 0x03}, [&] { return CI.AnalogOut(2, 1000); },
         [&] { EXPECT_EQ(sim().AnalogOutputs()[2], 1000); }},
        {"DebugMask", 39, {7, 0xCD, 0xAB}, [&] { return CI.DebugMask(7, 0xABCD); }, none},
        {"DebugRead", 40, {7}, [&] { return CI.DebugRead(7, data, 4); },
         [&] { EXPECT_EQ(data[0] | (data[1] << 8), 0xABCD); }},
        {"LoopTest", 41, {}, [&] { return CI.LoopTest(flag, u8b, u8c); },
         [&] {
             EXPECT_TRUE(flag);
             EXPECT_EQ(u8b, 0x55);
             EXPECT_EQ(u8c, 0xAA);
         }},
        {"EEPROM", 42, {1, 0x10, 0x00, 0x5C},
         [&] {
             // EEPROM takes its data byte by reference and u8 is shared with earlier rows, so it
             // is set right before the call.
             u8 = 0x5C;
             return CI.EEPROM(1, 0x10, u8);
         },
         [&] { EXPECT_EQ(u8, 0x5C); }},
        {"SensorLatch2", 43, {2, 0, 16}, [&] { return CI.SensorLatch2(2, 0, 16); },
         [&] { EXPECT_EQ((sim().SensorLatch2(2)), (std::array<uint8_t, 2>{0, 16})); }},
        {"CounterRate", 52, {6},
         [&] {
             // Set here and not ahead of the table: the clock is running, and an earlier rate
             // would add pulses to the 7 that the ReadCounterAndTime row expects.
             sim().SetCounterRate(6, 250);
             return CI.CounterRate(0, u16b);
         },
         [&] { EXPECT_EQ(u16b, 250); }},
        {"ProgressBar", 53, {}, [&] { return CI.ProgressBar(); }, [&] { EXPECT_EQ(sim().ProgressBars(), 1); }},
    };
    for (Case& c : cases) {
        sim().ClearWire();
        ASSERT_EQ(c.call(), 0) << c.name;
        auto req = Requests();
        ASSERT_EQ(req.size(), 1u) << c.name;
        EXPECT_EQ(req[0][2], c.code) << c.name;
        EXPECT_EQ(payload_of(req[0]), c.payload) << c.name;
        SCOPED_TRACE(c.name);
        c.check();
    }
    unsigned short sec = 0, ms = 0;
    EXPECT_EQ(CI.Seconds(sec), 0);
    EXPECT_EQ(CI.mSeconds(ms), 0);
}

TEST_F(BoardTest, FramChunksAreAtMost16BytesAndTheProtectedAreaHoldsOnlyProtectedWrites) {
    unsigned char in[31], out[31];
    for (int i = 0; i < 31; ++i) in[i] = static_cast<uint8_t>(0x40 + i);
    // The call returns 0 although 15 of the 31 bytes are not sent, so a caller with more than 16
    // bytes has to split them itself.
    ASSERT_EQ(CI.WriteFRAM(100, 31, in), 0);  // one chunk of 16
    memset(out, 0, sizeof out);
    ASSERT_EQ(CI.ReadFRAM(100, 31, out), 0);
    EXPECT_EQ(0, memcmp(out, in, 16));
    EXPECT_EQ(out[16], 0);  // nothing past the first 16 bytes
    auto writes = RequestsWithCode(kCiWriteFRAM);
    ASSERT_EQ(writes.size(), 1u);
    // Three bytes come before the data, and the third is the chunk length, cut to 16.
    EXPECT_EQ(payload_of(writes[0]).size(), 3u + 16u);
    EXPECT_EQ(payload_of(writes[0])[2], 16);
    EXPECT_EQ(sim().Fram()[116], 0xFF);  // never written

    // DataVersion lies in the protected area.
    unsigned char two[2] = {2, 0};
    // A plain write into the protected area also returns 0 while the byte stays 0xFF, so the
    // result does not prove that the data was stored.
    ASSERT_EQ(CI.WriteFRAM(2038, 2, two), 0);
    EXPECT_EQ(sim().Fram()[2038], 0xFF);
    ASSERT_EQ(CI.WriteProtectedFRAM(2038, 2, two), 0);
    EXPECT_EQ(sim().Fram()[2038], 2);
    // Unprotected, a plain clear reaches it too.
    ASSERT_EQ(CI.ProtectFRAM(0), 0);
    // Byte 2047 is checked below as well: the clear reaches the second argument itself.
    ASSERT_EQ(CI.ClearFRAM(0, 2047), 0);
    auto fram = sim().Fram();
    for (int a : {0, 100, 1979, 2038, 2047}) EXPECT_EQ(fram[static_cast<size_t>(a)], 0) << a;
    ASSERT_EQ(CI.ProtectFRAM(1), 0);
    EXPECT_TRUE(sim().FramProtected());
    // Out of range: the board refuses with its own status.
    EXPECT_EQ(CI.ReadFRAM(2040, 16, out), 3);
}

TEST_F(BoardTest, RelayAndLedCommandsAreTriedThreeTimesOthersOnce) {
    // Two bad replies use up the first two tries and the third gets through. Relay number 3 sets
    // bit 3, hence 0x08.
    Fault(FaultKind::BadCrc, 2, kCiRelay);
    EXPECT_EQ(CI.Relay(3, 1), 0);
    EXPECT_EQ(RequestsWithCode(kCiRelay).size(), 3u);
    EXPECT_EQ(sim().Relays(), 0x08);

    struct Case {
        uint8_t code;
        std::function<int()> call;
    } cases[] = {{kCiRelay, [] { return CI.Relay(1, 1); }},
                 {kCiRelayAll, [] { return CI.RelayAll(0xF0); }},
                 {kCiLED, [] { return CI.LED(1, 1); }},
                 {kCiLEDAll, [] { return CI.LEDAll(0x0F); }}};
    for (const Case& c : cases) {
        sim().ClearWire();
        // Three faults match the three tries, so each command fails for good and no fault is left
        // over for the next case.
        Fault(FaultKind::BadCrc, 3, c.code);
        EXPECT_EQ(c.call(), kAvrBadReply) << int(c.code);
        EXPECT_EQ(RequestsWithCode(c.code).size(), 3u) << int(c.code);
    }
    sim().ClearWire();
    // With a single fault a second try would succeed, so the error and the one request show that
    // Beep is not repeated.
    Fault(FaultKind::BadCrc, 1, kCiBeep);
    EXPECT_EQ(CI.Beep(1), kAvrBadReply);
    EXPECT_EQ(RequestsWithCode(kCiBeep).size(), 1u);
    // The board's status counts as a failure as well; the last one is returned.
    sim().ClearWire();
    EXPECT_EQ(CI.Relay(9, 1), 3);
    EXPECT_EQ(RequestsWithCode(kCiRelay).size(), 3u);
}

TEST_F(BoardTest, KeysComeInOrderWithThePendingFlag) {
    ASSERT_TRUE(sim().PressKeys("8231"));
    // The pending flag is already up after this Watchdog exchange, before any Keys request has
    // been sent.
    EXPECT_EQ(CI.Watchdog(), 0);
    EXPECT_TRUE(CI.KeyPending());
    char codes[16];
    // The count goes in as the most keys wanted, which is also the payload, and comes back as the
    // number received. It has to be set again before each call.
    int count = 2;
    ASSERT_EQ(CI.Keys(codes, count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(std::string(codes, 2), "82");
    EXPECT_TRUE(CI.KeyPending());  // two still queued
    auto req = RequestsWithCode(kCiKeys);
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(payload_of(req[0]), std::vector<uint8_t>{2});
    count = 16;
    ASSERT_EQ(CI.Keys(codes, count), 0);
    EXPECT_EQ(std::string(codes, static_cast<size_t>(count)), "31");
    EXPECT_FALSE(CI.KeyPending());
    count = 16;
    ASSERT_EQ(CI.Keys(codes, count), 0);
    // An empty queue is no error: the call succeeds with a count of 0.
    EXPECT_EQ(count, 0);

    sim().HoldKeys("72");
    count = 16;
    ASSERT_EQ(CI.PowerUpKeys(codes, count), 0);
    EXPECT_EQ(std::string(codes, static_cast<size_t>(count)), "72");
    count = 16;
    ASSERT_EQ(CI.PowerUpKeys(codes, count), 0);  // held keys stay held
    EXPECT_EQ(count, 2);
}

namespace {
// A co-processor that claims more keys than it was asked for.
class GreedyKeypad : public plat::sim::Device {
public:
    // Builds the reply to a Keys request, whose first payload byte is the maximum. For 4 it is 10
    // bytes long: the length, the echoed second byte, a claimed count of 5, four keys and the
    // checksum.
    ssize_t write(const void* buf, size_t n) override {
        const uint8_t* p = static_cast<const uint8_t*>(buf);
        int max = p[3];
        reply_.assign(static_cast<size_t>(max) + 6, 0);
        reply_[0] = static_cast<uint8_t>(max + 6);
        reply_[1] = p[1];
        reply_[3] = static_cast<uint8_t>(max + 1);  // k > max
        for (int i = 0; i < max; ++i) reply_[static_cast<size_t>(4 + i)] = '5';
        // The checksum is correct for the packet, so the claimed count is the one thing the link
        // code can object to.
        uint16_t crc = plat::sim::board_crc16(reply_.data(), reply_.size() - 2);
        reply_[reply_.size() - 2] = static_cast<uint8_t>(crc & 0xFF);
        reply_[reply_.size() - 1] = static_cast<uint8_t>(crc >> 8);
        return static_cast<ssize_t>(n);
    }
    // Copies no more than the reply holds but reports n bytes read; the packet's real length is in
    // its first byte.
    ssize_t read(void* buf, size_t n) override {
        memcpy(buf, reply_.data(), n < reply_.size() ? n : reply_.size());
        return static_cast<ssize_t>(n);
    }
    int ioctl(unsigned long, unsigned long) override { return 0; }

private:
    std::vector<uint8_t> reply_;
};
}  // namespace

TEST_F(BoardTest, KeysReplyClaimingMoreThanAskedIsALinkError) {
    // SetUp has already opened the link to the simulated board. It is closed here so that Init
    // opens the device again and gets the one supplied below.
    CI.link.AVRCommsClose();
    plat::sim::set_device_opener([](const char* path) -> std::shared_ptr<plat::sim::Device> {
        // Replaces just the I2C device; other paths still reach the simulated board.
        if (strcmp(path, "/dev/avr_i2c") == 0) return std::make_shared<GreedyKeypad>();
        return plat::sim::board_device(path);
    });
    ASSERT_GE(CI.Init(), 0);
    char codes[4] = {'x', 'x', 'x', 'x'};
    int count = 4;
    EXPECT_EQ(CI.Keys(codes, count), kAvrBadReply);
    // On failure the count keeps the maximum passed in, so it must not be taken as a number of
    // keys.
    EXPECT_EQ(count, 4);
    EXPECT_EQ(codes[0], 'x');  // nothing copied
}

namespace {
// The shifted term keeps pages apart: i * 7 alone would start pages 0 and 2 with the same byte,
// while with it page 2 starts with 0x20 and page 0 with 0.
void test_frame(char* frame) {
    for (int i = 0; i < kLcdFrameBytes; ++i) frame[i] = static_cast<char>((i * 7) ^ (i >> 3));
}
}  // namespace

TEST_F(BoardTest, LcdFrameTakesExactlyEightPageCommands) {
    char frame[kLcdFrameBytes];
    test_frame(frame);
    EXPECT_EQ(CI.LCD(frame), 0);
    auto req = Requests();
    // One start command, then pages 0 to 7 with 128 bytes each, the page number being added to the
    // first page's code.
    ASSERT_EQ(req.size(), 9u);
    EXPECT_EQ(req[0][2], kCiLCDStart);
    for (int p = 0; p < 8; ++p) {
        EXPECT_EQ(req[static_cast<size_t>(1 + p)][2], kCiLCDPage0 + p);
        EXPECT_EQ(0, memcmp(req[static_cast<size_t>(1 + p)].data() + 3, frame + 128 * p, 128));
    }
    auto image = sim().LcdImage();
    EXPECT_EQ(0, memcmp(image.data(), frame, kLcdFrameBytes));
    EXPECT_EQ(sim().LcdFrames(), 1u);
}

TEST_F(BoardTest, LcdPagesLostAreSentAgainLowestFirst) {
    // Page 3 is refused once and page 6 twice, so they go out two and three times. Later pages
    // wait until the refused one is held.
    Fault(FaultKind::NoAckPage, 1, -1, 3);
    Fault(FaultKind::NoAckPage, 2, -1, 6);
    char frame[kLcdFrameBytes];
    test_frame(frame);
    EXPECT_EQ(CI.LCD(frame), 0);
    std::vector<int> pages;
    for (const auto& r : Requests())
        if (r[2] >= kCiLCDPage0 && r[2] <= kCiLCDPage0 + 7) pages.push_back(r[2] - kCiLCDPage0);
    // After page 2 the board holds 0-2: the lowest missing is 3, refused once.
    EXPECT_EQ(pages, (std::vector<int>{0, 1, 2, 3, 3, 4, 5, 6, 6, 6, 7}));
    EXPECT_EQ(sim().LcdFrames(), 1u);
}

TEST_F(BoardTest, BoardThatNeverAcknowledgesPage0Gets48SendsAndResult1) {
    // A count of -1 keeps the fault in place, so page 0 stays the lowest missing page and no other
    // is sent. The limit on sends ends the loop: 48 pages and the start make 49 requests.
    Fault(FaultKind::NoAckPage, -1, -1, 0);
    char frame[kLcdFrameBytes];
    test_frame(frame);
    EXPECT_EQ(CI.LCD(frame), kAvrNoReply);
    auto pages = RequestsWithCode(kCiLCDPage0);
    EXPECT_EQ(pages.size(), 48u);
    EXPECT_EQ(Requests().size(), 49u);
    EXPECT_EQ(sim().LcdFrames(), 0u);
}

TEST_F(BoardTest, LcdStatusFiveGoesOnAndOtherFailuresEndTheFrame) {
    char frame[kLcdFrameBytes];
    test_frame(frame);
    // Status 5 on the last page: the frame completes and 5 is returned.
    Fault(FaultKind::Status, 1, kCiLCDPage0 + 7, 5);
    // The result is not 0 although the frame is shown, so a caller cannot read every nonzero
    // result as a lost frame.
    EXPECT_EQ(CI.LCD(frame), 5);
    EXPECT_EQ(sim().LcdFrames(), 1u);
    // A failed start sends no page.
    sim().ClearWire();
    Fault(FaultKind::BadCrc, 1, kCiLCDStart);
    EXPECT_EQ(CI.LCD(frame), kAvrBadReply);
    EXPECT_EQ(Requests().size(), 1u);
    // A board that stops answering mid-frame: one wait, then result 1.
    sim().ClearWire();
    // The fault lets four requests through, so page 3 is the fifth and goes unanswered. It is not
    // sent again, which leaves five requests on the wire.
    Fault(FaultKind::Mute, -1, -1, 0, 4);  // start and pages 0-2 answered
    uint64_t t0 = plat::monotonic_ms();
    EXPECT_EQ(CI.LCD(frame), kAvrNoReply);
    uint64_t spent = plat::monotonic_ms() - t0;
    EXPECT_GE(spent, 500u);
    // This is simulated time: at the fixture's rate of 1000 an hour passes in 3.6 real seconds.
    EXPECT_LT(spent, 3600000u);  // not a hang
    EXPECT_EQ(Requests().size(), 5u);
    EXPECT_EQ(sim().LcdFrames(), 1u);  // the earlier frame still shows
}

TEST_F(BoardTest, RealTimeClockTextRoundTrips) {
    ASSERT_EQ(CI.SetTime("2007/01/02 03:04:05"), 0);
    auto set = RequestsWithCode(kCiSetTime);
    ASSERT_EQ(set.size(), 1u);
    auto p = payload_of(set[0]);
    // The 19 characters of the text are sent with their closing zero byte.
    ASSERT_EQ(p.size(), 20u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p.data())), "2007/01/02 03:04:05");
    EXPECT_EQ(p[19], 0);
    char text[kRtcTextBytes];
    // Filled with a nonzero character so that the zero at text[19] must come from GetTime.
    memset(text, 'z', sizeof text);
    ASSERT_EQ(CI.GetTime(text), 0);
    EXPECT_EQ(text[19], '\0');
    // The clock runs on between the two calls, so the last digits are left out. The first 15
    // characters hold until 03:10:00, 355 simulated seconds after the time set.
    EXPECT_EQ(std::string(text).substr(0, 15), "2007/01/02 03:0");
    EXPECT_EQ(CI.SetTime("2007/13/02 03:04:05"), 3);  // refused by the board
}

TEST_F(BoardTest, VersionsAndResetCause) {
    // The four values differ from each other, so a reply unpacked in the wrong order would fail.
    sim().SetVersions(3, 1, 'c', 7);
    unsigned char major, minor, letter, board, cause;
    ASSERT_EQ(CI.GetFirmwareRevision(major, minor, letter), 0);
    EXPECT_EQ(major, 3);
    EXPECT_EQ(minor, 1);
    EXPECT_EQ(letter, 'c');
    ASSERT_EQ(CI.GetHWRevision(board), 0);
    EXPECT_EQ(board, 7);
    // SetUp restarts the board before each test, which is the reset reported here.
    ASSERT_EQ(CI.ResetCode(cause), 0);
    EXPECT_EQ(cause, 1);  // power-on
}
