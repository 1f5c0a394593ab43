// Flow meters and totalisers against the simulated board: rate and total of
// every meter kind, their alarms and statuses, the daily and the requested
// reset, and totals kept in FRAM across restarts, cuts and bad bytes.
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>

#include "alarms/alarm_manager.h"
#include "control/flow_meter.h"
#include "control/live_word.h"
#include "core/hw/fram_layout.h"
#include "core/sysutil.h"
#include "tests/control/control_fixture.h"
#include "tests/support/test_support.h"

namespace {

class FlowMeterTest : public ControlTest {
protected:
    // Digital input d (1-9) with use code and its family's source key.
    void Digital(int d, const char* code, const char* section, const std::string& sourceKey) {
        std::string n = std::to_string(d);
        Set("Digital Inputs", ("DI" + n + "Type").c_str(), code);
        Set(section, sourceKey.c_str(), n.c_str());
    }
    CFlow& Build(int d) {
        CFlow& slot = FlowDig[d - 1];
        Quiet([&] { slot.Init(static_cast<FM_e>(FM_DigFirst + d - 1)); });
        return slot;
    }
    void Pulses(int d, unsigned n) { sim().AddPulses(plat::sim::SimBoard::BoardInput(d - 1), n); }
    void Rate(int d, uint16_t hundredths) { sim().SetCounterRate(plat::sim::SimBoard::BoardInput(d - 1), hundredths); }
    void Run(CFlow& slot) {
        Quiet([&] { slot.Update(); });
    }
    static float Committed(int slot) {
        std::vector<uint8_t> c = FramAt(FramFlowTotalCopy(slot), 4);
        uint8_t b[4];
        for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(~c[i]);
        float v;
        memcpy(&v, b, 4);
        return v;
    }
    static float Value(int slot) {
        std::vector<uint8_t> c = FramAt(FramFlowTotal(slot), 4);
        float v;
        memcpy(&v, c.data(), 4);
        return v;
    }
};

TEST_F(FlowMeterTest, DigitalMetersGiveTheirRateAndTotal) {
    struct Row {
        const char* what;
        const char* code;
        const char* section;
        std::vector<std::pair<const char*, const char*>> keys;
        unsigned pulses;
        uint16_t rate;
        float total;
        float flow;
    };
    const float bad = kValueInvalid;
    const std::vector<Row> rows = {
        {"contact", "CO", "Contacts", {{"CO1VolPerContact", "2.5"}}, 4, 0, 4 * 2.5f, kValueNotAvailable},
        {"paddlewheel", "PW", "Paddlewheels", {{"PW1KFactor", "4"}}, 10, 250, 10 / 4.0f, (250 * 60 / 100) / 4.0f},
        {"paddlewheel K 0", "PW", "Paddlewheels", {{"PW1KFactor", "0"}}, 10, 250, 0.0f, bad},
        {"counter s", "CU", "Counters", {{"CU1Count", "0.5"}, {"CU1RateUnits", "s"}}, 6, 250, 3.0f, 2.0f},
        {"counter m", "CU", "Counters", {{"CU1Count", "0.5"}, {"CU1RateUnits", "m"}}, 6, 250, 3.0f, 2.0f * 60},
        {"counter h", "CU", "Counters", {{"CU1Count", "0.5"}, {"CU1RateUnits", "h"}}, 6, 250, 3.0f, 2.0f * 3600},
        {"counter D", "CU", "Counters", {{"CU1Count", "0.5"}, {"CU1RateUnits", "D"}}, 6, 250, 3.0f, 2.0f * 86400},
        {"counter W", "CU", "Counters", {{"CU1Count", "0.5"}, {"CU1RateUnits", "W"}}, 6, 250, 3.0f, 2.0f * 604800},
        {"counter M", "CU", "Counters", {{"CU1Count", "0.5"}, {"CU1RateUnits", "M"}}, 6, 250, 3.0f, bad},
        {"counter Y", "CU", "Counters", {{"CU1Count", "0.5"}, {"CU1RateUnits", "Y"}}, 6, 250, 3.0f, bad},
        {"counter x", "CU", "Counters", {{"CU1Count", "0.5"}, {"CU1RateUnits", "x"}}, 6, 250, 3.0f, bad},
        {"counter empty", "CU", "Counters", {{"CU1Count", "0.5"}, {"CU1RateUnits", ""}}, 6, 250, 3.0f, 2.0f * 60},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ResetInputObjects();
        const char* source = std::string(r.code) == "PW" ? "PW1Src" : "C1Src";
        Digital(1, r.code, r.section, source);
        for (auto& k : r.keys) Set(r.section, k.first, k.second);
        CFlow& slot = Build(1);
        ASSERT_NE(slot.meter, nullptr);
        slot.meter->ResetTotal();  // the rows share the slot's FRAM total
        Rate(1, r.rate);
        Pulses(1, r.pulses);
        Run(slot);
        Rate(1, 0);
        EXPECT_FLOAT_EQ(DD.digitalFlow[0].total, r.total);
        EXPECT_FLOAT_EQ(DD.digitalFlow[0].rate, r.flow);
        EXPECT_FLOAT_EQ(Value(FM_DigFirst), r.total);
        EXPECT_FLOAT_EQ(Committed(FM_DigFirst), r.total);
    }
    EXPECT_EQ(store_.getFieldValue(String("Counters"), String("CU1RateUnits")), "m");
}

TEST_F(FlowMeterTest, FourTwentyMeterIntegratesItsRateOverTheBoardMilliseconds) {
    Set("4-20mA inputs", "AI1Type", "F");
    Set("FlowMeters", "AFM1Src", "1");
    Set("FlowMeters", "AFM14ma", "10");
    Set("FlowMeters", "AFM120ma", "170");
    Set("FlowMeters", "AFM1HiAlmLmt", "1000");
    CFlow& slot = Flow420[0];
    Quiet([&] { slot.Init(FM_420First); });
    ASSERT_NE(dynamic_cast<CFour20mAFlowMeter*>(slot.meter), nullptr);
    const float span = 160.0f;
    struct Row {
        float mA;
        float rate;  // expected
        bool error;
    };
    const Row rows[] = {
        {4.0f, 10.0f, false},
        {12.0f, 10.0f + (12.0f - 4.0f) * 0.0625f * span, false},
        {3.0f, 0.0f, false},  // 10 - 10: exactly 0
        {21.0f, 10.0f + 17.0f * 0.0625f * span, false},
        {2.99f, kValueInvalid, true},
        {21.01f, kValueInvalid, true},
        {NAN, kValueInvalid, true},
        {kValueInvalid, kValueInvalid, true},
    };
    float total = 0.0f;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mA);
        DD.in420mA[0] = r.mA;
        Run(slot);  // the first reading of a run only takes the stamp
        plat::sim::clock_step_ms(1500);
        Run(slot);
        if (!r.error) total += 1500.0f * r.rate / 60000.0f;
        EXPECT_FLOAT_EQ(DD.analogFlow[0].rate, r.rate);
        EXPECT_NEAR(DD.analogFlow[0].total, total, 1e-3);
        EXPECT_EQ(SV.alarms.byte[InputAlarmByte(kAlarmAnalogFlowSignal1, 1)], r.error ? 1 : 0);
        EXPECT_EQ(SV.analogFlowStatus[0], r.error ? 9 : 1);
        EXPECT_TRUE(std::isfinite(DD.analogFlow[0].total));
    }
    // A computed rate below zero is zero.
    Change("FlowMeters", "AFM14ma", "-50");
    DD.in420mA[0] = 4.0f;
    Run(slot);
    EXPECT_FLOAT_EQ(DD.analogFlow[0].rate, 0.0f);
}

TEST_F(FlowMeterTest, BoardMillisecondWrapStillGivesTheTrueInterval) {
    Set("4-20mA inputs", "AI2Type", "F");
    Set("FlowMeters", "AFM1Src", "2");
    Set("FlowMeters", "AFM120ma", "60");  // 60 per minute at 20 mA: 1 per second
    CFlow& slot = Flow420[1];
    Quiet([&] { slot.Init(FM_e(1)); });
    auto* m = dynamic_cast<CFour20mAFlowMeter*>(slot.meter);
    ASSERT_NE(m, nullptr);
    DD.in420mA[1] = 20.0f;
    uint64_t now = plat::monotonic_ms() & 0xFFFF;
    plat::sim::clock_step_ms(65536 - now - 500);  // 500 ms before the counter wraps
    Run(slot);
    plat::sim::clock_step_ms(2000);
    Run(slot);
    EXPECT_NEAR(DD.analogFlow[1].total, 2.0f, 1e-4);
}

TEST_F(FlowMeterTest, RateAndTotalAlarmsAndTheStatusOrder) {
    Digital(3, "PW", "Paddlewheels", "PW1Src");
    Set("Paddlewheels", "PW1KFactor", "1");
    Set("Paddlewheels", "PW1RateLowAlarm", "50");
    Set("Paddlewheels", "PW1RateHighAlarm", "100");
    Set("Paddlewheels", "PW1TotalAlarmLimit", "30");
    CFlow& slot = Build(3);
    const int high = InputAlarmByte(kAlarmDigitalFlowHigh1, 3), low = InputAlarmByte(kAlarmDigitalFlowLow1, 3),
              total = InputAlarmByte(kAlarmDigitalFlowTotal1, 3);
    struct Row {
        unsigned pulses;
        uint16_t rate;  // hundredths a second: x 60 / 100 per minute
        int high, low, total, status;
    };
    const Row rows[] = {
        {10, 125, 0, 0, 0, 1},   // 75 a minute, total 10
        {10, 200, 1, 0, 0, 10},  // 120, total 20
        {15, 50, 0, 1, 1, 11},   // 30, total 35: low wins over total
        {0, 125, 0, 0, 1, 15},
    };
    for (const Row& r : rows) {
        Pulses(3, r.pulses);
        Rate(3, r.rate);
        Run(slot);
        Rate(3, 0);
        plat::sim::clock_step_ms(5000);  // the paddlewheel works every 5 s
        EXPECT_EQ(SV.alarms.byte[high], r.high);
        EXPECT_EQ(SV.alarms.byte[low], r.low);
        EXPECT_EQ(SV.alarms.byte[total], r.total);
        EXPECT_EQ(SV.digitalFlowStatus[2], r.status);
    }
    // A rebuild for another use clears the meter's bytes.
    Change("Digital Inputs", "DI3Type", "N");
    Run(slot);
    EXPECT_EQ(SV.alarms.byte[total], 0);
    EXPECT_EQ(SV.digitalFlowStatus[2], 1);
}

// Whole numbers from the configuration are read wide and held within their
// range: nothing wraps through 32 bits into 0 or a negative number.
TEST_F(FlowMeterTest, NumbersFromTheConfigurationNeverWrap) {
    Digital(3, "PW", "Paddlewheels", "PW1Src");
    Digital(4, "CU", "Counters", "C1Src");
    Set("Paddlewheels", "PW1KFactor", "1");
    CFlowMeter* pw = Build(3).meter;
    CFlowMeter* cu = Build(4).meter;
    auto paddlewheel = [&] {
        Quiet([&] { pw->ReadACF(); });
        return static_cast<long>(pw->rateHigh);
    };
    auto counterTotal = [&] {
        Quiet([&] { cu->ReadACF(); });
        return static_cast<long>(cu->totalLimit);
    };
    auto alarmDelay = [&] {
        Quiet([] { AlarmManager.ReadACF(); });
        return static_cast<long>(AlarmManager.AlarmDelay());
    };
    struct Key {
        const char *section, *key;
        std::function<long()> read;
    } keys[] = {
        {"Paddlewheels", "PW1RateHighAlarm", paddlewheel},
        {"Counters", "CU1TotalAlarmLimit", counterTotal},
        {"Alarm", "AutoDialDelayTime", alarmDelay},  // minutes, read as seconds
    };
    const long kMax = 2147483647, kDelayMax = kMax / 60 * 60;
    struct Row {
        int key;
        const char* text;
        long read;
    } rows[] = {
        {0, "4294967296", kMax},  // 2^32, once 0: a high alarm on any flow
        {0, "99999999999999999999999", kMax},
        {0, "-4294967297", 0},  // no limit below 0
        {0, "-5", 0},
        {0, "abc", 0},
        {0, "120", 120},
        {1, "4294967296", kMax},
        {1, "-99999999999999999999999", -kMax},
        {1, "x12", 0},
        {2, "35791395", kDelayMax},  // its seconds once wrapped negative: mail at once
        {2, "4294967296", kDelayMax},
        {2, "-5", 0},
        {2, "soon", 0},
        {2, "2", 120},
    };
    for (const Row& r : rows) {
        const Key& k = keys[r.key];
        SCOPED_TRACE(std::string(k.key) + "=" + r.text);
        Set(k.section, k.key, r.text);
        EXPECT_EQ(k.read(), r.read);
    }
}

// A negative rate limit is no limit: at zero flow no meter raises a rate
// alarm, whichever family and whichever limit.
TEST_F(FlowMeterTest, NegativeRateLimitsRaiseNoAlarmAtZeroFlow) {
    struct Row {
        int input;
        const char *code, *section, *source, *key;
    } rows[] = {
        {3, "PW", "Paddlewheels", "PW1Src", "PW1RateHighAlarm"},
        {3, "PW", "Paddlewheels", "PW1Src", "PW1RateLowAlarm"},
        {5, "CU", "Counters", "C1Src", "CU1RateHighAlarm"},
        {5, "CU", "Counters", "C1Src", "CU1RateLowAlarm"},
    };
    for (const Row& r : rows) {
        for (const char* value : {"-5", "-1", "-4294967297"}) {
            SCOPED_TRACE(std::string(r.key) + "=" + value);
            Digital(r.input, r.code, r.section, r.source);
            Set("Paddlewheels", "PW1KFactor", "1");
            Set("Counters", "CU1Count", "1");
            Set(r.section, r.key, value);
            CFlow& slot = Build(r.input);
            Rate(r.input, 0);
            Run(slot);
            plat::sim::clock_step_ms(6000);  // past the paddlewheel's period
            Run(slot);
            EXPECT_EQ(SV.digitalFlowStatus[r.input - 1], 1);
            Set(r.section, r.key, "");
        }
    }
}

// The data log and the pages read the totals and rates on their own
// threads while the scan counts: every store is a whole live word (a thread
// sanitizer build sees any plain one), and a reader sees the total only grow.
TEST_F(FlowMeterTest, TotalsAndRatesAreLiveWordsWhileTheScanCounts) {
    Digital(1, "CO", "Contacts", "C1Src");
    Set("Contacts", "CO1VolPerContact", "1");
    Digital(3, "PW", "Paddlewheels", "PW1Src");
    Set("Paddlewheels", "PW1KFactor", "1");
    CFlow& contact = Build(1);
    CFlow& paddle = Build(3);
    std::atomic<bool> stop{false};
    bool grew = true;
    std::thread reader([&] {
        float last = 0.0f;
        while (!stop.load()) {
            float t = LiveLoad(DD.digitalFlow[0].total);
            if (t < last) grew = false;
            last = t;
            (void)LiveLoad(DD.digitalFlow[2].total);
            (void)LiveLoad(DD.digitalFlow[2].rate);
        }
    });
    for (int i = 0; i < 200; ++i) {
        Pulses(1, 1);
        Pulses(3, 3);
        Rate(3, static_cast<uint16_t>(100 + i));
        Run(contact);
        Run(paddle);
        plat::sim::clock_step_ms(1000);
    }
    stop.store(true);
    reader.join();
    EXPECT_TRUE(grew);
    EXPECT_FLOAT_EQ(DD.digitalFlow[0].total, 200.0f);
    EXPECT_GT(DD.digitalFlow[2].total, 0.0f);
}

TEST_F(FlowMeterTest, CounterAlarmsUseItsOwnNumber) {
    Digital(5, "CU", "Counters", "C2Src");
    Set("Counters", "CU2Count", "1");
    Set("Counters", "CU2RateUnits", "s");
    Set("Counters", "CU2RateHighAlarm", "3");
    CFlow& slot = Build(5);
    Pulses(5, 1);
    Rate(5, 500);
    Run(slot);
    EXPECT_EQ(SV.alarms.byte[AlarmByteOf(kAlarmCounterHigh1, 2)], 1);
    EXPECT_EQ(SV.alarms.byte[InputAlarmByte(kAlarmDigitalFlowHigh1, 5)], 0);
    EXPECT_EQ(SV.digitalFlowStatus[4], 10);
}

TEST_F(FlowMeterTest, RequestedResetIsMadeByTheScanWithItsDate) {
    Digital(2, "CO", "Contacts", "C1Src");
    Set("Contacts", "CO1VolPerContact", "1");
    CFlow& slot = Build(2);
    Pulses(2, 7);
    Run(slot);
    ASSERT_FLOAT_EQ(DD.digitalFlow[1].total, 7.0f);
    slot.RequestReset();  // as from a web thread: nothing changes yet
    EXPECT_FLOAT_EQ(DD.digitalFlow[1].total, 7.0f);
    Pulses(2, 2);
    Run(slot);
    EXPECT_FLOAT_EQ(DD.digitalFlow[1].total, 2.0f);
    String date = store_.getFieldValue(String("Contacts"), String("CO1ResetDate"));
    EXPECT_EQ(date.length, 17);
    EXPECT_EQ(DD.digitalFlow[1].resetDate, date);
    // A plain meter has nothing to reset.
    CFlow& plain = Build(4);
    DD.digitalFlow[3].total = 5.0f;
    plain.RequestReset();
    Run(plain);
    EXPECT_FLOAT_EQ(DD.digitalFlow[3].total, 5.0f);
}

TEST_F(FlowMeterTest, DailyResetFiresOnceInItsMinute) {
    struct Row {
        const char* time;
        int hour;
    };
    for (const Row& r : {Row{"12,15,A", 0}, Row{"12,15,P", 12}, Row{"3,05,P", 15}}) {
        SCOPED_TRACE(r.time);
        ResetInputObjects();
        Digital(1, "CO", "Contacts", "C1Src");
        Set("Contacts", "CO1VolPerContact", "1");
        Set("Contacts", "CO1AutoRst", "y");
        Set("Contacts", "CO1AutoRstTm", r.time);
        CFlow& slot = Build(1);
        slot.meter->ResetTotal();
        EXPECT_EQ(slot.meter->hour, r.hour);
        int minute = slot.meter->minute;
        plat::sim::clock_set_calendar(DateToTime(3, 4, 2027, r.hour, minute, 0) - 30);
        Pulses(1, 5);
        Run(slot);
        EXPECT_FLOAT_EQ(DD.digitalFlow[0].total, 5.0f);
        plat::sim::clock_step_ms(31000);
        Pulses(1, 5);
        Run(slot);  // reset, then the 5 new contacts
        EXPECT_FLOAT_EQ(DD.digitalFlow[0].total, 5.0f);
        EXPECT_NE(Console().find("Resetting FlowMeter#0\n"), std::string::npos);
        plat::sim::clock_step_ms(20000);  // the same minute: no second reset
        Pulses(1, 5);
        Run(slot);
        EXPECT_FLOAT_EQ(DD.digitalFlow[0].total, 10.0f);
    }
}

TEST_F(FlowMeterTest, TotalsComeBackFromFramAndSurviveAChangeOfKind) {
    Digital(1, "CO", "Contacts", "C1Src");
    Set("Contacts", "CO1VolPerContact", "3");
    CFlow& slot = Build(1);
    Pulses(1, 4);
    Run(slot);
    ASSERT_FLOAT_EQ(DD.digitalFlow[0].total, 12.0f);
    Console();
    // A restart finds the total; a counter on the same input goes on from it.
    ResetInputObjects();
    DD.digitalFlow[0].total = -1.0f;
    Digital(1, "CU", "Counters", "C1Src");
    Set("Counters", "CU1Count", "1");
    CFlow& again = Build(1);
    ASSERT_NE(dynamic_cast<CGenericCounter*>(again.meter), nullptr);
    EXPECT_FLOAT_EQ(DD.digitalFlow[0].total, 12.0f);
    EXPECT_EQ(Console().find("FRAM Read Error"), std::string::npos);
    // A second build with the same use keeps the meter.
    CFlowMeter* before = again.meter;
    bool rebuilt = true;
    Quiet([&] { rebuilt = again.CoreInit(FM_DigFirst); });
    EXPECT_FALSE(rebuilt);
    EXPECT_EQ(again.meter, before);
}

TEST_F(FlowMeterTest, BadFramBytesAreCaughtLoggedAndNotUsed) {
    Digital(1, "CO", "Contacts", "C1Src");
    Set("Contacts", "CO1VolPerContact", "1");
    const unsigned short value = FramFlowTotal(FM_DigFirst), copy = FramFlowTotalCopy(FM_DigFirst);
    auto bits = [](float f) {
        uint32_t u;
        memcpy(&u, &f, 4);
        return u;
    };
    auto bytes = [](uint32_t u, bool complemented) {
        std::vector<uint8_t> b(4);
        memcpy(b.data(), &u, 4);
        if (complemented)
            for (uint8_t& x : b) x = static_cast<uint8_t>(~x);
        return b;
    };
    const uint32_t forty = bits(40.0f);
    struct Row {
        const char* what;
        uint32_t value, committed;  // the committed half before it is complemented
        float total;                // 0: reset with a fresh date
    };
    const Row rows[] = {
        {"cut after the value write", bits(41.0f), forty, 40.0f},
        {"cut after a reset's value write", bits(0.0f), forty, 40.0f},
        {"value flipped upwards past one save", forty ^ 0x10000000u, forty, 0.0f},
        {"complement flipped into a NaN", forty, forty | 0x7F800000u, 40.0f},
        {"value flipped into a NaN", forty | 0x7F800000u, forty, 40.0f},
        // Halves that are both totals but no cut explains: a complement above
        // the value is no total a write produced.
        {"one complement bit flipped", forty, forty ^ 0x00800000u, 0.0f},
        {"lowest complement bit flipped", forty, forty ^ 1u, 0.0f},
        {"complement above the value", forty, bits(80.0005f), 0.0f},
        {"both halves agree on not a number", 0x7FC00000u, 0x7FC00000u, 0.0f},
        {"both halves agree on a negative", bits(-5.0f), bits(-5.0f), 0.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ResetInputObjects();
        ASSERT_TRUE(sim().PokeFram(value, bytes(r.value, false)));
        ASSERT_TRUE(sim().PokeFram(copy, bytes(r.committed, true)));
        store_.editField(String("Contacts"), String("CO1ResetDate"), String("old"));
        size_t logBefore = file("fram.log").size();
        Build(1);
        EXPECT_FLOAT_EQ(DD.digitalFlow[0].total, r.total);
        EXPECT_FLOAT_EQ(Value(FM_DigFirst), r.total);  // the pair agrees again
        EXPECT_FLOAT_EQ(Committed(FM_DigFirst), r.total);
        if (r.value != r.committed) {
            EXPECT_GT(file("fram.log").size(), logBefore);
        }
        bool reset = r.total == 0.0f;
        EXPECT_EQ(store_.getFieldValue(String("Contacts"), String("CO1ResetDate")) != "old", reset);
        // Halves that differ are traced as numbers that differ.
        std::string trace = Console();
        size_t at = trace.find(": value ");
        if (at != std::string::npos && trace.find("disagree", at) != std::string::npos) {
            std::istringstream in(trace.substr(at + 8));
            std::string v, word, c;
            in >> v >> word >> word >> c;
            EXPECT_NE(v, c) << trace;
        }
    }
}

// One flipped complement bit of a total of 123460: a lower total is taken
// only where one save could have made the difference (a cut between the two
// writes); every wider gap resets with a fresh date. One save of this meter
// adds at most 65535 contacts of 0.01.
TEST_F(FlowMeterTest, AFlippedComplementBitNeverLowersTheTotalBeyondOneSave) {
    Digital(1, "CO", "Contacts", "C1Src");
    Set("Contacts", "CO1VolPerContact", "0.01");
    const unsigned short value = FramFlowTotal(FM_DigFirst), copy = FramFlowTotalCopy(FM_DigFirst);
    const float total = 123460.0f;
    const double oneSave = 65535 * 0.01;
    uint32_t bits;
    memcpy(&bits, &total, 4);
    int adopted = 0, reset = 0;
    for (int bit = 0; bit < 32; ++bit) {
        SCOPED_TRACE(bit);
        uint32_t flipped = bits ^ (1u << bit);
        float committed;
        memcpy(&committed, &flipped, 4);
        std::vector<uint8_t> v(4), c(4);
        memcpy(v.data(), &bits, 4);
        memcpy(c.data(), &flipped, 4);
        for (uint8_t& x : c) x = static_cast<uint8_t>(~x);
        ResetInputObjects();
        ASSERT_TRUE(sim().PokeFram(value, v));
        ASSERT_TRUE(sim().PokeFram(copy, c));
        store_.editField(String("Contacts"), String("CO1ResetDate"), String("old"));
        Build(1);
        // A complement that is no total at all (negative, not a number)
        // leaves the value half as the last write's.
        bool usable = std::isfinite(committed) && committed >= 0.0f;
        double gap = static_cast<double>(total) - committed;
        bool cut = usable && gap > 0.0 && gap <= oneSave;
        float got = DD.digitalFlow[0].total;
        EXPECT_FLOAT_EQ(got, !usable ? total : cut ? committed : 0.0f);
        EXPECT_EQ(store_.getFieldValue(String("Contacts"), String("CO1ResetDate")) != "old", usable && !cut);
        if (got != 0.0f) {
            EXPECT_GE(static_cast<double>(got), total - oneSave);
        }
        if (usable) (cut ? adopted : reset)++;
        Console();
    }
    EXPECT_GT(reset, 20);  // most flips are damage
    EXPECT_GT(adopted, 0);
}

// A total reset for damage has its new date in acf.ini within seconds, not
// with the minute's delayed write, which a stop in between would lose.
TEST_F(FlowMeterTest, ADamagedTotalsResetDateReachesTheFileWithTheReset) {
    static bool named = false;
    if (!named) {  // a flush may be writing: the names never change after this
        gData.acfFile = "acf.ini";
        gData.bacfFile = "bacf.ini";
        named = true;
    }
    plat::sim::clock_set_rate(1000.0);
    ASSERT_TRUE(WaitFor(600.0, [] { return !Acf.busy(); }));
    plat::sim::clock_set_rate(0.0);
    Digital(1, "CO", "Contacts", "C1Src");
    Set("Contacts", "CO1VolPerContact", "1");
    float forty = 40.0f, eighty = 80.0f;
    std::vector<uint8_t> v(4), c(4);
    memcpy(v.data(), &forty, 4);
    memcpy(c.data(), &eighty, 4);
    for (uint8_t& x : c) x = static_cast<uint8_t>(~x);
    ASSERT_TRUE(sim().PokeFram(FramFlowTotal(FM_DigFirst), v));
    ASSERT_TRUE(sim().PokeFram(FramFlowTotalCopy(FM_DigFirst), c));
    ResetInputObjects();
    store_.editField(String("Contacts"), String("CO1ResetDate"), String("old"));
    Build(1);
    std::string date = store_.getFieldValue(String("Contacts"), String("CO1ResetDate")).c_str();
    ASSERT_NE(date, "old");
    // In real time: the writer thread's own pace must not count against it.
    plat::sim::clock_set_rate(1.0);
    EXPECT_TRUE(WaitFor(30.0, [&] { return file("acf.ini").find("CO1ResetDate=" + date) != std::string::npos; }));
}

TEST_F(FlowMeterTest, TotalIsNeverAMixAcrossKilledRuns) {
    std::string controller = testsupport::controller_binary();
    std::string tool = controller.substr(0, controller.rfind('/')) + "/tools/metertool";
    std::string dir = dir_ + "/kill";
    ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
    double last = -1.0;  // the last total a run printed
    int ahead = 0, cuts = 0;
    for (int run = 0; run < 100; ++run) {
        // Stop at a moving point, so the kill lands anywhere in the update.
        std::string stop = "written " + std::to_string(static_cast<int>(last < 0 ? 0 : last) + 3 + run % 7) + ".0\n";
        testsupport::ProcessResult r =
            testsupport::run_program({tool, "run"}, dir, {"CTRL_SIM_DIR=" + dir}, 60000, stop);
        ASSERT_EQ(r.signal, SIGKILL) << r.output.substr(0, 300);
        size_t at = r.output.find("start ");
        ASSERT_NE(at, std::string::npos) << r.output.substr(0, 300);
        double start = atof(r.output.c_str() + at + 6);
        if (last >= 0) {
            // The last total printed or one written after it: whole, never
            // lost, never a blend of two.
            EXPECT_TRUE(start >= last && start <= last + 1000.0 && start == std::floor(start))
                << "run " << run << ": " << start << " after " << last;
            if (start > last) ++ahead;
            if (r.output.find("taken from its") != std::string::npos) ++cuts;
        }
        size_t w = r.output.rfind("written ");
        ASSERT_NE(w, std::string::npos);
        last = atof(r.output.c_str() + w + 8);
    }
    RecordProperty("runs_ending_past_the_last_print", ahead);
    RecordProperty("runs_cut_inside_a_pair", cuts);
}

}  // namespace
