/*
 * Drives the output manager from relay settings through to the simulated coils, the console log
 * and the FRAM, and checks what it builds, routes, saves and swaps. The tests share the global
 * output_mgr and the static arrays of ProbeCtl, through which a test sets a relay's demand or its
 * consent to removal and reads back what reached the control. Settings go in before StartControls
 * or Initialize; later changes show after a Scan. Setting names count relays from 1 while calls
 * and arrays count from 0, so "R3Type" belongs to index 2.
 */
#include "control/output_mgr.h"

#include <gtest/gtest.h>

#include "control/ctl_none.h"
#include "tests/control/control_fixture.h"
#include "tests/control/probe_control.h"

namespace {

class OutputMgrTest : public ControlTest {
protected:
    // The cast is unchecked, so ask only for a relay whose letter builds a ProbeCtl, such as the C
    // relays here, and not for relay 1 with its A control.
    ProbeCtl* Probe(int relay) { return static_cast<ProbeCtl*>(output_mgr.Control(relay)); }
    // Message kind 10 is answered with the control's letter as a character code.
    int Letter(int relay) { return output_mgr.Message(relay, kMsgFromOutside, 10, 0); }
    ProbeLetter probe_;
};

TEST_F(OutputMgrTest, TheLetterPicksTheClassAndUnknownTextsKeepTheRelayOff) {
    // One row for each relay, so the table must have at least NumRelays rows. Only the first
    // character counts ("AB" gives A), case matters ("a" is unknown) and an empty text gives N. An
    // unknown letter is still reported as typed, though its trace says Unknown Algo.
    struct Row {
        const char* type;
        char letter;
        const char* trace;
    } rows[] = {
        {"A", 'A', "(A) SetPoint"},   {"", 'N', "(N) --none--"},       {"+", '+', "(+) Pre-Bleed"},
        {"a", 'a', "(?) Unknown Algo"}, {"Z", 'Z', "(?) Unknown Algo"}, {"AB", 'A', "(A) SetPoint"},
        {"W", 'W', "(W) Alarm"},      {"M ", 'M', "(M) Feed % time"},
    };
    for (int r = 0; r < NumRelays; ++r) Set("Relays", ("R" + std::to_string(r + 1) + "Type").c_str(), rows[r].type);
    SetSensor(0, 5000);  // A on relay 1 has demand: above its setpoint of 1500
    // Console() hands over the text so far and empties it; this call drops earlier output so that
    // the search below sees start-up alone.
    Console();
    StartControls();
    std::string out = Console();
    for (int r = 0; r < NumRelays; ++r) {
        EXPECT_EQ(Letter(r), rows[r].letter) << rows[r].type;
        std::string line = "mgr: Creating control object (hold=1) for R" + std::to_string(r + 1) + " " + rows[r].trace;
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    }
    EXPECT_NE(out.find("Unknown algo: a\n"), std::string::npos);
    EXPECT_NE(out.find("Unknown algo: Z\n"), std::string::npos);
    EXPECT_EQ(out.find("Unknown algo: +"), std::string::npos);
    ScanFor(5);
    EXPECT_EQ(sim().Relays(), 0x01);  // only relay 1 has demand
    // Re-reads keep the letters, so nothing is rebuilt.
    gFlags.SetAllChanged();
    Console();
    Scan(1);
    EXPECT_EQ(Console().find("Creating control object"), std::string::npos);
}

TEST_F(OutputMgrTest, AChangedLetterCarriesTheModeAndTheLocks) {
    Set("Relays", "R3Type", "A");
    Quiet([] {
        output_mgr.Initialize();
        Interlocks.Init();
    });
    // Relay 3 now has two locks, this one and Hold, since the loop below releases Hold on the
    // other relays only.
    output_mgr.Lock(2, IL_DI_A + 1);
    for (int r = 0; r < NumRelays; ++r)
        if (r != 2) output_mgr.Unlock(r, IL_Hold);
    ctl_hold.store(0);
    // Hand turns the coil on in spite of both locks, so the later drop to Auto is visible at the
    // coil.
    output_mgr.SetMode(2, HOA_Hand);
    Scan(1);
    EXPECT_TRUE(Coil(2));
    Console();
    Change("Relays", "R3Type", "C");
    Scan(1);
    std::string out = Console();
    // 0x41 is bits 0 and 6, the same two locks that the next lines of the log name one by one.
    EXPECT_NE(out.find("mgr: transfering locks 00000041\n"), std::string::npos) << out;
    EXPECT_NE(out.find("mgr: transfering lock 0\nmgr: transfering lock 6\n"), std::string::npos) << out;
    CtlOutput* c = output_mgr.Control(2);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Letter(), 'C');
    EXPECT_EQ(c->CurrentMode(), HOA_Auto);  // Hand becomes Auto
    EXPECT_EQ(c->LockMask(), 0x41);
    EXPECT_FALSE(Coil(2));
    // With Hold gone the other lock remains, and the status now names it.
    output_mgr.Unlock(2, IL_Hold);
    EXPECT_EQ(Rec(2).status, 22);  // "DI B Lockout"
}

TEST_F(OutputMgrTest, MessagesAreRoutedAndOnlyAllowedSendersHeard) {
    Set("Relays", "R2Type", "C");
    StartControls();
    // Sent to all relays, the question gives 8, not a letter or a sum of letters.
    EXPECT_EQ(output_mgr.Message(kMsgToAll, kMsgFromOutside, 10, 0), 8);
    EXPECT_EQ(output_mgr.Message(3, 18, 10, 0), 0);  // unknown source
    EXPECT_EQ(output_mgr.Message(9, 1, 2, 0), 0);    // unknown target
    // Sources 8 to 15 are the slots of parked controls (relay index 7 parks in 15), and a parked
    // control is not heard.
    for (int source = 8; source < 16; ++source) EXPECT_EQ(output_mgr.Message(1, source, 10, 0), 0) << source;
    EXPECT_EQ(output_mgr.Message(1, -1, 10, 0), 'C');
    EXPECT_EQ(output_mgr.Message(1, 4, 10, 0), 'C');
    // Kind 15 gives 0 for the unlocked relay and 1 once the lock below is set.
    EXPECT_EQ(output_mgr.Message(1, kMsgFromOutside, 15, 0), 0);
    output_mgr.Lock(1, IL_Bio);
    EXPECT_EQ(output_mgr.Message(1, kMsgFromOutside, 15, 0), 1);

    // The removal question comes only from the manager, the hand-shakes
    // of the controls only from controls.
    ProbeCtl::removable[1] = true;
    EXPECT_EQ(output_mgr.Message(1, kMsgFromManager, 12, 0), 12);
    EXPECT_EQ(output_mgr.Message(1, kMsgFromOutside, 12, 0), 0);
    EXPECT_EQ(output_mgr.Message(1, 3, 12, 0), 0);
    for (int kind : {2, 3, 4, 7, 8, 9, 11, 13, 14}) {
        EXPECT_EQ(output_mgr.Message(1, kMsgFromOutside, kind, 0), 0) << kind;
        EXPECT_EQ(output_mgr.Message(kMsgToAll, kMsgFromOutside, kind, 0), 0) << kind;
    }
    // Kind 13 is refused from outside even when addressed to the manager, but accepted from
    // control 5; kind 1 is open to outside senders.
    EXPECT_EQ(output_mgr.Message(kMsgToManager, kMsgFromOutside, 13, 0), 0);
    EXPECT_EQ(output_mgr.Message(kMsgToManager, 5, 13, 0), 1);
    EXPECT_EQ(output_mgr.Message(kMsgToManager, kMsgFromOutside, 1, 0), 1);
}

TEST_F(OutputMgrTest, CalibrationReachesOnlyControlsFedByTheSensor) {
    Set("Relays", "R2Type", "C");
    Set("Relays", "R2AssnInput", "S1");
    Set("Relays", "R3Type", "C");
    // Relays 2 and 3 both read channel 0, yet only relay 2 is calibrated: the kind of input must
    // match as well as the channel number.
    Set("Relays", "R3AssnInput", "G1");  // channel 0 too, but a 4-20 mA input
    Set("Relays", "R4Type", "C");
    Set("Relays", "R4AssnInput", "S2");
    StartControls();
    EXPECT_EQ(output_mgr.Calibrate(0, true), 7);
    EXPECT_EQ(ProbeCtl::calibrations[1], 1);
    EXPECT_EQ(ProbeCtl::calibrations[2], 0);
    EXPECT_EQ(ProbeCtl::calibrations[3], 0);
    EXPECT_EQ(output_mgr.Calibrate(1, false), 3);
    EXPECT_EQ(output_mgr.Calibrate(2, false), 0);
    EXPECT_EQ(output_mgr.Calibrate(5, false), 0);
    EXPECT_EQ(output_mgr.Calibrate(-1, false), 0);
}

TEST_F(OutputMgrTest, AllOffDropsEveryCoilButTheInvertedOnes) {
    Set("Relays", "R2Type", "C");
    Set("Relays", "R3Type", "C");
    ProbeCtl::invert[2] = true;
    ProbeCtl::demand[1] = true;
    StartControls();
    Scan(1);
    // 0x06 is relay 2 on by demand (0x02) plus inverted relay 3, whose coil is energised while it
    // has no demand (0x04).
    EXPECT_EQ(sim().Relays(), 0x06);
    ProbeCtl::demand[1] = false;
    ProbeCtl::demand[2] = true;
    Scan(1);
    EXPECT_EQ(sim().Relays(), 0x00);
    ProbeCtl::demand[1] = true;
    Scan(1);
    EXPECT_EQ(sim().Relays(), 0x02);
    output_mgr.AllOff();
    // Off for inverted relay 3 means an energised coil, so AllOff leaves 0x04 and not 0x00.
    EXPECT_EQ(sim().Relays(), 0x04);
    EXPECT_TRUE(Probe(1)->IsOn());  // the controls keep their own state
}

// Saved state comes back after a short power loss only.
class RestoreTest : public OutputMgrTest {
protected:
    void SetUp() override {
        OutputMgrTest::SetUp();
        Set("Relays", "R2Type", "C");
        Set("Relays", "R5Type", "C");
        ProbeCtl::saveBytes = 4;
        ProbeCtl::demand[1] = ProbeCtl::demand[4] = true;
        StartControls();
        Scan(3);
        // Relay 5 goes off before the power loss, so its record holds "off" while that of relay 2
        // holds "on".
        ProbeCtl::demand[4] = false;
        Scan(1);
    }
    // The board loses power with the program; it comes back `down` seconds later.
    void PowerCycle(long down) {
        output_mgr.DeleteControls();
        sim().Restart();
        plat::sim::clock_jump(down);
        ResetGlobals();
        // The time down is bootTime minus lastUpTime, which comes to exactly `down`. Both must be
        // set before Initialize, which decides whether to restore.
        HW.lastUpTime = HW.bootTime;
        HW.bootTime = HW.bootTime + down;
        // Clearing the probes before Initialize means that restored[] shows only what this start
        // read; saveBytes has to be set again afterwards.
        ProbeCtl::Clear();
        ProbeCtl::saveBytes = 4;
        Quiet([] { output_mgr.Initialize(); });
    }
};

TEST_F(RestoreTest, WithinSixHundredSecondsEachControlRestoresItsRecord) {
    PowerCycle(600);
    // The restored byte is 0x40 plus the relay index, which shows that each control got its own
    // record and not a neighbour's.
    EXPECT_EQ(ProbeCtl::restored[1], 0x41);
    EXPECT_EQ(ProbeCtl::restored[4], 0x44);
    EXPECT_EQ(ProbeCtl::restored[0], 0);  // relay 1 is an A control: nothing saved
    // What was on goes on again once start-up releases Hold.
    EXPECT_FALSE(Probe(1)->IsOn());
    for (int r = 0; r < NumRelays; ++r) output_mgr.Unlock(r, IL_Hold);
    EXPECT_TRUE(Probe(1)->IsOn());
    EXPECT_FALSE(Probe(4)->IsOn());
}

TEST_F(RestoreTest, AfterSixHundredAndOneSecondsNothingIsRestored) {
    PowerCycle(601);
    EXPECT_EQ(ProbeCtl::restored[1], 0);
    for (int r = 0; r < NumRelays; ++r) output_mgr.Unlock(r, IL_Hold);
    EXPECT_FALSE(Probe(1)->IsOn());
}

TEST_F(RestoreTest, AClockSetBackStillRestores) {
    // The difference is -3600, which is below the limit of 600 and so counts as a short loss.
    PowerCycle(-3600);
    EXPECT_EQ(ProbeCtl::restored[1], 0x41);
}

TEST_F(RestoreTest, AnUnreadableAlternateMaskBlocksEveryRestoreAndIsRewritten) {
    output_mgr.DeleteControls();
    sim().PokeFram(kFramAltMask, {0x00});
    // A mask of 0x00 needs 0xFF as its copy. The time down is zero here, so the mask alone stops
    // the restore.
    sim().PokeFram(kFramAltMaskCopy, {0x00});  // not the complement
    sim().Restart();
    ResetGlobals();
    HW.lastUpTime = HW.bootTime;
    ProbeCtl::Clear();
    Quiet([] { output_mgr.Initialize(); });
    EXPECT_EQ(ProbeCtl::restored[1], 0);
    EXPECT_EQ(FramAt(kFramAltMask, 1)[0], 0x00);
    EXPECT_EQ(FramAt(kFramAltMaskCopy, 1)[0], 0xFF);
}

// A temporary control in front of a relay's own control.
class TemporaryControlTest : public OutputMgrTest {
protected:
    void SetUp() override {
        OutputMgrTest::SetUp();
        Set("Relays", "R8Type", "C");
        Set("Interlocks", "I1Src", "2");
        Set("Interlocks", "I1Ops", "R8");
        Set("Interlocks", "I1St", "C");
        Set("Relays", "R1Type", "N");
        // Lets relay 1 lock relay 8, which the suspended-lock test relies on.
        Set("Relays", "R1IlMap", "R8");
        ProbeCtl::saveBytes = 16;
        ProbeCtl::demand[7] = true;
        StartControls();
        Scan(2);
    }
    CtlOutput* temporary_ = nullptr;
    void Add() {
        // Built for index 7, so it shares demand[7] and removable[7] with the control it replaces.
        // The fixture does not delete it once AddObject has accepted it.
        temporary_ = new ProbeCtl(7, '+');
        int added = 0;
        Quiet([&] { added = output_mgr.AddObject(7, temporary_); });
        ASSERT_EQ(added, 1);
    }
};

TEST_F(TemporaryControlTest, TheParkedControlsLocksAndRecordTravelWithIt) {
    SetInput(1, true);  // input 2 closed: the interlock locks relay 8
    Scan(1);
    ASSERT_EQ(Rec(7).status, 22);
    CtlOutput* own = output_mgr.Control(7);
    Console();
    Add();
    EXPECT_NE(Console().find("mgr: replacing control object [7] with (+) Pre-Bleed\n"), std::string::npos);
    // The own control moves to slot 15, its index plus 8, and gains the Save lock while it is
    // parked.
    EXPECT_EQ(output_mgr.Control(15), own);
    EXPECT_EQ(own->LockMask() & (1 << IL_Save), 1 << IL_Save);
    // The no-flow lock holds the temporary control too.
    EXPECT_EQ(temporary_->LockMask(), 1 << (IL_DI_A + 1));
    // Bit 7 marks relay 8 as parked; the FRAM keeps the mask with its complement, 0x80 and 0x7F.
    EXPECT_EQ(output_mgr.AltMask(), 0x80);
    EXPECT_EQ(FramAt(kFramAltMask, 1)[0], 0x80);
    EXPECT_EQ(FramAt(kFramAltMaskCopy, 1)[0], 0x7F);
    EXPECT_EQ(FramAt(FRAM_Addr[15], 16), FramAt(FRAM_Addr[7], 16));
    EXPECT_EQ(FramAt(FRAM_Addr2[15], 16), FramAt(FRAM_Addr2[7], 16));
    // A parked relay's record is found at index 15; relay 7, with nothing parked, keeps index 6.
    EXPECT_EQ(output_mgr.OutputStateInAltLoc(7), 15);
    EXPECT_EQ(output_mgr.OutputStateInAltLoc(6), 6);
    ProbeCtl::demand[7] = true;
    Scan(2);
    EXPECT_FALSE(Coil(7));
    // A second temporary control would lose the parked one.
    ProbeCtl second(7, '+');
    // This one can live on the stack because AddObject must refuse it; starting from 1 proves that
    // the 0 was returned.
    int added = 1;
    Quiet([&] { added = output_mgr.AddObject(7, &second); });
    EXPECT_EQ(added, 0);
    // Back in front, the own control still shows the lock it holds.
    ProbeCtl::removable[7] = true;
    // Only files the request; the swap happens in the next Scan.
    output_mgr.DelayedRemoveObject(7);
    Scan(1);
    EXPECT_EQ(output_mgr.Control(7), own);
    EXPECT_EQ(Rec(7).status, 22);
    EXPECT_EQ(own->LockMask(), 1 << (IL_DI_A + 1));
}

TEST_F(TemporaryControlTest, ASuspendedRelayLockIsNotCarried) {
    output_mgr.SetMode(0, HOA_Hand);
    Scan(1);
    output_mgr.SetMode(0, HOA_Auto);
    output_mgr.Lock(7, IL_R1);  // relay 1 locks relay 8 ...
    // The rest means nothing unless the suspension took hold, hence the ASSERT.
    ASSERT_TRUE(Interlocks.outputs[0].MaskLock(7, true));  // ... but the lock is suspended
    Add();
    EXPECT_EQ(temporary_->LockMask() & (1 << IL_R1), 0);
}

TEST_F(TemporaryControlTest, RemovedWhenItAgreesAndTheOwnControlComesBackWithItsLetter) {
    Add();
    // The new letter waits until the own control is back in front, where the relay then reports N.
    Change("Relays", "R8Type", "N");  // no effect while parked
    Scan(1);
    EXPECT_EQ(output_mgr.Control(7), temporary_);
    output_mgr.DelayedRemoveObject(7);
    Scan(1);
    EXPECT_EQ(output_mgr.Control(7), temporary_);  // it has not agreed
    ProbeCtl::removable[7] = true;
    output_mgr.DelayedRemoveObject(7);
    Console();
    Scan(1);
    EXPECT_NE(Console().find("mgr: restoring control object [7] with (+) (+) Pre-Bleed\n"), std::string::npos);
    EXPECT_EQ(output_mgr.Control(15), nullptr);
    ASSERT_NE(output_mgr.Control(7), nullptr);
    EXPECT_EQ(output_mgr.Control(7)->Letter(), 'N');
    EXPECT_EQ(output_mgr.Control(7)->LockMask() & (1 << IL_Save), 0);
    EXPECT_EQ(output_mgr.AltMask(), 0);
    EXPECT_EQ(FramAt(kFramAltMask, 1)[0], 0x00);
}

TEST_F(TemporaryControlTest, AnUnreadableRecordLeavesNoOlderRecordToRestore) {
    // An old record with a good complement in the alternate slot.
    std::vector<uint8_t> old = {'C', 2, 0x47, 1}, oldCopy;
    for (uint8_t b : old) oldCopy.push_back(static_cast<uint8_t>(~b));
    sim().PokeFram(FRAM_Addr[15], old);
    sim().PokeFram(FRAM_Addr2[15], oldCopy);
    // The first byte is 'C' (0x43), whose complement is 0xBC, so 0x12 makes the record fail its
    // check and there is nothing to copy to slot 15.
    sim().PokeFram(FRAM_Addr2[7], {0x12});  // the relay's own record no longer reads back
    Add();
    std::vector<uint8_t> alt = FramAt(FRAM_Addr[15], 16);
    EXPECT_EQ(alt[0], 0);  // letter 0: no control takes it
    std::vector<uint8_t> copy = FramAt(FRAM_Addr2[15], 16);
    EXPECT_EQ(copy[0], 0xFF);
}

}  // namespace
