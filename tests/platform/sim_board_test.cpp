// The simulated interface board on its own: raw packets through the device
// files, persistence across restarts, the reset line, the control protocol
// and the LCD picture.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/plat.h"
#include "platform/sim/board/png_writer.h"
#include "platform/sim/board/sim_board.h"
#include "platform/sim/board/sim_plant.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_env.h"
#include "tests/support/test_support.h"

using plat::sim::board;
using plat::sim::SimBoard;

namespace {

// Fixture for tests that reach the board both ways: as packets through the device files, and
// directly through board(). That object outlives a single test, so each test begins with a
// restart.
class SimBoardTest : public testsupport::SimFolderTest {
protected:
    // The folder comes first because Restart loads the FRAM image from it. The variables go before
    // Restart too, since that is when the board set and the board's presence are read from the
    // environment.
    void SetUp() override {
        SimFolderTest::SetUp();
        unsetenv("CTRL_BOARD_PROFILE");
        unsetenv("CTRL_BOARD");
        board().Restart();
    }
    // A descriptor still at -1 was not opened by this test, so it is skipped. The variables belong
    // to the process and would otherwise reach whatever test runs next.
    void TearDown() override {
        if (i2c_ >= 0) plat::close(i2c_);
        if (gpio_ >= 0) plat::close(gpio_);
        unsetenv("CTRL_BOARD_PROFILE");
        unsetenv("CTRL_BOARD");
        SimFolderTest::TearDown();
    }
    // Selects slave address 0x21 on the bus, without which writes are refused. The ASSERTs leave
    // only this helper when they fail; the calling test carries on with whatever descriptors it
    // has.
    void Open() {
        i2c_ = plat::open("/dev/avr_i2c", O_RDWR | O_NONBLOCK);
        ASSERT_GE(i2c_, 0);
        ASSERT_EQ(plat::ioctl(i2c_, 0x0703, 0x21), 0);
        gpio_ = plat::open("/dev/gpioA", O_RDONLY | O_NONBLOCK);
        ASSERT_GE(gpio_, 0);
    }
    // Builds a request: length, sequence, code, payload, then the CRC of all bytes before it, low
    // byte first. The length counts the whole packet, so Packet(9, 3, {}) starts 05 09 03 and is
    // five bytes long. A payload over 250 bytes would overflow the length byte.
    static std::vector<uint8_t> Packet(uint8_t seq, uint8_t code, std::vector<uint8_t> payload) {
        std::vector<uint8_t> p = {static_cast<uint8_t>(payload.size() + 5), seq, code};
        p.insert(p.end(), payload.begin(), payload.end());
        uint16_t crc = plat::sim::board_crc16(p.data(), p.size());
        p.push_back(static_cast<uint8_t>(crc & 0xFF));
        p.push_back(static_cast<uint8_t>(crc >> 8));
        return p;
    }
    // Data-ready is bit 7 of port A and active low: 0 means a reply is waiting.
    bool Ready() {
        uint8_t v = 0;
        EXPECT_EQ(plat::read(gpio_, &v, 1), 1);
        return (v & 0x80) == 0;
    }
    // Expects the full n bytes. A read succeeds even with no reply waiting and then gives 0xFF
    // bytes, so a test that needs a real reply has to check Ready() first or look at the content.
    std::vector<uint8_t> Read(size_t n) {
        std::vector<uint8_t> buf(n);
        EXPECT_EQ(plat::read(i2c_, buf.data(), n), static_cast<ssize_t>(n));
        return buf;
    }
    int i2c_ = -1;
    int gpio_ = -1;
};

TEST_F(SimBoardTest, MalformedPacketsGetNoReply) {
    Open();
    std::vector<uint8_t> good = Packet(9, 3, {});
    std::vector<std::vector<uint8_t>> bad = {
        {0x05, 0x09, 0x03},  // too short
        good,                // with its length byte changed below
        good,                // with its CRC changed below
        std::vector<uint8_t>(200, 0x55),
    };
    // Claims six bytes where five are sent; the CRC stays that of the original bytes.
    bad[1][0] = 6;
    // Byte 4 is the high CRC byte of the five-byte packet, so a single wrong bit there must be
    // enough to have it dropped.
    bad[2][4] ^= 1;
    for (const auto& p : bad) {
        ASSERT_EQ(plat::write(i2c_, p.data(), p.size()), static_cast<ssize_t>(p.size()));
        EXPECT_FALSE(Ready());
        EXPECT_EQ(Read(6), std::vector<uint8_t>(6, 0xFF));
    }
    // A good packet: data-ready goes low, the read takes the reply and raises it.
    ASSERT_EQ(plat::write(i2c_, good.data(), good.size()), 5);
    EXPECT_TRUE(Ready());
    std::vector<uint8_t> reply = Read(6);
    // Taking the reply must release the line, or the next request would seem answered before it
    // was handled.
    EXPECT_FALSE(Ready());
    EXPECT_EQ(reply[0], 6);
    EXPECT_EQ(reply[1], 9);  // the request's sequence byte
    EXPECT_EQ(reply[2], 0);
    EXPECT_EQ(reply[3], 3);  // board version
    // The CRC covers the four bytes before it: length, sequence, status and the one data byte.
    EXPECT_EQ(reply[4] | (reply[5] << 8), plat::sim::board_crc16(reply.data(), 4));
}

TEST_F(SimBoardTest, RepliesCarryTheirCrcAndStatusCodes) {
    Open();
    struct Case {
        uint8_t code;
        std::vector<uint8_t> payload;
        // Length of the whole reply: five frame bytes plus the data. A refused request can still
        // carry data, as the rows with 7 and status 3 show; the longest row is 5 + 128 = 133
        // bytes.
        size_t reply_len;
        uint8_t status;
    } cases[] = {
        {3, {}, 6, 0},        {23, {}, 5, 2},          {24, {1, 2}, 5, 2},    {200, {}, 5, 2},
        {19, {8, 1}, 5, 3},   {19, {1}, 5, 3},         {14, {0xFF, 0x07, 2}, 7, 3},
        {15, {0, 0, 17}, 5, 3}, {18, {10, 0, 5, 0}, 5, 3}, {37, {8}, 7, 3},
        {26, {200}, 5 + 128, 0},
    };
    for (const Case& c : cases) {
        auto p = Packet(1, c.code, c.payload);
        ASSERT_EQ(plat::write(i2c_, p.data(), p.size()), static_cast<ssize_t>(p.size()));
        // Checked before reading, because Read alone would be satisfied by the 0xFF filler of a
        // missing reply.
        ASSERT_TRUE(Ready()) << int(c.code);
        auto r = Read(c.reply_len);
        EXPECT_EQ(r[0], c.reply_len) << int(c.code);
        // Only the low six bits are compared with the status; the top two are left out of the
        // check.
        EXPECT_EQ(r[2] & 0x3F, c.status) << int(c.code);
        uint16_t crc = static_cast<uint16_t>(r[c.reply_len - 2] | (r[c.reply_len - 1] << 8));
        EXPECT_EQ(crc, plat::sim::board_crc16(r.data(), c.reply_len - 2)) << int(c.code);
    }
}

TEST_F(SimBoardTest, WrongSlaveAddressOrAbsentBoardIsNotAcknowledged) {
    // Opened by hand and not through Open(), which would already select the right address.
    int fd = plat::open("/dev/avr_i2c", O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    auto p = Packet(1, 1, {});
    EXPECT_EQ(plat::write(fd, p.data(), p.size()), -1);  // no address selected
    ASSERT_EQ(plat::ioctl(fd, 0x0703, 0x22), 0);
    EXPECT_EQ(plat::write(fd, p.data(), p.size()), -1);
    EXPECT_EQ(errno, ENXIO);
    ASSERT_EQ(plat::ioctl(fd, 0x0703, 0x21), 0);
    EXPECT_EQ(plat::write(fd, p.data(), p.size()), 5);
    // The address stays selected, so the failures that follow come from the missing board alone.
    // Here the read fails as well, unlike a read from a present board that has no reply.
    board().SetAbsent(true);
    EXPECT_EQ(plat::write(fd, p.data(), p.size()), -1);
    uint8_t buf[5];
    EXPECT_EQ(plat::read(fd, buf, 5), -1);
    plat::close(fd);
}

TEST_F(SimBoardTest, FramRtcAndHeldKeysSurviveARestartVolatileStateDoesNot) {
    ASSERT_TRUE(board().PokeFram(1980, {'f', 'l', '.', 't', 'x', 't'}));
    ASSERT_TRUE(board().SetRtcText("2030/06/07 08:09:10"));
    // Held keys and pressed keys are kept apart: "73" must come back after the restart, while the
    // queued "12" must be gone.
    board().HoldKeys("73");
    board().PressKeys("12");
    Open();
    auto p = Packet(1, 20, {0x0F});
    ASSERT_EQ(plat::write(i2c_, p.data(), p.size()), 6);
    EXPECT_EQ(board().Relays(), 0x0F);

    board().Restart();
    auto fram = board().Fram();
    EXPECT_EQ(std::string(fram.begin() + 1980, fram.begin() + 1986), "fl.txt");
    EXPECT_EQ(fram[0], 0xFF);
    // Compares up to the tens of minutes, because the clock runs on. Set to 08:09:10, it has 50
    // seconds before it reaches 08:10 and this text no longer matches.
    EXPECT_EQ(board().RtcText().substr(0, 15), "2030/06/07 08:0");
    EXPECT_EQ(board().Relays(), 0);
    EXPECT_EQ(board().PendingKeys(), 0u);
    // The reply is five frame bytes, a key count and room for the four keys asked for, ten in all.
    // The count of 2 shows that just the held keys are reported.
    auto k = Packet(2, 27, {4});
    ASSERT_EQ(plat::write(i2c_, k.data(), k.size()), 6);
    auto r = Read(10);
    EXPECT_EQ(r[3], 2);
    EXPECT_EQ(r[4], '7');
    EXPECT_EQ(r[5], '3');

    // A short or missing image reads as never-written FRAM.
    testsupport::write_file(plat::sim::sim_path("board/fram.bin"), "AB");
    // Restart reads the two-byte image back: bytes 0 and 1 come from the file, and the rest up to
    // 2047 is filled with 0xFF.
    board().Restart();
    fram = board().Fram();
    EXPECT_EQ(fram[0], 'A');
    EXPECT_EQ(fram[2], 0xFF);
    EXPECT_EQ(fram[2047], 0xFF);
}

TEST_F(SimBoardTest, ResetLinePulseRestartsTheCoprocessor) {
    Open();
    auto p = Packet(1, 20, {0x81});
    ASSERT_EQ(plat::write(i2c_, p.data(), p.size()), 6);
    board().PressKeys("5");
    int dir = plat::open("/dev/gpioDA", O_RDWR);
    int data = plat::open("/dev/gpioA", O_RDWR);
    // 0xDF has bit 5 clear, and a clear direction bit makes the pin an output. The direction is
    // written before the data so that the level written next really drives the reset line.
    uint8_t out = 0xDF;
    plat::write(dir, &out, 1);  // A5 an output
    uint8_t low = 0xDF, high = 0xFF;
    plat::write(data, &low, 1);
    // Held in reset the co-processor answers nothing.
    auto w = Packet(2, 1, {});
    EXPECT_EQ(plat::write(i2c_, w.data(), w.size()), -1);
    plat::write(data, &high, 1);
    // One low and high pair counts as one reset, and it clears the relays and the key queue just
    // as a restart does.
    EXPECT_EQ(board().Resets(), 1u);
    EXPECT_EQ(board().Relays(), 0);
    EXPECT_EQ(board().PendingKeys(), 0u);
    auto rc = Packet(3, 6, {});
    // The descriptor opened before the pulse still works, with no need to select the address
    // again.
    ASSERT_EQ(plat::write(i2c_, rc.data(), rc.size()), 5);
    EXPECT_EQ(Read(6)[3], 2);  // reset cause: the reset line
    // Writing the same level again is no new pulse.
    plat::write(data, &high, 1);
    EXPECT_EQ(board().Resets(), 1u);
    plat::close(dir);
    plat::close(data);
}

TEST_F(SimBoardTest, SensorLatchKeepsTheElementAndTheSelfTestApart) {
    Open();
    board().AttachPlant(std::make_shared<plat::sim::SimPlant>());  // sensor 1: a cell with a thermistor
    uint8_t seq = 1;
    // Sends one request with a fresh sequence number and returns the reply of the given length. It
    // does not look at the status, so callers judge by the data or by the board's state.
    auto send = [&](uint8_t code, std::vector<uint8_t> payload, size_t reply) {
        auto p = Packet(seq++, code, std::move(payload));
        EXPECT_EQ(plat::write(i2c_, p.data(), p.size()), static_cast<ssize_t>(p.size()));
        return Read(reply);
    };
    // Changes the latch of sensor 0 by two masks, bits to set and bits to clear; bits named in
    // neither keep their value.
    auto latch = [&](uint8_t set, uint8_t clear) { send(43, {0, set, clear}, 5); };
    // The reply holds two 16-bit words, low byte first, after the three leading bytes: 5 + 4 = 9
    // bytes.
    auto words = [&] {
        auto r = send(34, {0}, 9);
        return std::make_pair(r[3] | r[4] << 8, r[5] | r[6] << 8);
    };
    // The temperature input picks its element, the sensor normal measurement.
    latch(14, 1);
    // Mask 16 is the self-test bit, cleared here so that the first word comes from the cell and
    // not from the 14000 reference.
    latch(0, 16);
    EXPECT_EQ(board().SensorLatchBits(0), 0x0E);
    auto w = words();
    EXPECT_NE(w.first, 14000);
    EXPECT_NE(w.second, 0x3FFF);
    // Self-test measures the reference, also when the element is sent again meanwhile.
    latch(16, 0);
    latch(14, 1);
    // Sending the element again touches bits 0 to 3 only: 0x1E without bit 0, with 0x0E set, is
    // still 0x1E, so the self-test goes on.
    EXPECT_EQ(board().SensorLatchBits(0), 0x1E);
    EXPECT_EQ(words().first, 14000);
    latch(0, 16);
    EXPECT_EQ(board().SensorLatchBits(0), 0x0E);
    EXPECT_NE(words().first, 14000);
    latch(9, 6);  // another element's circuit
    // From 0x0E, clearing 6 leaves 0x08 and setting 9 gives 0x09.
    EXPECT_EQ(board().SensorLatchBits(0), 0x09);
    // The board outlives the test, so the plant is taken off again.
    board().AttachPlant(nullptr);
}

TEST_F(SimBoardTest, HeartbeatTogglesOnPortCBit3AreCounted) {
    int c = plat::open("/dev/gpioC", O_RDWR);
    ASSERT_GE(c, 0);
    // The line starts high. The first three writes each change bit 3, 0xF6 changes only bit 0 and
    // does not count, and the last raises bit 3 again: four toggles.
    for (uint8_t v : {0xF7, 0xFF, 0xF7, 0xF6, 0xFF}) plat::write(c, &v, 1);
    EXPECT_EQ(board().HeartbeatToggles(), 4u);
    plat::close(c);
}

TEST_F(SimBoardTest, BoardSetAndPresenceComeFromTheEnvironment) {
    struct Case {
        const char* text;
        bool ok;
        uint16_t bits;
    } cases[] = {{"base", true, 0x0000}, {"full", true, 0x0E3F}, {"0E07", true, 0x0E07},
                 {"0x0e07", true, 0x0E07}, {"lots", false, 0}, {"12345", false, 0}};
    for (const Case& c : cases) {
        // A start value that no row expects, so a parse that reports success without storing the
        // bits is caught.
        uint16_t bits = 0xAAAA;
        EXPECT_EQ(SimBoard::ParseProfile(c.text, bits), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(bits, c.bits) << c.text;
        }
    }
    setenv("CTRL_BOARD_PROFILE", "full", 1);
    setenv("CTRL_BOARD", "off", 1);
    // The variables take effect at a restart, not when they are set.
    board().Restart();
    EXPECT_EQ(board().Profile(), 0x0E3F);
    EXPECT_TRUE(board().Absent());
    setenv("CTRL_BOARD_PROFILE", "nonsense", 1);
    unsetenv("CTRL_BOARD");
    board().Restart();
    // An unreadable board set falls back to the base set and does not keep the earlier 0x0E3F.
    EXPECT_EQ(board().Profile(), 0x0000);
    EXPECT_FALSE(board().Absent());
}

TEST_F(SimBoardTest, ControlProtocolDrivesAndReadsTheBoard) {
    // The rows run in order on one board and build on each other: "fram 10 2" reads what an
    // earlier row poked, and "fault clear" removes the fault added above it. Refused rows must
    // leave the state alone, which the checks after the loop rely on.
    struct Case {
        const char* line;
        const char* reply_starts;
    } cases[] = {
        {"key UP ENTER 5", "OK 3 keys"},
        {"key NOSUCH", "ERR"},
        {"hold 8 2", "OK held '82'"},
        {"di 1 closed", "OK"},
        {"di 10 closed", "ERR"},
        {"di 1 maybe", "ERR"},
        {"pulses 4 300", "OK"},
        {"pulses 4 -1", "ERR"},
        {"sensor 2 temp 0x4123", "OK"},
        {"sensor 5 0 1", "ERR"},
        {"ma 8 2048", "OK"},
        {"ma 0 1", "ERR"},
        {"hw 0E07", "OK 0x0E07"},
        {"hw bogus", "ERR"},
        {"version 4 2 b 9", "OK"},
        {"fram poke 10 a1b2", "OK"},
        {"fram poke 2047 a1b2", "ERR"},
        {"fram poke 10 xyz", "ERR"},
        {"fram 10 2", "OK a1b2"},
        {"fram 2047 5", "ERR"},
        {"rtc set 2031/01/02 03:04:05", "OK 2031/01/02 03:04:0"},
        {"rtc set 2031/02/30 03:04", "ERR"},
        {"fault crc count 2 code 3", "OK 1 faults"},
        {"fault crc count", "ERR"},
        {"fault bogus", "ERR"},
        {"fault clear", "OK"},
        {"relays", "OK 0x00 00000000"},
        {"beeps", "OK 0"},
        {"", "ERR"},
        {"frobnicate", "ERR"},
        {"help", "OK commands"},
    };
    for (const Case& c : cases) {
        std::string reply = board().Control(c.line);
        // Only the start of the reply is compared. The RTC row stops at the tens of seconds, as
        // the clock may tick between setting and answering.
        EXPECT_EQ(reply.compare(0, strlen(c.reply_starts), c.reply_starts), 0) << c.line << " -> " << reply;
    }
    // Three from the first row; the unknown key name and the two held keys add nothing.
    EXPECT_EQ(board().PendingKeys(), 3u);
    EXPECT_EQ(board().Counter(0), 300);  // input 4 is the board's 0
    EXPECT_EQ(board().Profile(), 0x0E07);
    EXPECT_EQ(board().Fram()[10], 0xA1);
    EXPECT_EQ(board().FaultCount(), 0u);
    std::string lcd = board().Control("lcd");
    // "OK " and then two characters for each of the 1024 frame bytes.
    EXPECT_EQ(lcd.size(), 3u + 2048u);
    std::string txt = board().Control("lcd txt");
    // The picture has 64 pixel rows; one more line break belongs to the rest of the reply.
    EXPECT_EQ(std::count(txt.begin(), txt.end(), '\n'), 65);
    // A very long line is refused, not a crash.
    EXPECT_EQ(board().Control(std::string(5000, 'x')).compare(0, 3, "ERR"), 0);
}

TEST_F(SimBoardTest, TotalsAndOutputCurrentsReadBack) {
    // Digital input 2's flow total 12.5 (slot 9) with its complement; slot 10
    // with a complement that disagrees; the rest never written.
    float v = 12.5f;
    std::vector<uint8_t> value(4), copy(4);
    memcpy(value.data(), &v, 4);
    // The copy is the bitwise complement of the value, which lets a total be told from damaged or
    // unwritten bytes.
    for (int i = 0; i < 4; ++i) copy[i] = static_cast<uint8_t>(~value[i]);
    // Slots run downwards in steps of four bytes: slot 9 has its value at 1490 and its complement
    // at 1422, slot 10 at 1486 and 1418.
    ASSERT_TRUE(board().PokeFram(1526 - 4 * 9, value));
    ASSERT_TRUE(board().PokeFram(1458 - 4 * 9, copy));
    ASSERT_TRUE(board().PokeFram(1526 - 4 * 10, value));
    ASSERT_TRUE(board().PokeFram(1458 - 4 * 10, value));
    std::string t = board().Control("totals");
    EXPECT_EQ(t.rfind("OK AI1=- ", 0), 0u) << t;
    // A matching pair prints the number, a mismatch prints "bad", and a slot never written prints
    // "-".
    EXPECT_NE(t.find(" DI2=12.5 DI3=bad DI4=- "), std::string::npos) << t;
    EXPECT_NE(t.find(" PF9=-"), std::string::npos) << t;
    EXPECT_EQ(board().Control("ao ma"), "OK 4.000 4.000 4.000 4.000");
}

// Inflates a zlib stream of stored blocks (what the writer produces).
bool inflate_stored(const std::vector<uint8_t>& z, std::vector<uint8_t>& out) {
    // The shortest stream has two header bytes and four checksum bytes.
    if (z.size() < 6 || z[0] != 0x78) return false;
    size_t pos = 2;
    for (;;) {
        if (pos + 5 > z.size()) return false;
        uint8_t head = z[pos];
        size_t len = z[pos + 1] | (z[pos + 2] << 8);
        size_t nlen = z[pos + 3] | (z[pos + 4] << 8);
        // Bits 1 and 2 of the block header are the type, 0 for stored. The length is followed by
        // its complement, and both are checked before the data is copied, so a bad length cannot
        // run past the end.
        if ((head & 6) != 0 || (len ^ 0xFFFF) != nlen || pos + 5 + len > z.size()) return false;
        out.insert(out.end(), z.begin() + static_cast<long>(pos + 5), z.begin() + static_cast<long>(pos + 5 + len));
        pos += 5 + len;
        if (head & 1) break;
    }
    // Exactly the four checksum bytes may remain; anything extra after the last block fails the
    // stream.
    if (pos + 4 != z.size()) return false;
    // The checksum is stored high byte first, unlike the block lengths.
    uint32_t adler = static_cast<uint32_t>(z[pos] << 24 | z[pos + 1] << 16 | z[pos + 2] << 8 | z[pos + 3]);
    return adler == plat::sim::png_adler32(out.data(), out.size());
}

// Reads a big-endian number, as PNG stores them. There is no bounds check: the caller must know
// that four bytes follow.
uint32_t be32(const std::vector<uint8_t>& v, size_t at) {
    return static_cast<uint32_t>(v[at] << 24 | v[at + 1] << 16 | v[at + 2] << 8 | v[at + 3]);
}

TEST(LcdPng, DecodesToTheFramePixels) {
    // Known check values for both sums, tested first because the chunk and stream checks below use
    // the same functions.
    EXPECT_EQ(plat::sim::png_crc32(reinterpret_cast<const uint8_t*>("123456789"), 9), 0xCBF43926u);
    EXPECT_EQ(plat::sim::png_adler32(reinterpret_cast<const uint8_t*>("Wikipedia"), 9), 0x11E60398u);
    uint8_t frame[1024];
    memset(frame, 0xFF, sizeof frame);
    // Each column takes eight bytes, stored bottom up: pixel (x, y) is bit y % 8 of byte x * 8 + 7
    // - y / 8. So (0, 0) is in byte 7 and (0, 63) is bit 7 of byte 0.
    frame[7] &= static_cast<uint8_t>(~0x01);     // pixel (0, 0) black
    frame[0] &= static_cast<uint8_t>(~0x80);     // pixel (0, 63)
    frame[1023] &= static_cast<uint8_t>(~0x01);  // pixel (127, 0)
    EXPECT_FALSE(plat::sim::lcd_frame_pixel(frame, 0, 0));
    EXPECT_TRUE(plat::sim::lcd_frame_pixel(frame, 1, 0));
    for (int scale : {1, 3}) {
        std::vector<uint8_t> png = plat::sim::lcd_frame_png(frame, scale);
        ASSERT_GT(png.size(), 33u);
        EXPECT_EQ(0, memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8));
        // Walk the chunks, checking each CRC.
        size_t pos = 8;
        std::vector<uint8_t> idat;
        uint32_t w = 0, h = 0;
        std::vector<std::string> types;
        // A chunk has 12 bytes besides its data: length, type and CRC.
        while (pos + 12 <= png.size()) {
            uint32_t len = be32(png, pos);
            std::string type(png.begin() + static_cast<long>(pos + 4), png.begin() + static_cast<long>(pos + 8));
            types.push_back(type);
            ASSERT_LE(pos + 12 + len, png.size());
            // The CRC covers the type and the data but not the length, hence the start at pos + 4
            // and the four extra bytes.
            EXPECT_EQ(be32(png, pos + 8 + len), plat::sim::png_crc32(png.data() + pos + 4, len + 4)) << type;
            if (type == "IHDR") {
                w = be32(png, pos + 8);
                h = be32(png, pos + 12);
                EXPECT_EQ(png[pos + 16], 8);  // bit depth
                EXPECT_EQ(png[pos + 17], 0);  // grey
            }
            if (type == "IDAT") idat.insert(idat.end(), png.begin() + static_cast<long>(pos + 8), png.begin() + static_cast<long>(pos + 8 + len));
            pos += 12 + len;
        }
        EXPECT_EQ(pos, png.size());
        EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
        EXPECT_EQ(w, 128u * scale);
        EXPECT_EQ(h, 64u * scale);
        std::vector<uint8_t> raw;
        ASSERT_TRUE(inflate_stored(idat, raw));
        // Each row is led by a filter byte: 129 * 64 = 8256 bytes at scale 1, and 385 * 192 =
        // 73920 at scale 3.
        ASSERT_EQ(raw.size(), (w + 1) * h);
        auto pixel = [&](uint32_t x, uint32_t y) { return raw[y * (w + 1) + 1 + x]; };
        for (uint32_t y = 0; y < h; ++y) EXPECT_EQ(raw[y * (w + 1)], 0);  // no filter
        EXPECT_EQ(pixel(0, 0), 0);
        // The first image column past the enlarged black pixel, which shows that it grew to
        // exactly scale columns.
        EXPECT_EQ(pixel(static_cast<uint32_t>(scale), 0), 255);
        EXPECT_EQ(pixel(0, h - 1), 0);
        EXPECT_EQ(pixel(w - 1, 0), 0);
        EXPECT_EQ(pixel(w - 1, h - 1), 255);
    }
}

TEST(LcdPng, LargeImagesSpanSeveralStoredBlocks) {
    // With the filter bytes this makes 401 * 300 = 120300 bytes, while a stored block holds at
    // most 65535, so at least two blocks are needed.
    std::vector<uint8_t> grey(400 * 300, 0x80);
    std::vector<uint8_t> png = plat::sim::png_encode_grey(400, 300, grey.data());
    // The IDAT chunk starts after the 8-byte signature and the 25-byte IHDR chunk; its data
    // follows 8 bytes later, at 41.
    size_t idat_len = be32(png, 33);
    std::vector<uint8_t> idat(png.begin() + 41, png.begin() + 41 + static_cast<long>(idat_len));
    std::vector<uint8_t> raw;
    ASSERT_TRUE(inflate_stored(idat, raw));
    EXPECT_EQ(raw.size(), 401u * 300u);
}

}  // namespace
