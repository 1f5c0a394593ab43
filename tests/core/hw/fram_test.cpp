/*
 * Runs the FRAM functions of HW against a simulated board and checks them from several sides: the
 * return value, the bytes the board then holds, the requests that crossed the wire, the printed
 * text and the log files. A test that counts requests clears the wire record first, if setup or an
 * earlier step has already sent some. Bytes poked straight into the simulated FRAM stand for
 * damage or old contents, and FlippingLink disturbs a reply on its way back. Time-dependent tests
 * set and step the simulated clock, so that stamps can be predicted.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "core/clog.h"
#include "core/globals.h"
#include "core/sysutil.h"
#include "platform/plat.h"
#include "tests/core/hw/fram_fixture.h"

namespace {

// The address is in request bytes 3 and 4, low byte first: C8 07 gives 0x07C8 = 1992. The request
// must have at least five bytes.
uint16_t Address(const std::vector<uint8_t>& request) { return static_cast<uint16_t>(request[3] | request[4] << 8); }

// One date field of a reset.log line, in local time. The trailing comma lets two dates and a code
// be joined directly.
std::string LogDate(time_t when) {
    struct tm tm {};
    localtime_r(&when, &tm);
    char text[32];
    strftime(text, sizeof text, "%m/%d/%y,%X,", &tm);
    return text;
}

// The board's replies pass through, but the first data byte of the next
// `flips` FRAM read replies for one address is changed (with a fitting CRC),
// as a disturbed read would be.
class FlippingLink : public plat::sim::Device {
public:
    FlippingLink(std::shared_ptr<plat::sim::Device> inner, uint16_t address, int flips)
        : inner_(std::move(inner)), address_(address), flips_(flips) {}
    ssize_t write(const void* buf, size_t n) override {
        const uint8_t* b = static_cast<const uint8_t*>(buf);
        // Set anew by each write, so a request for another address or with another code disarms
        // the flip and its reply passes unchanged.
        pending_ = flips_ > 0 && n >= 6 && b[2] == kCiReadFRAM && (b[3] | b[4] << 8) == address_;
        return inner_->write(buf, n);
    }
    ssize_t read(void* buf, size_t n) override {
        ssize_t got = inner_->read(buf, n);
        uint8_t* b = static_cast<uint8_t*>(buf);
        // Byte 0 is the length of the whole reply. Six bytes are the least that hold three leading
        // bytes, one data byte and the two CRC bytes. A shorter read passes unchanged and leaves
        // the flip armed.
        if (pending_ && got >= 6 && b[0] >= 6 && b[0] <= got) {
            b[3] ^= 0x01;
            // With the old CRC the change would show as a broken reply. A fitting one lets the
            // wrong data byte through, so that it is left to the comparison of value and copy to
            // notice it. The CRC covers all but the last two bytes and is stored low byte first.
            uint16_t crc = plat::sim::board_crc16(b, static_cast<size_t>(b[0] - 2));
            b[b[0] - 2] = static_cast<uint8_t>(crc & 0xFF);
            b[b[0] - 1] = static_cast<uint8_t>(crc >> 8);
            pending_ = false;
            --flips_;
        }
        return got;
    }
    int ioctl(unsigned long request, unsigned long arg) override { return inner_->ioctl(request, arg); }

private:
    std::shared_ptr<plat::sim::Device> inner_;
    uint16_t address_;
    // Flips still to be done; at zero write() no longer arms and the link is transparent.
    int flips_;
    bool pending_ = false;
};

// 31 bytes become pieces of 16 and 15, the second at 100 + 16 = 116. Each piece is read back once,
// which gives the two reads.
TEST_F(FramTest, WritesGoInVerifiedPiecesOfSixteen) {
    unsigned char data[31];
    for (int i = 0; i < 31; ++i) data[i] = static_cast<unsigned char>(i + 1);
    EXPECT_EQ(HW.FRAM_Write(100, data, 31), 0);
    auto writes = RequestsWithCode(kCiWriteFRAM);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(Address(writes[0]), 100);
    EXPECT_EQ(writes[0][5], 16);
    EXPECT_EQ(Address(writes[1]), 116);
    EXPECT_EQ(writes[1][5], 15);
    EXPECT_EQ(RequestsWithCode(kCiReadFRAM).size(), 2u);
    EXPECT_EQ(Fram(100, 31), std::vector<uint8_t>(data, data + 31));

    // The model number text: one read at the field, one 16 bytes further on.
    sim().ClearWire();
    unsigned char text[31];
    EXPECT_EQ(HW.FRAM_Read(kFramModelNumber, text, 31), 0);
    auto reads = RequestsWithCode(kCiReadFRAM);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(Address(reads[0]), 1992);
    EXPECT_EQ(Address(reads[1]), 2008);

    // Nothing is sent for a range outside the FRAM or without a buffer.
    sim().ClearWire();
    EXPECT_EQ(HW.FRAM_Write(2040, data, 16), 1);
    EXPECT_EQ(HW.FRAM_Read(2047, text, 2), 1);
    // The value range at 0 is valid and just the copy at 2040 is not (2040 + 16 = 2056), yet the
    // value isn't read either: both ranges are checked before anything is sent.
    EXPECT_EQ(HW.FRAM_Read2(0, 2040, text, 16), 1);
    EXPECT_EQ(HW.FRAM_Write(10, nullptr, 4), 1);
    EXPECT_TRUE(Requests().empty());
}

// The location never takes the data, so each read-back fails. The message names the start of the
// whole range, 1992, not that of a piece.
TEST_F(FramTest, StuckWriteIsTriedFourTimesAndReported) {
    // The protected area ignores plain writes, as a stuck location would.
    unsigned char data[20];
    memset(data, 0x5A, sizeof data);
    testing::internal::CaptureStdout();
    EXPECT_EQ(HW.FRAM_Write(kFramModelNumber, data, 20), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "FRAM Write failed @ 1992 \n");
    EXPECT_EQ(RequestsWithCode(kCiWriteFRAM).size(), 8u);  // 4 writes of 2 pieces
    EXPECT_EQ(RequestsWithCode(kCiReadFRAM).size(), 3u);   // 3 read-backs, each ends at the first bad piece
    // Still the fresh FRAM's 0xFF, so none of the four attempts got through.
    EXPECT_EQ(Fram(kFramModelNumber, 1)[0], 0xFF);

    // The same data at the same address succeeds through the protected write, which shows that the
    // failure above came from the protection.
    EXPECT_EQ(HW.FRAM_WriteProtected(kFramModelNumber, data, 20), 0);
    EXPECT_EQ(Fram(kFramModelNumber, 20), std::vector<uint8_t>(data, data + 20));
}

// Write2 stores the value at the first address and its complement at the second. 1234.5f is 00 50
// 9A 44 in memory, so byte 2 is 0x9A and its copy is 0x65.
TEST_F(FramTest, FlippedByteIsCaughtLoggedAndNotUsed) {
    float total = 1234.5f;
    ASSERT_EQ(HW.FRAM_Write2(FramFlowTotal(0), FramFlowTotalCopy(0), &total, 4), 0);
    std::vector<uint8_t> value = Fram(FramFlowTotal(0), 4), copy = Fram(FramFlowTotalCopy(0), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(copy[i], static_cast<uint8_t>(~value[i]));
    float back = 0;
    EXPECT_EQ(HW.FRAM_Read2(FramFlowTotal(0), FramFlowTotalCopy(0), &back, 4), 0);
    EXPECT_EQ(back, total);

    // 0x9A ^ 0x10 = 0x8A. The copy still says ~0x65 = 0x9A, so the message reads 138 != 154 at
    // 1526 + 2 = 1528.
    uint8_t flipped = static_cast<uint8_t>(value[2] ^ 0x10);
    sim().PokeFram(FramFlowTotal(0) + 2, {flipped});
    sim().ClearWire();
    time_t before = plat::time();
    testing::internal::CaptureStdout();
    EXPECT_EQ(HW.FRAM_Read2(FramFlowTotal(0), FramFlowTotalCopy(0), &back, 4), 1);
    time_t after = plat::time();
    char expect[80];
    snprintf(expect, sizeof expect, "FRAM Read Error @ 1526 (1528): %d != %d\n", flipped, value[2]);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expect);
    // A round reads value and copy, so six requests are three rounds. The damage is in the FRAM
    // itself and reading again can't clear it.
    EXPECT_EQ(RequestsWithCode(kCiReadFRAM).size(), 6u);  // three rounds

    std::string log = file("fram.log");
    // One record for the failed read, not one per round: 4 bytes of time, 2 of address, the byte
    // found, the byte expected and two 16-bit fields, low byte first, 12 in all.
    ASSERT_EQ(log.size(), 12u);
    const unsigned char* r = reinterpret_cast<const unsigned char*>(log.data());
    // The test clock runs fast, so the stamp is only known to lie within the read.
    EXPECT_GE(static_cast<time_t>(GetLe32(r)), before);
    EXPECT_LE(static_cast<time_t>(GetLe32(r)), after);
    EXPECT_EQ(r[4] | r[5] << 8, 1528);
    EXPECT_EQ(r[6], flipped);
    EXPECT_EQ(r[7], value[2]);
    EXPECT_EQ(r[8] | r[9] << 8, 1);
    EXPECT_EQ(r[10] | r[11] << 8, 0);
}

// 38400 is 0x9600, so the flip turns the first byte from 00 to 01 and round one disagrees with the
// copy. Round two agrees: two rounds of two reads make four requests, with no message and no log
// record.
TEST_F(FramTest, PairThatDisagreesOnceIsAccepted) {
    int rate = 38400;
    ASSERT_EQ(HW.FRAM_Write2(kFramModemBaudSave, kFramModemBaudCopy, &rate, 4), 0);
    plat::sim::set_device_opener([](const char* path) -> std::shared_ptr<plat::sim::Device> {
        auto dev = plat::sim::board_device(path);
        // Just the board link is wrapped; other paths get their plain device.
        if (dev && strcmp(path, "/dev/avr_i2c") == 0)
            return std::make_shared<FlippingLink>(dev, kFramModemBaudSave, 1);
        return dev;
    });
    // The opener takes effect when a device is opened, so the link is closed and initialised again
    // to pick up the wrapper.
    CI.link.AVRCommsClose();
    ASSERT_GE(CI.Init(), 0);
    // Cleared after Init so that its own requests don't enter the count below.
    sim().ClearWire();
    int back = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(HW.FRAM_Read2(kFramModemBaudSave, kFramModemBaudCopy, &back, 4), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(back, 38400);
    EXPECT_EQ(RequestsWithCode(kCiReadFRAM).size(), 4u);
    EXPECT_FALSE(testsupport::file_exists(dir_ + "/fram.log"));
}

// The version is a 16-bit number, low byte first. 1, 0 and 0x0103 = 259 are cleared, while 2 is
// the current layout and 0xFFFF is what a never written FRAM holds, so both are kept.
TEST_F(FramTest, WrongLayoutVersionClearsTheFramOnce) {
    struct Case {
        uint8_t lo, hi;
        bool cleared;
    } cases[] = {{1, 0, true}, {0, 0, true}, {3, 1, true}, {2, 0, false}, {0xFF, 0xFF, false}};
    for (const Case& c : cases) {
        // A non-zero fill makes each wiped or spared byte visible.
        sim().PokeFram(0, std::vector<uint8_t>(kFramSize, 0xA5));
        sim().PokeFram(kFramDataVersion, {c.lo, c.hi});
        std::vector<uint8_t> before = sim().Fram();
        testing::internal::CaptureStdout();
        HW.FRAM_Version();
        std::string out = testing::internal::GetCapturedStdout();
        std::vector<uint8_t> after = sim().Fram();
        if (c.cleared) {
            // The expected zeros include the area that ignores plain writes, so clearing has to
            // lift the protection; FramProtected() below checks that it is on again.
            std::vector<uint8_t> expect(kFramSize, 0);
            expect[kFramDataVersion] = 2;
            EXPECT_EQ(after, expect) << int(c.lo);
            EXPECT_NE(out.find("E: FRAM layout version"), std::string::npos) << out;
        } else {
            EXPECT_EQ(after, before) << int(c.lo);
            EXPECT_EQ(out, "");
        }
        EXPECT_TRUE(sim().FramProtected());
    }
}

// Version 1 would be cleared if it could be read. A failed read must not be taken for a wrong
// version, or a passing link fault would erase the flow totals.
TEST_F(FramTest, SilentBoardWipesNothing) {
    sim().PokeFram(kFramDataVersion, {1, 0});
    sim().PokeFram(FramFlowTotal(3), {1, 2, 3, 4});
    std::vector<uint8_t> before = sim().Fram();
    sim().SetAbsent(true);
    testing::internal::CaptureStdout();
    HW.FRAM_Version();
    std::string out = testing::internal::GetCapturedStdout();
    sim().SetAbsent(false);
    EXPECT_EQ(sim().Fram(), before);
    EXPECT_NE(out.find("E: FRAM layout version not readable"), std::string::npos) << out;
}

// SetUp zeroed tellUpDue, so the first call stamps at once. At 14 s nothing is written, at 15 s
// the stamp moves, and at 16 s only the forced call, TellUp(true), can move it.
TEST_F(FramTest, AliveStampEveryFifteenSeconds) {
    const time_t t0 = 1167706445;  // 2007-01-02
    plat::sim::clock_start_at(t0, 0);
    // The temporary vector lives until GetLe32 has returned, so its data pointer is valid there.
    auto stamp = [] { return static_cast<time_t>(GetLe32(Fram(kFramLastUpTime, 4).data())); };
    HW.TellUp(false);
    EXPECT_EQ(stamp(), t0);
    plat::sim::clock_step_ms(14000);
    HW.TellUp(false);
    EXPECT_EQ(stamp(), t0);
    plat::sim::clock_step_ms(1000);
    HW.TellUp(false);
    EXPECT_EQ(stamp(), t0 + 15);
    plat::sim::clock_step_ms(1000);
    HW.TellUp(true);
    EXPECT_EQ(stamp(), t0 + 16);
}

TEST_F(FramTest, ResetLogHasOneLinePerStartWithTheRestartCode) {
    SetDateFormat(0);
    time_t now = 1167706445;
    plat::sim::clock_start_at(now, 0);
    // A fresh FRAM (never written), then starts after Exit with these codes;
    // 0: power cut, nothing wrote a code since the last start logged it.
    const int codes[] = {21, 1, 0, 23, -7};
    std::string expect;
    // A never written stamp is FF FF FF FF, which reads as -1; the first line's restart code is -1
    // for the same reason.
    time_t lastUp = -1;
    for (int start = 0; start <= 5; ++start) {
        if (start > 0) {
            int code = codes[start - 1];
            if (code != 0) {
                // Low byte first, in two's complement: -7 becomes F9 FF and must come back as -7,
                // not 65529.
                unsigned char le[2] = {static_cast<unsigned char>(code), static_cast<unsigned char>(code >> 8)};
                ASSERT_EQ(HW.FRAM_Write(kFramRestartCode, le, 2), 0);  // as Exit does
                HW.TellUp(true);
            } else {
                // The unforced call is enough, because tellUpDue was zeroed and the ten minutes at
                // the end of the loop exceed the 15 s interval.
                HW.TellUp(false);  // the last scan's stamp before the cut
            }
            lastUp = plat::time();
        }
        plat::sim::clock_step_ms(45000);  // down, then the board starts again
        now = plat::time();
        sim().Restart();
        // Restart() restarts the board, not this program, so the due time kept in memory is zeroed
        // here as a new process would have it.
        HW.tellUpDue.store(0);
        testing::internal::CaptureStdout();
        HW.LogResets();
        std::string out = testing::internal::GetCapturedStdout();
        int code = start == 0 ? -1 : codes[start - 1];
        expect += LogDate(lastUp) + LogDate(now) + std::to_string(code) + "\r\n";
        EXPECT_NE(out.find("I: System down (" + std::to_string(code) + ") at: "), std::string::npos) << out;
        EXPECT_NE(out.find("I: System up at: "), std::string::npos);
        // Clearing the code after logging it is what lets the next power cut show as 0 instead of
        // repeating the old code.
        EXPECT_EQ(Fram(kFramRestartCode, 2), (std::vector<uint8_t>{0, 0})) << start;
        EXPECT_EQ(HW.lastUpTime, lastUp);
        EXPECT_EQ(HW.bootTime, now);
        plat::sim::clock_step_ms(600000);
    }
    EXPECT_EQ(file("reset.log"), expect);
    // The backup matches the whole log after the last start, not just the newest line.
    EXPECT_EQ(file("reset.bak"), expect);
}

TEST_F(FramTest, ErrorLogMovesToBakAtAThousandRecords) {
    // 999 records of 12 bytes are 11988. The next one reaches 12000 and moves the file, so
    // fram.log is gone until a further record creates it again.
    for (int i = 0; i < 999; ++i) HW.FRAM_Log_Update(static_cast<unsigned short>(i), 1, 2, 1);
    EXPECT_EQ(file("fram.log").size(), 11988u);
    EXPECT_FALSE(testsupport::file_exists(dir_ + "/fram.bak"));
    HW.FRAM_Log_Update(999, 1, 2, 1);
    EXPECT_FALSE(testsupport::file_exists(dir_ + "/fram.log"));
    EXPECT_EQ(file("fram.bak").size(), 12000u);
    HW.FRAM_Log_Update(5, 1, 2, 1);
    EXPECT_EQ(file("fram.log").size(), 12u);

    HW.FRAM_Log_Size(1);  // any other setting keeps both
    EXPECT_TRUE(testsupport::file_exists(dir_ + "/fram.log"));
    EXPECT_TRUE(testsupport::file_exists(dir_ + "/fram.bak"));
    // Setting 0 deletes both files, but logging goes on: the next record starts a new fram.log.
    HW.FRAM_Log_Size(0);
    EXPECT_FALSE(testsupport::file_exists(dir_ + "/fram.log"));
    EXPECT_FALSE(testsupport::file_exists(dir_ + "/fram.bak"));
    HW.FRAM_Log_Update(7, 1, 2, 1);
    EXPECT_EQ(file("fram.log").size(), 12u);
}

TEST_F(FramTest, NameTableFollowsTheLayoutWithoutOverlaps) {
    // Bytes taken by each type code, indexed by the code itself; entry 0 is a filler because codes
    // start at 1.
    static const int width[] = {0, 4, 2, 4, 1, 4, 12, 15, 31, 16};
    ASSERT_EQ(CHardware::FramContentCount(), 94);
    // Which row holds each FRAM byte, -1 for none, so an overlap can be reported with both rows.
    std::vector<int> owner(kFramSize, -1);
    for (int row = 0; row < kFramNameRows; ++row) {
        const FramName& r = FRAM_NameTable[row];
        ASSERT_GE(r.type, 1) << r.name;
        ASSERT_LE(r.type, 9) << r.name;
        // An ASSERT, because going on would index owner past its end.
        ASSERT_LE(r.address + width[r.type], kFramSize) << r.name;
        for (int a = r.address; a < r.address + width[r.type]; ++a) {
            EXPECT_EQ(owner[a], -1) << r.name << " overlaps row " << owner[a] << " at " << a;
            owner[a] = row;
        }
    }
    // Mostly the ends of each run, which would shift if a row were added or lost: rows 40 to 57
    // are 18 rows for nine pairs of total and copy.
    struct Row {
        int row;
        const char* name;
        unsigned short address;
        int type;
    } rows[] = {
        {0, "DataVersion", kFramDataVersion, kFramShort},      {1, "SerialNumber", kFramSerialNumber, kFramText15},
        {2, "ModelNumber", kFramModelNumber, kFramText31},     {3, "FileListName", kFramFileListName, kFramText12},
        {4, "LastUpTime", kFramLastUpTime, kFramTime},         {5, "RestartCode", kFramRestartCode, kFramShort},
        {6, "FM1Total", FramFlowTotal(0), kFramFloat},         {22, "FM17Total", FramFlowTotal(16), kFramFloat},
        {23, "FM1TtlCopy", FramFlowTotalCopy(0), kFramFloat},  {39, "FM17TtlCopy", FramFlowTotalCopy(16), kFramFloat},
        {40, "Posi1Total", FramPosiTotal(0), kFramFloat},      {41, "Posi1Copy", FramPosiCopy(0), kFramFloat},
        {57, "Posi9Copy", FramPosiCopy(8), kFramFloat},        {58, "O1Save", FramOutputSave(0), kFramBytes16},
        {65, "O8Save", FramOutputSave(7), kFramBytes16},       {66, "O1Copy", FramOutputCopy(0), kFramBytes16},
        {74, "AltOutMapSave", kFramAltOutMapSave, kFramChar},  {75, "AltOutMapCopy", kFramAltOutMapCopy, kFramChar},
        {76, "O11Save", FramParkedSave(0), kFramBytes16},      {91, "O18Copy", FramParkedCopy(7), kFramBytes16},
        {92, "ModemBaudSave", kFramModemBaudSave, kFramInt},   {93, "ModemBaudCopy", kFramModemBaudCopy, kFramInt},
    };
    for (const Row& r : rows) {
        EXPECT_STREQ(FRAM_NameTable[r.row].name, r.name);
        EXPECT_EQ(FRAM_NameTable[r.row].address, r.address) << r.name;
        EXPECT_EQ(FRAM_NameTable[r.row].type, r.type) << r.name;
    }
    // The rows above compare the table with the same address functions, so fixed numbers catch
    // both moving together. Flow totals run downwards: 1526 - 16 * 4 = 1462.
    EXPECT_EQ(FramFlowTotal(16), 1462);
    EXPECT_EQ(FramParkedCopy(7), 808);

    testing::internal::CaptureStdout();
    CHardware::PrintFRAMTable();
    std::string table = testing::internal::GetCapturedStdout();
    EXPECT_EQ(table.compare(0, 50, "FRAM Table:\n{  2038:7F6:DataVersion       (short)\n"), 0) << table;
    EXPECT_NE(table.find("\n  1065:429:AltOutMapSave     (char)\n"), std::string::npos);
    // The last 36 characters, which also pins that no newline follows the closing brace.
    EXPECT_EQ(table.substr(table.size() - 36), "   800:320:ModemBaudCopy     (int)\n}");
}

TEST_F(FramTest, DiagnosticToolsShowEachType) {
    // The edge cases are an unprintable char shown as its number in braces, a time of all 00 or
    // all FF shown as unknown, unwritten text shown as empty, and the codes 0 and 10 on either
    // side of the valid range.
    struct Case {
        int code;
        std::vector<uint8_t> bytes;
        const char* shown;
    } cases[] = {
        {kFramInt, {0x39, 0x30, 0, 0}, "12345"},
        {kFramInt, {0xFF, 0xFF, 0xFF, 0xFF}, "-1"},
        {kFramShort, {0xFE, 0xFF}, "-2"},
        {kFramFloat, {0, 0, 0xC0, 0x3F}, "1.500000"},
        {kFramChar, {'A'}, "A"},
        {kFramChar, {7}, "{7}"},
        {kFramTime, {0, 0, 0, 0}, "unknown"},
        {kFramTime, {0xFF, 0xFF, 0xFF, 0xFF}, "unknown"},
        {kFramText12, {'f', 'i', 'l', 'e', 'l', 'i', 's', 't', '.', 't', 'x', 't'}, "filelist.txt"},
        {kFramText15, std::vector<uint8_t>(15, 0xFF), ""},
        {kFramBytes16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xFF},
         "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E FF "},
        {0, {1}, "?"},
        {10, {1}, "?"},
    };
    for (const Case& c : cases) {
        // Zeroed first so that bytes of a longer earlier case can't leak into this one.
        sim().PokeFram(200, std::vector<uint8_t>(40, 0));
        sim().PokeFram(200, c.bytes);
        EXPECT_STREQ(HW.DisplayFRAMValue(200, c.code), c.shown) << c.code;
    }
    EXPECT_STREQ(CHardware::DisplayFRAMType(9), "bytes[16]");
    EXPECT_STREQ(CHardware::DisplayFRAMType(10), "<unknown>");

    time_t when = 1167706445;
    // The same moment as above, low byte first: 0x4599C94D = 1167706445.
    sim().PokeFram(kFramLastUpTime, {0x4D, 0xC9, 0x99, 0x45});
    struct tm tm {};
    localtime_r(&when, &tm);
    char text[64];
    strftime(text, sizeof text, "%X %x", &tm);
    char name[48], value[128];
    ASSERT_EQ(HW.GetFramValue(name, value, 4), 0);
    EXPECT_STREQ(name, "      LastUpTime[5FC,1532](    time_t)");
    EXPECT_STREQ(value, text);
    // The 94 rows are numbered 0 to 93, so 94 and -1 are the nearest invalid ones.
    EXPECT_EQ(HW.GetFramValue(name, value, 94), 1);
    EXPECT_EQ(HW.GetFramValue(name, value, -1), 1);

    // An edit writes four bytes, but never past a one-byte field.
    sim().PokeFram(1064, {0x11, 0x22, 0x33, 0x44, 0x55});
    const unsigned char edit[4] = {0x05, 0xAA, 0xBB, 0xCC};
    // Row 74 is the one-byte field at 1065: 0x05 lands there and the neighbours 0x11 and 0x33
    // stay. Row 6 below is a float and takes all four bytes.
    EXPECT_EQ(HW.EditFramValue(74, edit), 0);
    EXPECT_EQ(Fram(1064, 5), (std::vector<uint8_t>{0x11, 0x05, 0x33, 0x44, 0x55}));
    EXPECT_EQ(HW.EditFramValue(6, edit), 0);
    EXPECT_EQ(Fram(FramFlowTotal(0), 4), (std::vector<uint8_t>{0x05, 0xAA, 0xBB, 0xCC}));
    EXPECT_EQ(HW.EditFramValue(94, edit), 1);
}

}  // namespace
