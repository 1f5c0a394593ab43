/*
 * Checks how interlocks hold relays off: from digital inputs, from another relay that is on, and
 * from a sensor under calibration. A test writes the settings, starts the controls and steps the
 * scan by hand, then compares coils, status records, alarm bytes and event records with what the
 * lock should give. Inputs, relays and channels count from 1 in the settings but from 0 in the
 * calls and arrays, so input 3 is SetInput(2) and R2 is Coil(1). A change takes effect only once a
 * scan has run, which is why Scan follows each step.
 */
#include "control/interlocks.h"

#include <gtest/gtest.h>

#include "tests/control/control_fixture.h"
#include "tests/control/probe_control.h"

namespace {

TEST(InterlockTableTest, PriorityStatusAndNames) {
    // The result is the lowest set bit. With no bit set it is 24, a kind named "xUnused" in the
    // table below; 0x00808020 has bits 5, 15 and 23 set and gives 5.
    EXPECT_EQ(Interlock::LockPriority(0), 24);
    EXPECT_EQ(Interlock::LockPriority(0x00808020), 5);
    EXPECT_EQ(Interlock::LockPriority(static_cast<int>(0x80000000u)), 31);
    struct Row {
        int kind;
        int status;
        const char* name;
    } rows[] = {{0, 4, "Hold"},   {1, 10, "Sensor 1 Cal"}, {4, 13, "Sensor 4 Cal"}, {5, 21, "DI_A"},
                {7, 23, "DI_C"},  {8, 24, "DI_1"},         {13, 29, "DI_6"},         {14, 46, "Bio"},
                {15, 30, "R1"},   {22, 37, "R8"},          {23, 14, "Save"},         {24, 19, "xUnused"},
                {31, 19, "xUnused"}, {-1, 19, "xUnused"}};
    // The rows sit at the edges of each run of kinds, where an offset mistake would show: kinds
    // 1-4 map to 10-13, 5 and up to 21 and up, 15-22 to 30-37. Kinds outside the table, -1
    // included, must fall back to status 19.
    for (const Row& r : rows) {
        EXPECT_EQ(Interlock::LockStatus(static_cast<Interlock_e>(r.kind)), r.status) << r.kind;
        EXPECT_STREQ(Interlock::LockName(static_cast<Interlock_e>(r.kind)), r.name) << r.kind;
    }
    // R2 is bit 1 and R5 is bit 4, so 0x02 + 0x10 = 0x12. Numbers outside 1-8 and a lower-case r
    // add nothing.
    EXPECT_EQ(RelayListMask("R2,R5"), 0x12);
    EXPECT_EQ(RelayListMask("R9 R0 r1"), 0);
}

class InterlockTest : public ControlTest {
protected:
    // The common starting point is eight relays with demand and nine closed inputs, so an
    // interlock with state "O" starts unlocked and the coils read 0xFF.
    void SetUp() override {
        ControlTest::SetUp();
        for (int r = 1; r <= 8; ++r) Set("Relays", ("R" + std::to_string(r) + "Type").c_str(), "C");
        for (int i = 0; i < 9; ++i) SetInput(i, true);
        for (bool& d : ProbeCtl::demand) d = true;
    }
    ProbeLetter probe_;
};

TEST_F(InterlockTest, AnOpenContactLocksItsRelaysWithinAScanAndReleasesThem) {
    Set("Interlocks", "I1Src", "3");
    Set("Interlocks", "I1St", "O");
    Set("Interlocks", "I1Ops", "R2,R5");
    StartControls();
    Scan(1);
    ASSERT_EQ(sim().Relays(), 0xFF);
    // Remembers where the new event records will begin, so the order of those written by the lock
    // can be checked.
    size_t records = EventStates().size();
    SetInput(2, false);
    Scan(1);
    // 0xFF without bits 1 and 4 (0x12) leaves 0xED.
    EXPECT_EQ(sim().Relays(), 0xED);
    EXPECT_EQ(Rec(1).status, 23);  // "DI C Lockout"
    EXPECT_EQ(Rec(4).status, 23);
    EXPECT_EQ(SV.alarms.byte[kAlarmInterlock1 + 2], 1);
    EXPECT_EQ(DD.interlockActive[2], 1);
    EXPECT_EQ(SV.digitalInput[2], 0);
    std::vector<uint32_t> states = EventStates();
    ASSERT_GT(states.size(), records);
    // The two relays' off records, then the interlock's own.
    EXPECT_EQ(states[records], 0xFDu | (1u << 10));
    // The low byte is the relay state; input 3 sets bit 8 + 2 = 10 and keeps it set while its
    // interlock is active.
    EXPECT_EQ(states.back(), 0xEDu | (1u << 10));
    Scan(3);
    EXPECT_EQ(sim().Relays(), 0xED);

    SetInput(2, true);
    Scan(1);
    EXPECT_EQ(sim().Relays(), 0xFF);
    EXPECT_EQ(Rec(1).status, OS_Blank);
    EXPECT_EQ(SV.alarms.byte[kAlarmInterlock1 + 2], 0);
    EXPECT_EQ(DD.interlockActive[2], 0);
    EXPECT_EQ(SV.digitalInput[2], 1);
    EXPECT_EQ(EventStates().back(), 0xFFu);
}

// The input stays open throughout, so only the changed settings can release a relay: dropping R2
// leaves just bit 4 off, 0xEF.
TEST_F(InterlockTest, NarrowingTheRelayListReleasesTheOneLeftOut) {
    Set("Interlocks", "I1Src", "3");
    Set("Interlocks", "I1St", "O");
    Set("Interlocks", "I1Ops", "R2,R5");
    SetInput(2, false);
    StartControls();
    Scan(1);
    ASSERT_EQ(sim().Relays(), 0xED);
    Change("Interlocks", "I1Ops", "R5");
    Scan(1);
    EXPECT_EQ(sim().Relays(), 0xEF);
    Change("Interlocks", "I1Src", "0");  // no interlock on the input any more
    Scan(1);
    EXPECT_EQ(sim().Relays(), 0xFF);
    EXPECT_EQ(SV.alarms.byte[kAlarmInterlock1 + 2], 0);
}

TEST_F(InterlockTest, AClosedStateLocksWhileClosedAndAFailedReadChangesNothing) {
    Set("Interlocks", "I4Src", "9");
    Set("Interlocks", "I4St", "C");
    Set("Interlocks", "I4Ops", "R8");
    SetInput(8, false);
    StartControls();
    Scan(1);
    EXPECT_TRUE(Coil(7));
    plat::sim::clock_set_rate(1000.0);  // the failed commands wait out the link
    plat::sim::BoardFault f;
    f.kind = plat::sim::FaultKind::Mute;
    f.code = kCiReadDigitalInput;
    // A single fault, so the read in the scan after next succeeds and the lock then arrives.
    f.count = 1;
    sim().AddFault(f);
    SetInput(8, true);
    Scan(1);
    EXPECT_TRUE(Coil(7));  // not read: nothing changes
    plat::sim::clock_set_rate(0.0);
    Scan(1);
    EXPECT_FALSE(Coil(7));
    EXPECT_EQ(Rec(7).status, 29);  // "DI 6 Lockout"
}

TEST_F(InterlockTest, ARelayOnInAutoLocksItsListButNotFromHand) {
    Set("Relays", "R1IlMap", "R3");
    ProbeCtl::demand[0] = false;
    StartControls();
    Scan(1);
    EXPECT_TRUE(Coil(2));
    ProbeCtl::demand[0] = true;
    // Two scans are needed because the lock follows from relay 1 already being on.
    Scan(2);  // relay 1 goes on, then its interlock acts
    EXPECT_TRUE(Coil(0));
    EXPECT_FALSE(Coil(2));
    EXPECT_EQ(Rec(2).status, OS_Relay1Lockout);
    EXPECT_EQ(OutputInterlock::locking[0], 1);
    ProbeCtl::demand[0] = false;
    Scan(2);
    EXPECT_TRUE(Coil(2));
    // Demand is still off here, so it is Hand alone that energises relay 1, and a relay on by hand
    // must not lock its list.
    output_mgr.SetMode(0, HOA_Hand);
    Scan(2);
    EXPECT_TRUE(Coil(0));
    EXPECT_TRUE(Coil(2));
    EXPECT_EQ(OutputInterlock::locking[0], 0);
}

TEST_F(InterlockTest, TheLowestKindShowsWhenBothLocksComeInOneScan) {
    Set("Relays", "R1IlMap", "R3");
    Set("Interlocks", "I1Src", "1");
    Set("Interlocks", "I1St", "O");
    Set("Interlocks", "I1Ops", "R3");
    ProbeCtl::demand[0] = false;
    StartControls();
    Scan(1);
    ProbeCtl::demand[0] = true;
    // This scan only switches relay 1 on; its lock on R3 comes in the next one, together with that
    // of the input.
    Scan(1);
    SetInput(0, false);
    Scan(1);
    // Kinds 5 and 15 are both held and the lower one is shown. When the input closes, kind 15
    // remains, so the relay stays locked and only its status changes.
    EXPECT_EQ(Rec(2).status, OS_DIALockout);
    SetInput(0, true);
    Scan(1);
    EXPECT_EQ(Rec(2).status, OS_Relay1Lockout);
}

TEST_F(InterlockTest, CalibrationLocksTheRelaysFedByTheSensor) {
    Set("Relays", "R1AssnInput", "S2");
    Set("Relays", "R4AssnInput2", "S2");
    Set("Relays", "R5AssnInput", "H2");  // not a sensor source for the lock
    StartControls();
    Scan(1);
    Interlocks.SetCalInterlock(1);
    Scan(1);
    EXPECT_FALSE(Coil(0));
    EXPECT_FALSE(Coil(3));
    EXPECT_TRUE(Coil(4));
    EXPECT_EQ(Rec(0).status, 11);  // "Calibrate Sen 2"
    Interlocks.ClearCalInterlock(1);
    Scan(1);
    EXPECT_EQ(sim().Relays(), 0xFF);
    Change("Relays", "R1AssnInput", "S1");
    Scan(1);
    // Relay 4 still names S2 through its second input, so bit 3 stays in that mask, while relay 1
    // has moved to the mask of S1.
    EXPECT_EQ(Interlocks.sensorRelayMask[1], 0x08);
    EXPECT_EQ(Interlocks.sensorRelayMask[0], 0x01);
    Interlocks.SetCalInterlock(4);  // no such channel
    Interlocks.SetCalInterlock(-1);
    Scan(1);
    EXPECT_EQ(sim().Relays(), 0xFF);
}

TEST_F(InterlockTest, ARelayNamedInItsOwnListIsNotLockedByItself) {
    Set("Relays", "R1IlMap", "R1,R3");
    Console();
    StartControls();
    Scan(4);
    // Writing the same type again makes the relay settings be read once more; the message must
    // still appear only once in the output.
    Change("Relays", "R1Type", "C");  // a re-read of the same list
    Scan(4);
    EXPECT_TRUE(Coil(0));
    EXPECT_FALSE(Coil(2));
    // Relay 2 has no part in the interlock, so an equal status shows that relay 1 carries no lock.
    EXPECT_EQ(Rec(0).status, Rec(1).status);
    EXPECT_EQ(Interlocks.outputs[0].lockMask, 0x04);
    std::string out = Console();
    const std::string line = "E: Interlock: R1 cannot lock itself, ignored";
    size_t first = out.find(line);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find(line, first + 1), std::string::npos) << out;
}

TEST_F(InterlockTest, CalibrationEndReleasesARelayMovedOffTheSensor) {
    Set("Relays", "R1AssnInput", "S2");
    StartControls();
    Scan(1);
    Interlocks.SetCalInterlock(1);
    Scan(1);
    EXPECT_FALSE(Coil(0));
    // The relay leaves the mask of S2 while the calibration lock is held. Releasing only the
    // relays in the current mask would leave this one locked for good.
    Change("Relays", "R1AssnInput", "S1");
    Scan(1);
    Interlocks.ClearCalInterlock(1);
    Scan(1);
    EXPECT_TRUE(Coil(0));
    EXPECT_EQ(sim().Relays(), 0xFF);
}

TEST_F(InterlockTest, ASuspendedLockNeitherLocksNorUnlocksItsTarget) {
    Set("Relays", "R1IlMap", "R3,R4");
    StartControls();
    Scan(2);
    ASSERT_FALSE(Coil(2));
    OutputInterlock& own = Interlocks.outputs[0];
    // The first caller owns the suspension: until it gives it back, another relay's interlock can
    // neither take nor end it.
    EXPECT_TRUE(own.MaskLock(2, true));
    EXPECT_FALSE(Interlocks.outputs[1].MaskLock(2, true));  // taken by relay 1
    ProbeCtl::demand[0] = false;
    Scan(2);
    EXPECT_FALSE(Coil(2));  // the lock it held stays
    // Relay 4 is not suspended, so it is released as usual when relay 1 goes off; relay 3 has to
    // wait for the scan after the suspension ends.
    EXPECT_TRUE(Coil(3));
    EXPECT_FALSE(Interlocks.outputs[1].MaskLock(2, false));
    EXPECT_TRUE(own.MaskLock(2, false));
    Scan(1);
    EXPECT_TRUE(Coil(2));
    EXPECT_FALSE(own.MaskLock(9, true));
}

}  // namespace
