/*
 * Checks what the relay controls have in common: status texts, volume and setpoint helpers, locks,
 * modes, time limits, the saved record and the decoding of input sources. Most tests put a probe
 * control on relay 2, which is index 1 in every array and call. The probe's static arrays tell it
 * what to ask for (demand, feed, invert) and count how often it was processed or initialised.
 * Settings made with Set are in place before the controls start; Change alters them afterwards,
 * and a scan must follow before the result is checked. Lock and mode calls alter the relay's
 * record, while the coil follows at the next scan.
 */
#include "control/ctl_output.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "tests/control/control_fixture.h"
#include "tests/control/probe_control.h"

namespace {

// Lockout codes are a base plus an index: 21 for DI A up to 29 for DI 6, and 30 for relay 1 up to
// 37 for relay 8. 55 and -1 lie just outside the table and must give "Unknown" instead of reading
// past it.
TEST(OutStTextTest, TableHasTheSystemsTexts) {
    struct Row {
        int code;
        const char* text;
    } rows[] = {{0, " "},
                {3, "Time Out"},
                {4, "A/D Startup"},
                {19, "Internal Lock"},
                {21, "DI A Lockout"},
                {29, "DI 6 Lockout"},
                {30, "Relay 1 Lockout"},
                {37, "Relay 8 Lockout"},
                {38, "No Sensor Selected"},
                {39, "Waiting"},
                {43, "No posi-flow configured"},
                {45, "Disp. Lockout"},
                {49, "Waiting"},
                {50, "On Delay"},
                {52, "Bleed Lockout Time"},
                {54, "Dispersant Add"},
                {55, "Unknown"},
                {-1, "Unknown"}};
    for (const Row& r : rows) EXPECT_STREQ(OutStText(r.code), r.text) << r.code;
}

TEST(ControlHelpersTest, TrackVolumeCountsWholeSteps) {
    float mark = 0, last = 0;
    EXPECT_EQ(TrackVolume(25, 0, &mark, &last), 0);
    EXPECT_EQ(last, 0);  // step 0 changes nothing
    // Two whole steps of 10 fit into 25. The mark moves to 20, not 25, so the 5 left over count
    // toward the next step; at 29 only 9 have gathered and nothing is returned.
    EXPECT_EQ(TrackVolume(25, 10, &mark, &last), 2);
    EXPECT_EQ(mark, 20);
    EXPECT_EQ(last, 25);
    EXPECT_EQ(TrackVolume(29, 10, &mark, &last), 0);
    EXPECT_EQ(last, 29);
    // The meter was reset: the mark drops by the last total first.
    EXPECT_EQ(TrackVolume(12, 10, &mark, &last), 2);
    // 20 - 29 puts the mark at -9, which keeps the 9 units not yet counted. From there to 12 is
    // 21, so two steps are returned and the mark ends at 11.
    EXPECT_FLOAT_EQ(mark, 11);
}

TEST(ControlHelpersTest, TrackVolumeEndsOnHugeTotals) {
    // Step by step, a float mark of 2^25 no longer moves by 1 and the count
    // would never end; a tiny step over a big jump would take millions.
    float mark = 33554432.0f, last = 0;
    EXPECT_EQ(TrackVolume(33554440.0f, 1.0f, &mark, &last), 8);
    float mark2 = 0, last2 = 0;
    // The quotient is about 1e15, far beyond an int, so the result stops at INT_MAX.
    EXPECT_EQ(TrackVolume(1.0e9f, 1.0e-6f, &mark2, &last2), INT_MAX);
    float mark3 = 0, last3 = 0;
    EXPECT_EQ(TrackVolume(NAN, 1.0f, &mark3, &last3), 0);
}

TEST(ControlHelpersTest, SetpointRangeAndUnits) {
    // The last argument says whether the output is on. 18 answers a reading that is no value,
    // whatever the state; 2 means switch on, 1 switch off and 0 leave it as it is. Forcing lower
    // at 10 with a dead band of 1 switches on above 10 and off below 9, and both limits themselves
    // change nothing.
    EXPECT_EQ(Setpoint(kValueInvalid, 10, 1, DIR_ForceLower, false), 18);
    EXPECT_EQ(Setpoint(kValueNotAvailable, 10, 1, DIR_ForceLower, true), 18);
    EXPECT_EQ(Setpoint(10.5f, 10, 1, DIR_ForceLower, false), 2);
    EXPECT_EQ(Setpoint(10.0f, 10, 1, DIR_ForceLower, false), 0);
    EXPECT_EQ(Setpoint(9.0f, 10, 1, DIR_ForceLower, true), 0);
    EXPECT_EQ(Setpoint(8.9f, 10, 1, DIR_ForceLower, true), 1);
    EXPECT_EQ(Setpoint(9.9f, 10, 1, DIR_ForceHigher, false), 2);
    EXPECT_EQ(Setpoint(11.1f, 10, 1, DIR_ForceHigher, true), 1);
    EXPECT_TRUE(InputRangeError(kValueInvalid, 0, 10));
    EXPECT_TRUE(InputRangeError(-1, 0, 10));
    EXPECT_TRUE(InputRangeError(11, 0, 10));
    // Both ends of the range are valid readings.
    EXPECT_FALSE(InputRangeError(10, 0, 10));
    EXPECT_FLOAT_EQ(VolConvFact('L', 'G'), 0.264172f);
    EXPECT_FLOAT_EQ(VolConvFact('G', 'm'), 0.00378541f);
    // The factor is one float step below 1000. The exact value is pinned here, so a rounder
    // constant or another way of computing it fails the test.
    EXPECT_EQ(VolConvFact('m', 'L'), 999.99994f);
    EXPECT_NE(VolConvFact('m', 'L'), 1000.0f);
    EXPECT_EQ(VolConvFact('L', 'L'), 1.0f);
    // An unknown unit letter converts by 1, which leaves the volume unchanged.
    EXPECT_EQ(VolConvFact('x', 'G'), 1.0f);
}

class CtlOutputTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        Set("Relays", "R2Type", "C");  // relay 2 runs the probe
    }
    // The cast is unchecked: call this only for a relay whose control is a probe.
    ProbeCtl* Probe(int relay = 1) { return static_cast<ProbeCtl*>(output_mgr.Control(relay)); }
    // As a fixture member it is constructed before SetUp runs and destroyed after TearDown, so it
    // outlives the test body.
    ProbeLetter probe_;
};

TEST_F(CtlOutputTest, HoldKeepsEveryControlOffUntilReleasedAndAnEarlierLockShowsThen) {
    ProbeCtl::demand[1] = true;
    // These two calls stand in for StartControls because the Hold has to remain until the test
    // releases it.
    Quiet([] {
        output_mgr.Initialize();
        Interlocks.Init();
    });
    Scan(5);
    EXPECT_EQ(ProbeCtl::processed[1], 0);
    EXPECT_FALSE(Coil(1));
    EXPECT_EQ(Rec(1).status, OS_Blank);  // Hold is there from construction
    output_mgr.Lock(1, IL_DI_A);
    // The lock is recorded but not shown while the Hold is still there; releasing the Hold brings
    // up its status.
    EXPECT_EQ(Rec(1).status, OS_Blank);
    output_mgr.Unlock(1, IL_Hold);
    EXPECT_EQ(Rec(1).status, OS_DIALockout);
    Scan(2);
    EXPECT_FALSE(Coil(1));
    output_mgr.Unlock(1, IL_DI_A);
    Scan(1);
    EXPECT_TRUE(Coil(1));
    EXPECT_TRUE(Led(1));
}

TEST_F(CtlOutputTest, LockSwitchesAutoOffAndTheLastUnlockBringsItBack) {
    ProbeCtl::demand[1] = true;
    StartControls();
    Scan(1);
    ASSERT_TRUE(Coil(1));
    output_mgr.Lock(1, IL_DI_A + 2);
    EXPECT_EQ(Rec(1).on, 0);
    // 21 for DI A plus 2.
    EXPECT_EQ(Rec(1).status, 23);  // "DI C Lockout"
    Scan(1);
    EXPECT_FALSE(Coil(1));
    int processed = ProbeCtl::processed[1];
    output_mgr.Lock(1, IL_DI_A);  // a lower kind added later does not change what is shown
    EXPECT_EQ(Rec(1).status, 23);
    output_mgr.Unlock(1, IL_DI_A + 2);
    EXPECT_EQ(Rec(1).status, OS_DIALockout);  // recomputed from the lowest held
    Scan(3);
    // The algorithm is not run at all while any lock is held, so its count stands still.
    EXPECT_EQ(ProbeCtl::processed[1], processed);
    EXPECT_FALSE(Coil(1));
    output_mgr.Unlock(1, IL_DI_A);
    // The unlock restores the demand in the record at once; the coil needs the scan below.
    EXPECT_EQ(Rec(1).on, 1);
    Scan(1);
    EXPECT_TRUE(Coil(1));
    EXPECT_EQ(Rec(1).status, OS_Blank);
}

TEST_F(CtlOutputTest, ATimedFeedResumesForItsRemainingTimeAfterALock) {
    ProbeCtl::feed[1] = 100;
    StartControls();
    ScanFor(40);
    ASSERT_TRUE(Coil(1));
    EXPECT_NEAR(Rec(1).secsShown, 60, 1);
    output_mgr.Lock(1, IL_R1);
    ScanFor(30);
    EXPECT_FALSE(Coil(1));
    output_mgr.Unlock(1, IL_R1);
    Scan(1);
    EXPECT_TRUE(Coil(1));
    // The 30 s under the lock are not taken off the feed: 60 s were left before it and 60 s are
    // left after it.
    EXPECT_NEAR(Rec(1).secsShown, 60, 1);
    ScanFor(58);
    EXPECT_TRUE(Coil(1));
    ScanFor(3);
    EXPECT_FALSE(Coil(1));
}

TEST_F(CtlOutputTest, HandOverridesLocksAndAutoAgainShowsTheLock) {
    StartControls();
    output_mgr.Lock(1, IL_R1 + 3);
    output_mgr.SetMode(1, HOA_Hand);
    Scan(1);
    EXPECT_TRUE(Coil(1));
    EXPECT_EQ(Rec(1).status, OS_Hand);
    EXPECT_EQ(Rec(1).mode, HOA_Hand);
    ProbeCtl::demand[1] = true;  // would be on in Auto, but the lock holds it
    output_mgr.SetMode(1, HOA_Auto);
    Scan(2);
    EXPECT_FALSE(Coil(1));
    // 30 for relay 1 plus 3. The lock stayed in place during Hand, so it takes effect again as
    // soon as the mode is Auto.
    EXPECT_EQ(Rec(1).status, 33);  // "Relay 4 Lockout"
    output_mgr.Unlock(1, IL_R1 + 3);
    Scan(1);
    EXPECT_TRUE(Coil(1));
}

TEST_F(CtlOutputTest, HandTimeLimitReturnsToAutoAndANegativeOneRefusesHand) {
    Set("Relays", "R2HandTimeLimit", "5");
    StartControls();
    output_mgr.SetMode(1, HOA_Hand);
    // The limit is in minutes, so 5 gives 300 s: still on after 299 s, off two seconds later.
    ScanFor(299);
    EXPECT_TRUE(Coil(1));
    EXPECT_NEAR(Rec(1).secsShown, 1, 1);
    ScanFor(2);
    EXPECT_FALSE(Coil(1));
    EXPECT_EQ(Rec(1).mode, HOA_Auto);
    // The record and the control each hold a mode, and the time-out has to change both.
    EXPECT_EQ(output_mgr.Control(1)->CurrentMode(), HOA_Auto);

    Change("Relays", "R2HandTimeLimit", "-1");
    Scan(1);
    output_mgr.SetMode(1, HOA_Hand);
    Scan(2);
    EXPECT_FALSE(Coil(1));
    EXPECT_EQ(Rec(1).mode, HOA_Auto);
}

TEST_F(CtlOutputTest, OutputTimeLimitTimesOutUntilTheResetMessage) {
    Set("Relays", "R2OutputTimeLimit", "10");
    ProbeCtl::demand[1] = true;
    StartControls();
    ScanFor(600);
    EXPECT_TRUE(Coil(1));
    ScanFor(2);
    EXPECT_FALSE(Coil(1));
    EXPECT_EQ(Rec(1).status, OS_TimeOut);
    EXPECT_EQ(SV.alarms.byte[kAlarmOutputTime1 + 1], 1);
    int processed = ProbeCtl::processed[1];
    ScanFor(5);
    // A timed-out control is no longer processed, although its demand is still there.
    EXPECT_EQ(ProbeCtl::processed[1], processed);
    // Going through Off and back to Auto does not clear the time-out; it takes the message below,
    // which also clears the alarm.
    output_mgr.SetMode(1, HOA_Off);
    Scan(1);
    output_mgr.SetMode(1, HOA_Auto);
    Scan(1);
    EXPECT_EQ(Rec(1).status, OS_TimeOut);
    EXPECT_FALSE(Coil(1));
    EXPECT_EQ(output_mgr.Message(1, kMsgFromOutside, 1, 0), 1);
    EXPECT_EQ(SV.alarms.byte[kAlarmOutputTime1 + 1], 0);
    Scan(1);
    EXPECT_TRUE(Coil(1));
    EXPECT_GT(ProbeCtl::processed[1], processed);
}

TEST_F(CtlOutputTest, TimeLimitsReadPaddedClampedAndNegative) {
    // Minutes are read as a whole number after leading blanks, so "1.5" gives 60 s and "abc" gives
    // 0. The huge value is limited before it is multiplied: INT_MAX / 60 is 35791394 minutes, or
    // 2147483640 s, which still fits an int.
    struct Row {
        const char* value;
        int seconds;
        int output;  // a negative output limit is none; a negative hand limit refuses Hand
    } rows[] = {{"", 0, 0},        {"  5", 300, 300}, {"1.5", 60, 60},
                {"abc", 0, 0},     {"-3", -180, 0},   {"99999999999", INT_MAX / 60 * 60, INT_MAX / 60 * 60}};
    StartControls();
    for (const Row& r : rows) {
        Change("Relays", "R2OutputTimeLimit", r.value);
        Change("Relays", "R2HandTimeLimit", r.value);
        Scan(1);
        EXPECT_EQ(Probe()->OutputLimit(), r.output) << r.value;
        EXPECT_EQ(Probe()->HandLimit(), r.seconds) << r.value;
    }
}

TEST_F(CtlOutputTest, InvertedOutputIsEnergisedWhileOffFromInitialize) {
    ProbeCtl::invert[1] = true;
    Quiet([] { output_mgr.Initialize(); });
    // The coil is the inverse of the output, while the LED shows the output itself. The inversion
    // must be set before Initialize, since the coil is already energised there with the Hold still
    // in place.
    EXPECT_TRUE(Coil(1));
    EXPECT_FALSE(Led(1));
    Quiet([] { Interlocks.Init(); });
    for (int r = 0; r < NumRelays; ++r) output_mgr.Unlock(r, IL_Hold);
    ProbeCtl::demand[1] = true;
    Scan(1);
    EXPECT_FALSE(Coil(1));
    EXPECT_TRUE(Led(1));
}

TEST_F(CtlOutputTest, SavesItsRecordWithComplementInEveryUnlockedAutoScan) {
    ProbeCtl::saveBytes = 12;
    StartControls();
    // Taken before the lock, to compare with the same bytes after a locked scan.
    std::vector<uint8_t> blank = FramAt(FRAM_Addr[1], 16);
    output_mgr.Lock(1, IL_DI_A);
    Scan(1);
    EXPECT_EQ(FramAt(FRAM_Addr[1], 16), blank);  // nothing saved while locked
    output_mgr.Unlock(1, IL_DI_A);
    Scan(1);
    std::vector<uint8_t> value = FramAt(FRAM_Addr[1], 12), copy = FramAt(FRAM_Addr2[1], 12);
    EXPECT_EQ(value[0], 'C');
    EXPECT_EQ(value[1], HOA_Auto);
    EXPECT_EQ(value[2], 0x41);
    // The second copy holds each byte inverted.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(copy[i], static_cast<uint8_t>(~value[i])) << i;
    uint32_t writes = sim().CommandCount(kCiWriteFRAM);
    Scan(3);
    EXPECT_GE(sim().CommandCount(kCiWriteFRAM), writes + 6);  // value and copy each scan
}

TEST_F(CtlOutputTest, DecodeInputSourceChecksEveryDigit) {
    // For flow inputs the source letter and digit pick one of these keys, and its value is the
    // input number counted from 1: C1 leads to input 3, which is digitalFlow[2]. The values 12 and
    // x, and the 9 for an analog meter, name no input.
    Set("Contacts", "C1Src", "3");
    Set("Contacts", "C2Src", "12");
    Set("Contacts", "C3Src", "x");
    Set("Counters", "C4Src", "9");
    Set("Paddlewheels", "PW2Src", "1");
    Set("FlowMeters", "AFM2Src", "4");
    Set("FlowMeters", "AFM3Src", "9");
    StartControls();
    struct Row {
        const char* source;
        void* value;
        void* relay;
        int channel;
    } rows[] = {
        {"S1", &DD.sensor[0].value, nullptr, 0},     {"H4", &DD.sensor[3].value, nullptr, 3},
        {"T2", &DD.sensor[1].temperature, nullptr, 1}, {"G8", &DD.genericValue[7], nullptr, 7},
        {"L1", &DD.levelValue[0], nullptr, 0},       {"R8", nullptr, &SV.output[7], -1},
        {"C1", &DD.digitalFlow[2].total, nullptr, -1}, {"J4", &DD.digitalFlow[8].total, nullptr, -1},
        {"P2", &DD.digitalFlow[0].total, nullptr, -1}, {"F2", &DD.analogFlow[3].total, nullptr, -1},
        // Out of range for the family, or a source key naming no input.
        {"S5", nullptr, nullptr, -1},                {"S0", nullptr, nullptr, -1},
        {"T9", nullptr, nullptr, -1},                {"G9", nullptr, nullptr, -1},
        {"L0", nullptr, nullptr, -1},                {"R9", nullptr, nullptr, -1},
        {"R0", nullptr, nullptr, -1},                {"C2", nullptr, nullptr, -1},
        {"C3", nullptr, nullptr, -1},                {"C5", nullptr, nullptr, -1},
        {"F3", nullptr, nullptr, -1},                {"S", nullptr, nullptr, -1},
        {"", nullptr, nullptr, -1},                  {"Z1", nullptr, nullptr, -1},
    };
    for (const Row& r : rows) {
        String source(r.source);
        // Both pointers start non-null, so a source that decodes to nothing passes only if the
        // call itself clears them.
        float* value = reinterpret_cast<float*>(1);
        OutStatus* relay = reinterpret_cast<OutStatus*>(1);
        int channel = -1;
        Probe()->DecodeInputSource(source, value, relay, channel);
        EXPECT_EQ(static_cast<void*>(value), r.value) << r.source;
        EXPECT_EQ(static_cast<void*>(relay), r.relay) << r.source;
        EXPECT_EQ(channel, r.channel) << r.source;
    }
}

TEST_F(CtlOutputTest, ANewInputSourceRestartsTheAlgorithmAndTheSameOneDoesNot) {
    Set("Relays", "R2AssnInput", "S1");
    StartControls();
    int inits = ProbeCtl::inits[1];
    // Writing the same value still marks the setting as changed, but the source decodes to the
    // same input and the algorithm keeps its state.
    Change("Relays", "R2AssnInput", "S1");
    Scan(1);
    EXPECT_EQ(ProbeCtl::inits[1], inits);
    Change("Relays", "R2AssnInput", "S2");
    Scan(1);
    EXPECT_EQ(ProbeCtl::inits[1], inits + 1);
    EXPECT_EQ(Probe()->InputChannel(), 1);
}

}  // namespace
