// Analog acquisition: converter words, the 20-sample rings and the thread.
#include "core/hw/adc.h"
#include "platform/plat.h"
#include "tests/core/hw/board_fixture.h"

using plat::sim::FaultKind;

TEST(AdcWords, ValidityAndSignExtension) {
    struct Case {
        uint16_t word;
        bool valid;
        int32_t value;
    } cases[] = {{0xC123, true, -16093}, {0x4123, false, 0}, {0x8123, false, 0}, {0x0000, true, 0},
                 {0x3FFF, true, 16383},  {0xC000, true, -16384}, {0xFFFF, true, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(CADC::ReadingValid(c.word), c.valid) << std::hex << c.word;
        if (c.valid) {
            EXPECT_EQ(CADC::RawToData(c.word), c.value) << std::hex << c.word;
        }
    }
}

namespace {
class AdcTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        for (int s = 0; s < kAdcSensors; ++s)
            for (int c = 0; c < kAdcChannels; ++c) adc.EnableADCBuffer(s, c);
    }
    void Sample(uint16_t sensor_word, uint16_t temp_word) {
        sim().SetSensorWord(0, 0, sensor_word);
        sim().SetSensorWord(0, 1, temp_word);
        adc.ADCConversion(0);
    }
    CADC adc;
};
}  // namespace

TEST_F(AdcTest, RingRefillsAfterAnInvalidReadingAndAveragesTwentySamples) {
    EXPECT_EQ(adc.GetADCAve(0, 0), 0.0f);  // nothing read yet
    Sample(100, 0xC123);
    EXPECT_EQ(adc.GetADCReading(0, 0), 100.0f);
    EXPECT_EQ(adc.GetADCAve(0, 0), 100.0f);  // the first reading fills the ring
    EXPECT_EQ(adc.GetADCAve(0, 1), -16093.0f);
    Sample(200, 0xC123);
    EXPECT_FLOAT_EQ(adc.GetADCAve(0, 0), (19 * 100 + 200) / 20.0f);
    for (int i = 0; i < 19; ++i) Sample(200, 0xC123);
    EXPECT_EQ(adc.GetADCAve(0, 0), 200.0f);  // twenty samples later the old ones are gone

    Sample(0x4123, 0xC123);
    EXPECT_EQ(adc.GetADCReading(0, 0), -1000000.0f);
    EXPECT_EQ(adc.GetADCAve(0, 0), -1000000.0f);
    EXPECT_FLOAT_EQ(adc.GetADCAve(0, 1), -16093.0f);  // the other channel goes on
    Sample(300, 0xC123);
    EXPECT_EQ(adc.GetADCAve(0, 0), 300.0f);  // refilled, not averaged with stale samples
}

TEST_F(AdcTest, DisabledRingFreezesTheMeanAndRefillsWhenEnabled) {
    Sample(100, 0);
    adc.DisableADCBuffer(0, 0);
    Sample(500, 0);
    Sample(600, 0);
    EXPECT_EQ(adc.GetADCReading(0, 0), 600.0f);
    EXPECT_EQ(adc.GetADCAve(0, 0), 100.0f);
    adc.EnableADCBuffer(0, 0);
    Sample(700, 0);
    EXPECT_EQ(adc.GetADCAve(0, 0), 700.0f);
    // Out-of-range channels read as invalid and change nothing.
    EXPECT_EQ(adc.GetADCReading(4, 0), -1000000.0f);
    EXPECT_EQ(adc.GetADCAve(0, 2), -1000000.0f);
    EXPECT_EQ(adc.Get420In(8), -1000000.0f);
    adc.DisableADCBuffer(-1, 0);
    adc.ADCConversion(7);
}

TEST_F(AdcTest, FailedBoardReadsLeaveTheValuesAlone) {
    sim().SetProfile(0x0010);  // the 4-20 mA input board
    Sample(100, 50);
    sim().SetAnalogInput(3, 2000);
    adc.ADCConversion420In(3);
    EXPECT_EQ(adc.Get420In(3), 2000.0f);
    Fault(FaultKind::BadCrc, 2);
    Sample(999, 999);
    sim().SetAnalogInput(3, 4000);
    adc.ADCConversion420In(3);
    EXPECT_EQ(adc.GetADCReading(0, 0), 100.0f);
    EXPECT_EQ(adc.Get420In(3), 2000.0f);
    EXPECT_EQ(adc.Get420InAve(3), 2000.0f);
    sim().SetAnalogInput(3, 0x8123);
    adc.ADCConversion420In(3);
    EXPECT_EQ(adc.Get420In(3), -1000000.0f);
    // Without the input board the inputs float: invalid.
    sim().SetProfile(0x0000);
    sim().SetAnalogInput(3, 100);
    adc.ADCConversion420In(3);
    EXPECT_EQ(adc.Get420In(3), -1000000.0f);
}

TEST_F(AdcTest, SettleCountdownDropsOncePerPass) {
    adc.settle.store(3);
    for (int i = 0; i < 5; ++i) adc.ADCPass(i);
    EXPECT_EQ(adc.settle.load(), 0);
    EXPECT_EQ(RequestsWithCode(kCiSensorRead).size(), 20u);
}

TEST_F(AdcTest, ThreadReadsEverySensorEachPassAndOneInputPerPass) {
    plat::sim::clock_set_rate(5.0);  // a pass is 100 ms: the order of reads is what counts
    sim().SetProfile(0x0E3F);
    CADC running;  // the thread is stopped before it goes
    uint64_t t0 = plat::monotonic_ms();
    running.ADCInit();
    // Nine passes: inputs 0..7, then 0 again.
    for (int i = 0; i < 10000 && RequestsWithCode(kCiAnalogRead).size() < 9; ++i) plat::sim::clock_sleep_us(100000);
    StopAcquisition(running);
    auto wire = sim().Wire();
    std::vector<int> inputs;
    std::vector<uint64_t> times;
    size_t sensor_reads = 0;
    for (const auto& r : wire) {
        if (!r.write) continue;
        if (r.bytes[2] == kCiSensorRead) ++sensor_reads;
        if (r.bytes[2] == kCiAnalogRead) {
            inputs.push_back(r.bytes[3]);
            times.push_back(r.ms);
        }
    }
    ASSERT_GE(inputs.size(), 9u);
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(inputs[i], static_cast<int>(i % 8)) << i;
    EXPECT_EQ(sensor_reads, 4 * inputs.size());
    // The fifth input is read four sleeps after the first: about 2 s.
    EXPECT_GE(times[4] - t0, 2000u);
    EXPECT_LT(times[4] - times[0], 3500u);  // not a second a pass
}
