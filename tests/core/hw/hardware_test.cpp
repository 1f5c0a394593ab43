// Hardware detection, the [Hardware] keys, relays, LEDs and counters.
#include <string>

#include "core/globals.h"
#include "core/hw/adc.h"
#include "core/hw/hardware.h"
#include "core/live_data.h"
#include "core/thread.h"
#include "tests/core/hw/hardware_fixture.h"

using plat::sim::FaultKind;

TEST_F(HardwareTest, Detect0E07IsThreeSensorBoardsAndThreeOutputBoards) {
    std::string out = Detect(0x0E07);
    // The profile supplies 0x707. Ethernet and the two fixed flags are added whatever the board
    // reports.
    EXPECT_EQ(HW.Flags(), 0x7u | 0x700u | kHwEthernet | kHwAlways1 | kHwAlways2);
    EXPECT_STREQ(CHardware::ModelDecode(HW.Flags()), "84-xx3NN");
    // The modem is tried twice at the same rate, gets no answer and so is missing from the list of
    // found hardware.
    EXPECT_EQ(out,
              "Checking for the modem..\n"
              "Checking for modem at baud rate 38400\nB->15:38400\nChecking for modem at baud rate 38400\nB->15:38400\n"
              "hardware found:\n  Sensor#2\n  Sensor#3\n  Sensor#4\n  4-20 out1\n"
              "  4-20 out2\n  4-20 out3\n  Ethernet\n");
}

TEST_F(HardwareTest, ModelTextForBoardSets) {
    // The second digit is 1 plus the number of sensor boards. Then come the number of 4-20 outputs
    // or N, A, D or B for the analog input, digital input or both, and M for a modem. 0x0208 has
    // one sensor board and one output, so it reads 82 and 1.
    struct Case {
        uint16_t bits;
        const char* model;
    } cases[] = {
        {0x0000, "81-xxNNN"},  // base unit
        {0x0E3F, "84-xx4BN"},  // every option; no modem answers on this host
        {0x0010, "81-xxNAN"},  {0x0020, "81-xxNDN"}, {0x0208, "82-xx1NN"},
        {0xF1C0, "81-xxNNN"},  // bits the detection does not know are ignored
    };
    for (const Case& c : cases) {
        Detect(c.bits);
        EXPECT_STREQ(CHardware::ModelDecode(HW.Flags()), c.model) << std::hex << c.bits;
    }
    // Flags are passed straight in, because detection cannot find a modem here to produce the M.
    EXPECT_STREQ(CHardware::ModelDecode(0x0E3F | 0x0F00 | 0x7 | kHwModem | kHw420In | kHwDigitalIn), "84-xx4BM");
    // Boards are counted, not ranked: Sensor3 alone still gives 82, and Out2 alone gives 1.
    EXPECT_STREQ(CHardware::ModelDecode(kHwSensor3 | kHw420Out2 | kHwModem), "82-xx1NM");
}

TEST_F(HardwareTest, FailedDetectionLeavesABaseUnit) {
    // One garbled reply is enough to lose the whole profile, as detection does not ask again.
    Fault(FaultKind::BadCrc, 1, kCiHWDetect);
    Detect(0x0E3F);
    EXPECT_EQ(HW.Flags(), kHwEthernet | kHwAlways1 | kHwAlways2);
    EXPECT_STREQ(CHardware::ModelDecode(HW.Flags()), "81-xxNNN");
}

TEST_F(HardwareTest, DetectionClearsTheBoardAlarmBytesOnly) {
    // Every byte starts at 1, so both a missed clear and one too many show up below.
    for (int b = 0; b < SystemAlarms::kCount; ++b) SV.alarms.byte[b] = 1;
    Detect(0x0000);
    for (int b = 0; b < SystemAlarms::kCount; ++b) {
        bool cleared = (b >= 1 && b <= 9) || b == 20 || b == 28 || b == 36;
        EXPECT_EQ(SV.alarms.byte[b], cleared ? 0 : 1) << b;
    }
    // The alarm bytes are global and would otherwise stay raised for later tests.
    for (int b = 0; b < SystemAlarms::kCount; ++b) SV.alarms.byte[b] = 0;
}

TEST_F(HardwareTest, RelaysAndLedsFollowTheCallsAndTheMaskFollowsEvenOnFailure) {
    EXPECT_EQ(HW.RelayOn(2), 0);
    EXPECT_EQ(HW.RelayAndLEDOn(5), 0);
    // Relay n is bit n: 2 gives 0x04 and 5 gives 0x20, together 0x24. RelayOn leaves the LEDs
    // alone, so only LED 5 is lit.
    EXPECT_EQ(sim().Relays(), 0x24);
    EXPECT_EQ(sim().Leds(), 0x20);
    EXPECT_EQ(HW.RelayMask(), 0x24);
    EXPECT_TRUE(HW.RelayState(0x24));
    // All the bits asked for must be on, and bit 0 of 0x25 is not.
    EXPECT_FALSE(HW.RelayState(0x25));
    EXPECT_EQ(HW.LEDOn(0), 0);
    EXPECT_EQ(HW.RelayAndLEDOff(5), 0);
    EXPECT_EQ(sim().Relays(), 0x04);
    EXPECT_EQ(sim().Leds(), 0x01);

    sim().SetAbsent(true);
    EXPECT_EQ(HW.RelayOn(7), kAvrNoReply);
    EXPECT_EQ(HW.RelayMask(), 0x84);  // the mask says what was asked
    // Returns 0 even with the board absent, unlike RelayOn above.
    EXPECT_EQ(HW.RelayOffAll(), 0);
    EXPECT_EQ(HW.RelayMask(), 0);
    sim().SetAbsent(false);
    // Sent again because the absent board could not take the first request.
    HW.RelayOffAll();
    EXPECT_EQ(sim().Relays(), 0x00);

    // The board's log has every change with its time.
    auto log = sim().RelayLog();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log.back().mask, 0x00);
    // Equal times are allowed, since two changes can fall in the same millisecond.
    for (size_t i = 1; i < log.size(); ++i) EXPECT_LE(log[i - 1].ms, log[i].ms);
}

TEST_F(HardwareTest, OutputTestWrapsBothWays) {
    output_test_relay = 0;
    // 0 steps down and 1 steps up, from the index kept between calls. Here 0 wraps to 7, and the
    // next call wraps 7 back to 0. Each step leaves only the new relay on, so 0x80 becomes 0x01.
    HW.OutputTest(0);
    EXPECT_EQ(output_test_relay, 7);
    EXPECT_EQ(sim().Relays(), 0x80);
    EXPECT_EQ(sim().Leds(), 0x80);
    HW.OutputTest(1);
    EXPECT_EQ(output_test_relay, 0);
    EXPECT_EQ(sim().Relays(), 0x01);
    HW.OutputTest(1);
    EXPECT_EQ(output_test_relay, 1);
    EXPECT_EQ(sim().Relays(), 0x02);
    EXPECT_EQ(sim().Leds(), 0x02);
    output_test_relay = 0;
}

TEST_F(HardwareTest, CountsBeepsAndMeasureMode) {
    // Counter n is input (n + 6) % 9 on the board: counter 0 reads input 6, and counter 8 reads
    // input 5.
    sim().AddPulses(6, 42);
    EXPECT_EQ(HW.ReadCount(0), 42);
    EXPECT_EQ(HW.ReadCount(0), 0);  // pulses since the last read
    sim().AddPulses(5, 9);
    Fault(FaultKind::Mute, 1, kCiReadCounter);
    EXPECT_EQ(HW.ReadCount(8), 0);  // a failed read counts nothing
    HW.Beep();
    HW.BeepNTimes(3);
    EXPECT_EQ(sim().Beeps(), 4);
    HW.SetMeasureMode(0, 1);
    // The 16 moves from the second byte to the first when the mode goes from 0 to 2, so each call
    // must also clear the other byte.
    EXPECT_EQ((sim().SensorLatch2(1)), (std::array<uint8_t, 2>{0, 16}));
    HW.SetMeasureMode(2, 1);
    EXPECT_EQ((sim().SensorLatch2(1)), (std::array<uint8_t, 2>{16, 0}));
    EXPECT_TRUE(HW.CheckEthernet());
}

TEST_F(HardwareTest, InitHardwareDetectsStartsAcquisitionSwitchesRelaysOffAndReadsCounters) {
    sim().SetProfile(0x0E3F);
    sim().SetAnalogInput(0, 1234);
    // All relays start on, so that switching them off is visible. The wire record is then cleared
    // to leave only the requests InitHardware makes.
    CI.RelayAll(0xFF);
    sim().ClearWire();
    testing::internal::CaptureStdout();
    HW.InitHardware();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("I: Initializing Harware (InitHarware() )\nI: Detecting Hardware present\n"), std::string::npos);
    EXPECT_NE(out.find("I: Enabling Relays\n"), std::string::npos);
    EXPECT_EQ(sim().Relays(), 0);
    EXPECT_EQ(HW.Flags() & 0x3F07u, 0x3F07u);
    auto counters = RequestsWithCode(kCiReadCounter);
    ASSERT_EQ(counters.size(), 9u);
    std::vector<int> boards;
    // Byte 3 is the first payload byte, after length, sequence and code.
    for (auto& r : counters) boards.push_back(r[3]);
    EXPECT_EQ(boards, (std::vector<int>{6, 7, 8, 0, 1, 2, 3, 4, 5}));
    // The acquisition thread runs: wait for the first 4-20 mA reading, then stop it.
    for (int i = 0; i < 2000 && ADC.Get420In(0) != 1234.0f; ++i) plat::sim::clock_sleep_us(1000);
    EXPECT_EQ(ADC.Get420In(0), 1234.0f);
    // The acquisition thread must end before the fixture takes the simulated board down.
    StopAcquisition(ADC);
}
