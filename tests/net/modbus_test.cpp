// The Modbus decoder and register map, request by request: every function
// and exception, and where each live value, alarm and setting appears.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "core/globals.h"
#include "platform/sim/sim_clock.h"
#include "tests/net/modbus_fixture.h"

namespace {

using mbtest::Bytes;
using mbtest::Frame;
using mbtest::Request;
using ModbusMapTest = mbtest::ModbusFixture;

// An exception reply: function with its high bit, one code byte, 9 bytes.
Bytes Exception(uint16_t tid, uint8_t unit, int function, int code) {
    // The length field counts unit, function and code, hence 3; with the six bytes up to its end
    // that makes 9. Or-ing in 0x80 leaves a function of 128 or more as it is.
    return Frame(tid, unit, {function | 0x80, code}, 0, 3);
}

// High word first, as the registers carry it: 1500.5 is 0x44BB9000 and gives 0x44BB, then 0x9000.
std::pair<uint16_t, uint16_t> FloatWords(float v) {
    uint32_t u;
    memcpy(&u, &v, 4);
    return {static_cast<uint16_t>(u >> 16), static_cast<uint16_t>(u)};
}

// The text of registers first.. (two characters each, first one high).
std::string Text(const std::vector<uint16_t>& regs, int first, int count) {
    std::string s;
    for (int i = first; i < first + count; ++i) {
        s += static_cast<char>(regs[static_cast<size_t>(i)] >> 8);
        s += static_cast<char>(regs[static_cast<size_t>(i)] & 0xFF);
    }
    return s;
}

// Rows with a replyLength must succeed and are checked by their shape, not their data; the others
// must match an exception reply byte for byte. A read of n registers answers with 9 + 2n bytes, so
// 108 registers give 225.
TEST_F(ModbusMapTest, EveryFunctionAndExceptionAsTheServerAnswersThem) {
    struct Row {
        const char* what;
        Bytes request;
        size_t replyLength;  // 0: compare with `reply`
        Bytes reply;
    };
    // The readable blocks are 0-107, 1000-1031, 2000-2118 and 3000-3583, and a read has to stay
    // inside one of them. The limit of 125 registers is a rule of its own: 126 from 3000 would
    // still fit the live block, yet gets code 2. An unserved function gets code 1 even without
    // data, while a served one cut short gets code 3.
    const Row rows[] = {
        {"identity register 0", Request(7, 1, 3, 0, 1), 11, {}},
        {"identity whole", Request(7, 1, 3, 0, 108), 225, {}},
        {"identity and one more", Request(7, 1, 3, 0, 109), 0, Exception(7, 1, 3, 2)},
        {"125 from 3000", Request(7, 1, 3, 3000, 125), 259, {}},
        {"126 from 3000", Request(7, 1, 3, 3000, 126), 0, Exception(7, 1, 3, 2)},
        {"0 registers", Request(7, 1, 3, 3000, 0), 0, Exception(7, 1, 3, 2)},
        {"100 to 109", Request(7, 1, 3, 100, 10), 0, Exception(7, 1, 3, 2)},
        {"107 alone", Request(7, 1, 3, 107, 1), 11, {}},
        {"500 between blocks", Request(7, 1, 3, 500, 1), 0, Exception(7, 1, 3, 2)},
        {"1031 alone", Request(7, 1, 3, 1031, 1), 11, {}},
        {"1031 and 1032", Request(7, 1, 3, 1031, 2), 0, Exception(7, 1, 3, 2)},
        {"status whole", Request(7, 1, 3, 2000, 119), 247, {}},
        {"across status and beyond", Request(7, 1, 3, 2118, 2), 0, Exception(7, 1, 3, 2)},
        {"last live register", Request(7, 1, 3, 3583, 1), 11, {}},
        {"past the live block", Request(7, 1, 3, 3584, 1), 0, Exception(7, 1, 3, 2)},
        {"top register", Request(7, 1, 3, 65535, 1), 0, Exception(7, 1, 3, 2)},
        {"write 1000", Request(8, 2, 6, 1000, 1), 0, Exception(8, 2, 6, 1)},
        {"write 9998", Request(8, 2, 6, 9998, 1), 0, Exception(8, 2, 6, 1)},
        {"read input registers", Request(9, 1, 4, 0, 1), 0, Exception(9, 1, 4, 1)},
        {"write multiple", Frame(9, 1, {16, 0x27, 0x0F, 0, 1, 2, 0, 0}), 0, Exception(9, 1, 16, 1)},
        {"function alone", Frame(9, 1, {3}), 0, Exception(9, 1, 3, 3)},
        {"read, one word short", Frame(9, 1, {3, 0x0B, 0xB8, 0}), 0, Exception(9, 1, 3, 3)},
        {"write, one byte", Frame(9, 1, {6, 0x27}), 0, Exception(9, 1, 6, 3)},
        {"unknown function, no data", Frame(9, 1, {0x2B}), 0, Exception(9, 1, 0x2B, 1)},
    };
    for (const Row& r : rows) {
        Bytes reply = Process(r.request);
        if (r.replyLength) {
            ASSERT_EQ(reply.size(), r.replyLength) << r.what;
            int count = (static_cast<int>(r.replyLength) - 9) / 2;
            // The length field counts unit, function, byte count and the data: 253 for 125
            // registers. The ids 7 and 1 are fixed here, so a new row with a replyLength has to
            // use them in its request.
            EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 7),
                      Frame(7, 1, {}, 0, 2 * count + 3)) << r.what << ": header keeps the ids";
            EXPECT_EQ(reply[7], 3) << r.what;
            EXPECT_EQ(reply[8], 2 * count) << r.what;
        } else {
            EXPECT_EQ(reply, r.reply) << r.what;
        }
    }
    // Every other function code is illegal.
    for (int f = 0; f < 256; ++f) {
        // 3 and 6 are served and have rows above. From 128 up the reply repeats the function
        // unchanged, its high bit being set already.
        if (f == 3 || f == 6) continue;
        EXPECT_EQ(Process(Request(1, 1, f, 0, 1)), Exception(1, 1, f, 1)) << "function " << f;
    }
}

// The refused write comes first and must leave the 9 in place, so the later 0x30 can only come
// from the loopback write. A write that succeeds is answered with the request itself.
TEST_F(ModbusMapTest, DebugRegisterIsWrittenOnlyFromLoopback) {
    EXPECT_EQ(server_.Debug(), 9);
    Bytes write = Request(3, 1, 6, 9999, 0x0030);
    EXPECT_EQ(Process(write, false), Exception(3, 1, 6, 1));
    EXPECT_EQ(server_.Debug(), 9);
    EXPECT_EQ(Process(write, true), write);
    EXPECT_EQ(server_.Debug(), 0x30);
}

TEST_F(ModbusMapTest, IdentityTextsAndTheDateInTheConfiguredOrder) {
    Store(std::string("[Hardware]\nControllerName=Tower-1 on the roof of building 7 east\nControllerLoc=Roof\n"
                      "SoftwareID=WT100V1.00\nModelNumber=M-5\nSerialNumber=S12345\nDateFormat=dmy\n"
                      "[Communications]\nControllerPhoneNum=555;1234;9\n"));
    struct tm when = {};
    when.tm_year = 2027 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 4;
    when.tm_hour = 15;
    when.tm_min = 6;
    when.tm_sec = 7;
    // -1 leaves it to mktime whether daylight saving applies; a wrong fixed value could shift the
    // hour.
    when.tm_isdst = -1;
    plat::sim::clock_start_at(mktime(&when), 0);
    // Without this flag the server would go on answering with texts it has already read, as the
    // second half of the test shows.
    gFlags.change[kChgModbus] = 0xFF;
    std::vector<uint16_t> id = Read(0, 108);
    ASSERT_EQ(id.size(), 108u);
    // A text field of 16 registers holds 32 bytes and ends in a NUL, so the longer name is cut
    // after 31 characters.
    EXPECT_EQ(Text(id, 0, 16), std::string("Tower-1 on the roof of building", 31) + std::string(1, '\0'));
    EXPECT_EQ(Text(id, 16, 16), std::string("Roof") + std::string(28, '\0'));
    // The date has 12 registers, 24 bytes: 20 characters and four NULs. Hour 15 becomes 03 PM, and
    // month index 2 becomes 03.
    EXPECT_EQ(Text(id, 32, 12), std::string("04-03-27 03:06:07 PM") + std::string(4, '\0'));
    EXPECT_EQ(Text(id, 44, 16), std::string("WT100V1.00") + std::string(22, '\0'));
    EXPECT_EQ(Text(id, 60, 16), std::string("M-5") + std::string(29, '\0'));
    EXPECT_EQ(Text(id, 76, 16), std::string("S12345") + std::string(26, '\0'));
    // Only the first semicolon of the phone number is dropped; the second stays.
    EXPECT_EQ(Text(id, 92, 16), std::string("5551234;9") + std::string(23, '\0'));

    // The texts are read again only after a configuration change; the date
    // at every read.
    Store("[Hardware]\nControllerName=Other\nDateFormat=ymd\n");
    plat::sim::clock_step_ms(1000);
    id = Read(0, 108);
    // No change was flagged, so the old name stands and the date keeps its dmy order, though its
    // seconds have moved from 07 to 08.
    EXPECT_EQ(Text(id, 0, 4), "Tower-1 ");
    EXPECT_EQ(Text(id, 32, 10), "04-03-27 03:06:08 PM");
    gFlags.change[kChgModbus] = 0xFF;
    id = Read(0, 108);
    EXPECT_EQ(Text(id, 0, 4), std::string("Other") + std::string(3, '\0'));
    EXPECT_EQ(Text(id, 32, 10), "27-03-04 03:06:08 PM");
    // The new store has no phone number, so the old one must be cleared from the field.
    EXPECT_EQ(Text(id, 92, 16), std::string(32, '\0'));
}

// One alarm byte is set at a time and all 32 registers are compared, so a stray bit fails as
// surely as a missing one.
TEST_F(ModbusMapTest, EachAlarmByteSetsItsOwnBitAndNoOther) {
    struct Bit {
        int byte, reg, bit;
    };
    // Each row is alarm byte, register and bit, bit 0 being the lowest. Bytes 12 to 43 run on, 16
    // to a register. From byte 52 the family comes in fours, each group taking half a register:
    // byte 80 is 28 past 52, seven groups on, which is register 1006, bit 8.
    const Bit bits[] = {
        {2, 1000, 1}, {3, 1000, 2}, {4, 1000, 3}, {5, 1000, 4}, {248, 1000, 5}, {148, 1000, 7}, {156, 1000, 15},
        {12, 1001, 0}, {19, 1001, 7}, {20, 1001, 8}, {27, 1001, 15}, {28, 1002, 0}, {43, 1002, 15},
        {52, 1003, 0}, {53, 1003, 1}, {56, 1003, 8}, {57, 1003, 9}, {80, 1006, 8}, {81, 1006, 9},
        {84, 1007, 0}, {86, 1007, 2}, {88, 1007, 8}, {112, 1010, 8}, {114, 1010, 10},
        {44, 1011, 0}, {51, 1011, 7},
        {116, 1012, 0}, {119, 1012, 3}, {120, 1012, 8}, {144, 1015, 8}, {147, 1015, 11},
        {157, 1017, 0}, {165, 1017, 8}, {212, 1019, 0}, {220, 1019, 8}, {221, 1021, 0}, {229, 1021, 8},
        {230, 1023, 0}, {238, 1023, 8}, {239, 1025, 0}, {247, 1025, 8},
        {176, 1027, 0}, {178, 1027, 2}, {180, 1027, 8}, {182, 1027, 10}, {208, 1031, 0}, {210, 1031, 2},
    };
    for (const Bit& b : bits) {
        memset(SV.alarms.byte, 0, sizeof SV.alarms.byte);
        SV.alarms.byte[b.byte] = 7;  // any value but 0 counts as set
        PublishLiveSnapshot();
        std::vector<uint16_t> regs = Read(1000, 32);
        ASSERT_EQ(regs.size(), 32u);
        for (int r = 0; r < 32; ++r)
            EXPECT_EQ(regs[static_cast<size_t>(r)], r == b.reg - 1000 ? 1u << b.bit : 0u)
                << "alarm byte " << b.byte << ", register " << 1000 + r;
    }
    // The families' middle members follow the same strides; the bytes of no
    // family (boards, interlocks, cycles ...) show nowhere.
    const int unmapped[] = {0, 1, 6, 11, 54, 55, 87, 166, 175, 179, 211, 249, 283};
    // These can all be set at once because every register must stay 0. 54 and 55 are the unmapped
    // places of the group that starts at 52.
    memset(SV.alarms.byte, 0, sizeof SV.alarms.byte);
    for (int b : unmapped) SV.alarms.byte[b] = 1;
    PublishLiveSnapshot();
    for (uint16_t r : Read(1000, 32)) EXPECT_EQ(r, 0);
}

// Codes take two registers each, high word first, so a small value shows in the odd one:
// temperature code 3 starts at 2008 + 2 * 3 = 2014 and its 9 is read at 2015.
TEST_F(ModbusMapTest, StatusBlockPacksCodesModesRelaysAndInputs) {
    SV.sensorStatus[0] = 0x01020304;
    SV.temperatureStatus[3] = 9;
    SV.genericStatus[7] = 11;
    SV.levelStatus[0] = 12;
    SV.analogFlowStatus[7] = 13;
    SV.digitalFlowStatus[8] = 14;
    // A relay takes three registers from 2082 on, two for the mode and one with the on state in
    // its high byte. Relay 8 starts at 2082 + 3 * 7 = 2103, so its mode shows in 2104.
    SV.output[0].mode = 0;
    SV.output[0].on = 1;
    SV.output[7].mode = 2;
    SV.output[7].on = 0;
    SV.out420Status[3] = 54;
    // Inputs are packed two to a register, even indexes in the high byte. Input index 8 shares
    // register 2118 with the first status byte, which gives 0x0105.
    memset(SV.digitalInput, 0, sizeof SV.digitalInput);
    SV.digitalInput[0] = 1;
    SV.digitalInput[7] = 3;
    SV.digitalInput[8] = 1;
    SV.statusByte[0] = 5;
    PublishLiveSnapshot();
    std::vector<uint16_t> s = Read(2000, 119);
    ASSERT_EQ(s.size(), 119u);
    auto reg = [&s](int n) { return s[static_cast<size_t>(n - 2000)]; };
    EXPECT_EQ(reg(2000), 0x0102);
    EXPECT_EQ(reg(2001), 0x0304);
    EXPECT_EQ(reg(2015), 9);
    EXPECT_EQ(reg(2031), 11);
    EXPECT_EQ(reg(2033), 12);
    EXPECT_EQ(reg(2063), 13);
    EXPECT_EQ(reg(2080), 0);
    EXPECT_EQ(reg(2081), 14);
    EXPECT_EQ(reg(2083), 0);       // relay 1 hand
    EXPECT_EQ(reg(2084), 0x0100);  // relay 1 on: high byte
    EXPECT_EQ(reg(2104), 2);       // relay 8 auto
    EXPECT_EQ(reg(2105), 0);
    EXPECT_EQ(reg(2113), 54);
    EXPECT_EQ(reg(2114), 0x0100);
    EXPECT_EQ(reg(2117), 0x0003);
    EXPECT_EQ(reg(2118), 0x0105);
}

TEST_F(ModbusMapTest, LiveBlockPlacesEveryGroupOfValues) {
    DD.sensor[0].value = 1500.5f;
    DD.sensor[3].temperatureRawMean = 640.0f;
    DD.in420Raw[0] = 4.5f;
    DD.in420mA[7] = 19.5f;
    DD.genericValue[0] = 7.25f;
    DD.genericCurrent[7] = 12.0f;
    DD.levelValue[7] = 88.0f;
    // A pump record takes 22 registers: two each for status, rate and total, then 16 of text. The
    // ninth starts at 3128 + 22 * 8 = 3304 and its date at 3310.
    DD.pumpStroke[0].status = 14;
    DD.pumpStroke[0].rate = 2.5f;
    DD.pumpStroke[0].total = 1234.0f;
    DD.pumpStroke[0].resetDate = "03-04-27";
    DD.pumpStroke[8].resetDate = "a reset date text longer than thirty-one";
    DD.out420[0].source = 1500.0f;
    DD.out420[3].current = 20.0f;
    DD.averageHours = 24;
    // Three floats make six registers, so the maximum of sensor index 3 lies at 3344 + 6 * 3 + 4 =
    // 3366.
    DD.sensorAvg[0] = {1.0f, 0.5f, 1.5f};
    DD.sensorAvg[3].maximum = 9.0f;
    DD.genericAvg[0].average = 3.0f;
    DD.levelAvg[0].average = 4.0f;
    DD.flowRateAvg[7].maximum = 5.0f;
    DD.analogFlow[0].total = 100.0f;
    DD.analogFlow[0].rate = 10.0f;
    DD.analogFlow[7].rate = 11.0f;
    DD.digitalFlow[0].total = 200.0f;
    DD.digitalFlow[8].rate = 21.0f;
    DD.rsi = 6.5f;
    // The words expected for it at 3582, 0xC974 and 0x2400, are the float -1000000.
    DD.lsi = kValueInvalid;
    PublishLiveSnapshot();
    std::vector<uint16_t> v = Read(3000, 584);
    ASSERT_EQ(v.size(), 584u);
    auto f = [&v](int reg) {
        return std::make_pair(v[static_cast<size_t>(reg - 3000)], v[static_cast<size_t>(reg - 2999)]);
    };
    const struct {
        int reg;
        float value;
    } floats[] = {
        {3000, 1500.5f}, {3046, 640.0f}, {3048, 4.5f}, {3078, 19.5f}, {3080, 7.25f}, {3110, 12.0f}, {3126, 88.0f},
        {3130, 2.5f}, {3132, 1234.0f}, {3326, 1500.0f}, {3340, 20.0f}, {3344, 1.0f}, {3346, 0.5f}, {3348, 1.5f},
        {3366, 9.0f}, {3368, 3.0f}, {3416, 4.0f}, {3510, 5.0f}, {3512, 100.0f}, {3514, 10.0f}, {3542, 11.0f},
        {3544, 200.0f}, {3578, 21.0f}, {3580, 6.5f},
    };
    for (const auto& x : floats) EXPECT_EQ(f(x.reg), FloatWords(x.value)) << "register " << x.reg;
    // The invalid marker passes as the float it is.
    EXPECT_EQ(f(3582), std::make_pair(uint16_t{0xC974}, uint16_t{0x2400}));
    // Whole numbers also travel as 32 bits, so a small one sits in the second register.
    EXPECT_EQ(f(3128), std::make_pair(uint16_t{0}, uint16_t{14}));
    EXPECT_EQ(f(3342), std::make_pair(uint16_t{0}, uint16_t{24}));
    EXPECT_EQ(Text(v, 134, 16), std::string("03-04-27") + std::string(24, '\0'));
    EXPECT_EQ(Text(v, 310, 16), std::string("a reset date text longer than t") + std::string(1, '\0'));
}

}  // namespace
