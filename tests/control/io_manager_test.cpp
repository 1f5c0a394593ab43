#include "control/io_manager.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "alarms/datalog.h"
#include "control/live_snapshot.h"
#include "core/system_alarms.h"
#include "core/thread.h"
#include "platform/sim/sim_env.h"
#include "tests/control/control_fixture.h"
#include "tests/control/probe_control.h"

namespace {

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Relay 1 runs A on sensor 1 with demand, relay 3 is an alarm relay with an
// open alarm contact: energised while there is no alarm.
class ScanTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        Set("Relays", "R3Type", "W");
        Set("Alarm", "AlarmActiveState", "Open");
        Set("Critical Alarm", "CriticalAlarmActionAlarmRelay", "yes");
        Set("Critical Alarm", "S1SnEr", "yes");
        SetSensor(0, 5000);
    }
    // The first relay-log entry at or after `from` (ms) whose mask is `mask`.
    static int64_t WhenMask(uint8_t mask, uint64_t from) {
        for (const auto& c : sim().RelayLog())
            if (c.ms >= from && c.mask == mask) return static_cast<int64_t>(c.ms - from);
        return -1;
    }
};

// The real scan thread on a clock 20 times as fast as real time.
class ThreadScanTest : public ScanTest {
protected:
    void SetUp() override {
        ScanTest::SetUp();
        plat::sim::clock_set_rate(20.0);
    }
    // Scan passes begun between `from` and `to` (ms, both included): every
    // pass toggles the heartbeat first. Counting passes, not milliseconds,
    // keeps a busy machine from failing the test.
    static int PassesBetween(uint64_t from, uint64_t to) {
        int n = 0, last = -1;
        for (const auto& w : sim().GpioWrites()) {
            if (w.reg != 'C') continue;
            int bit = (w.value >> 3) & 1;
            if (last >= 0 && bit != last && w.ms >= from && w.ms <= to) ++n;
            last = bit;
        }
        return n;
    }
    // Passes from `from` until the relays first show `mask`; -1 if they never did.
    static int PassesUntilMask(uint8_t mask, uint64_t from) {
        int64_t took = WhenMask(mask, from);
        return took < 0 ? -1 : PassesBetween(from, from + static_cast<uint64_t>(took));
    }
};

TEST_F(ThreadScanTest, EveryPassTogglesTheHeartbeatFeedsTheWatchdogAndMarksTheConsole) {
    // One capture from the scan's start to its end, so every mark is seen.
    uint32_t beats0 = sim().HeartbeatToggles(), dogs0 = sim().Watchdogs();
    bool started = false;
    uint64_t t0 = plat::monotonic_ms(), t1 = 0;
    Quiet([&] {
        started = StartControlSide(true);
        WaitFor(600.0, [&] { return sim().HeartbeatToggles() - beats0 >= 30; });
        StopScanThread();
        t1 = plat::monotonic_ms();
    });
    ASSERT_TRUE(started);
    std::string out = Console();
    uint32_t beats = sim().HeartbeatToggles() - beats0, dogs = sim().Watchdogs() - dogs0;
    size_t marks = Count(out, "\\\r");
    EXPECT_GE(beats, 30u);
    EXPECT_LE(beats, (t1 - t0) / 100 + 1);  // at most one pass per 100 ms
    EXPECT_LE(std::max(beats, dogs) - std::min(beats, dogs), 1u);
    EXPECT_LE(std::max<size_t>(marks, beats) - std::min<size_t>(marks, beats), 1u);
    size_t slashes = Count(out, "/\r");
    EXPECT_LE(std::max(slashes, marks) - std::min(slashes, marks), 1u);
    // Pin C3 is made an output every pass.
    bool direction = false;
    for (const auto& w : sim().GpioWrites())
        if (w.reg == 'c') direction = (w.value & 0x08) == 0;
    EXPECT_TRUE(direction);
}

TEST_F(ThreadScanTest, NoRelayGoesOnBeforeStartUpReleasesTheHold) {
    Quiet([] {
        InputManager.Init();
        AlarmManager.InitScan();
        output_mgr.Initialize();
        Interlocks.Init();
        ASSERT_EQ(IOManager.Init(), 0);
    });
    uint32_t beats = sim().HeartbeatToggles();
    ASSERT_TRUE(WaitFor(600.0, [&] { return sim().HeartbeatToggles() > beats + 5; }));
    for (const auto& c : sim().RelayLog()) EXPECT_EQ(c.mask, 0) << c.ms;
    EXPECT_EQ(Rec(0).status, OS_Blank);
    Quiet([] {
        Interlocks.Update();
        for (int r = 0; r < NumRelays; ++r) output_mgr.Unlock(r, IL_Hold);
        ctl_hold.store(0);
    });
    EXPECT_TRUE(WaitFor(60.0, [] { return sim().Relays() == 0x05; }));
}

TEST_F(ThreadScanTest, AnInterlockInputTakesTwoRelaysOffWithinTwoScansAndBack) {
    Set("Relays", "R2Type", "A");
    Set("Relays", "R2AssnInput", "S1");
    Set("OnOffSetpoints", "A2SetPoint", "1000");
    Set("OnOffSetpoints", "A2CtlDir", "L");
    Set("Interlocks", "I2Src", "4");
    Set("Interlocks", "I2St", "O");
    Set("Interlocks", "I2Ops", "R1 R2");
    Set("Critical Alarm", "CriticalAlarmActionAlarmRelay", "no");  // the interlock's alarm byte stays out of it
    SetInput(3, true);
    StartControls(true);
    ASSERT_TRUE(WaitFor(60.0, [] { return sim().Relays() == 0x07; }));
    RunFor(2.0);
    uint64_t t0 = plat::monotonic_ms();
    SetInput(3, false);
    ASSERT_TRUE(WaitFor(60.0, [] { return sim().Relays() == 0x04; }));
    int passes = PassesUntilMask(0x04, t0);
    EXPECT_GE(passes, 0);
    EXPECT_LE(passes, 2);
    EXPECT_EQ(Rec(0).status, 24);  // "DI 1 Lockout"
    EXPECT_EQ(Rec(1).status, 24);
    std::string dump = ControlStatusText();
    EXPECT_NE(dump.find(" 169=1"), std::string::npos) << dump;

    t0 = plat::monotonic_ms();
    SetInput(3, true);
    ASSERT_TRUE(WaitFor(60.0, [] { return sim().Relays() == 0x07; }));
    passes = PassesUntilMask(0x07, t0);
    EXPECT_GE(passes, 0);
    EXPECT_LE(passes, 2);
    StopScanThread();
    // The records show the relays' logical state (the alarm relay is off, its
    // coil inverted) and the interlock bit (8 + 4): the interlock is marked
    // before it locks, so the two off records carry it, then its own record.
    std::vector<uint32_t> states = EventStates();
    const uint32_t locked = 1u << 11;
    auto at = std::find(states.begin(), states.end(), 0x02u | locked);
    ASSERT_NE(at, states.end());
    ASSERT_LT(at + 2, states.end());
    EXPECT_EQ(at[1], locked);
    EXPECT_EQ(at[2], locked);
    EXPECT_NE(std::find(at, states.end(), 0x01u), states.end());
    EXPECT_EQ(states.back(), 0x03u);  // the stop sequence writes no record
}

TEST_F(ThreadScanTest, TheStopFlagSwitchesEverythingOffButTheInvertedRelayAndEndsTheScan) {
    StartControls(true);
    ASSERT_TRUE(WaitFor(60.0, [] { return sim().Relays() == 0x05; }));
    RunFor(2.0);
    uint64_t t0 = plat::monotonic_ms();
    gFlags.stop.store(1);
    ASSERT_TRUE(WaitFor(60.0, [] { return sim().Relays() == 0x04; }));
    EXPECT_LE(PassesUntilMask(0x04, t0), 1);  // the pass under way, or the next
    RunFor(0.5);
    uint32_t beats = sim().HeartbeatToggles(), dogs = sim().Watchdogs();
    RunFor(20.0);
    EXPECT_EQ(sim().HeartbeatToggles(), beats);
    EXPECT_EQ(sim().Watchdogs(), dogs);
    EXPECT_EQ(sim().Relays(), 0x04);
    EXPECT_TRUE(CIOManager::Running());
}

TEST_F(ThreadScanTest, AnUpgradeSwitchesOffAndFeedsTheWatchdogEveryFiveSeconds) {
    StartControls(true);
    ASSERT_TRUE(WaitFor(60.0, [] { return sim().Relays() == 0x05; }));
    RunFor(2.0);
    uint64_t t0 = plat::monotonic_ms();
    gFlags.systemState.store(kStateUpgrading);
    ASSERT_TRUE(WaitFor(60.0, [] { return sim().Relays() == 0x04; }));
    EXPECT_LE(PassesUntilMask(0x04, t0), 1);
    // The relays went off after the last pass: no pass follows.
    uint32_t beats = sim().HeartbeatToggles(), dogs = sim().Watchdogs();
    uint64_t t1 = plat::monotonic_ms();
    ASSERT_TRUE(WaitFor(600.0, [&] { return sim().Watchdogs() - dogs >= 3; }));
    uint64_t spent = plat::monotonic_ms() - t1;
    EXPECT_EQ(sim().HeartbeatToggles(), beats);
    EXPECT_GE(spent, 9000u);                                    // three feeds span two waits
    EXPECT_LE(sim().Watchdogs() - dogs, spent / 5000 + 1);      // and never come faster
    // Once the upgrade is over the scan sleeps for good (a feed already
    // under way may still go out).
    dogs = sim().Watchdogs();
    gFlags.systemState.store(kStateNormal);
    RunFor(26.0);
    EXPECT_LE(sim().Watchdogs() - dogs, 1u);
    EXPECT_EQ(sim().HeartbeatToggles(), beats);
}

TEST_F(ThreadScanTest, AnEndedUpgradePausesTheScanUntilTheStateChanges) {
    StartControls(true);
    ASSERT_TRUE(WaitFor(60.0, [] { return sim().Relays() == 0x05; }));
    // The pass under way, or the next one if the scan sleeps, still runs.
    uint32_t beats = sim().HeartbeatToggles();
    gFlags.systemState.store(kStateUpgradeEnded);
    RunFor(20.0);
    EXPECT_LE(sim().HeartbeatToggles() - beats, 1u);
    EXPECT_EQ(sim().Relays(), 0x05);  // paused, not switched off
    beats = sim().HeartbeatToggles();
    gFlags.systemState.store(kStateNormal);
    EXPECT_TRUE(WaitFor(600.0, [&] { return sim().HeartbeatToggles() > beats + 3; }));
    // 13, then 12: one more pass, then the stop.
    gFlags.systemState.store(kStateUpgradeEnded);
    RunFor(4.0);
    beats = sim().HeartbeatToggles();
    gFlags.systemState.store(kStateUpgrading);
    EXPECT_TRUE(WaitFor(600.0, [] { return sim().Relays() == 0x04; }));
    RunFor(1.0);
    EXPECT_EQ(sim().HeartbeatToggles(), beats + 1);
    gFlags.systemState.store(kStateNormal);
}

TEST_F(ThreadScanTest, RequestsChangeModesAndAlarmsAndTheDumpShowsTheRecords) {
    Set("Relays", "R2Type", "C");
    ProbeLetter probe;
    StartControls(true);
    testsupport::write_file(dir_ + "/control.req",
                            "mode 2 hand\nalarm 13 1\nmessage 2 10\nmessage 2 7\nmode 9 auto\nalarm 300 1\nbogus\n"
                            "set [Communications] ControllerISPPassword=hunter2\nset [Brand New] Key=1\n");
    std::string dumpFile = dir_ + "/control.dump";
    ASSERT_TRUE(WaitFor(600.0, [&] { return testsupport::file_exists(dumpFile); }));
    std::string dump = file("control.dump");
    EXPECT_FALSE(testsupport::file_exists(dir_ + "/control.req"));
    EXPECT_NE(dump.find("request: mode 2 hand -> ok\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("request: message 2 10 -> ok 67\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("request: message 2 7 -> ok 0\n"), std::string::npos) << dump;  // not from outside
    EXPECT_NE(dump.find("request: mode 9 auto -> refused"), std::string::npos) << dump;
    EXPECT_NE(dump.find("request: alarm 300 1 -> refused"), std::string::npos) << dump;
    EXPECT_NE(dump.find("request: bogus -> refused"), std::string::npos) << dump;
    // Secrets are masked as on the console; a new key the store took is accepted.
    EXPECT_EQ(dump.find("hunter2"), std::string::npos) << dump;
    EXPECT_NE(dump.find("request: set [Communications] ControllerISPPassword=*** -> ok\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("request: set [Brand New] Key=1 -> ok\n"), std::string::npos) << dump;
    EXPECT_TRUE(gData.acf->getFieldValue(String("Brand New"), String("Key")) == "1");
    struct stat st;
    ASSERT_EQ(stat(dumpFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(dump.find("R2 status=5 \"Hand\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("alarms= 13=1"), std::string::npos) << dump;
    // The alarm drops the inverted alarm relay.
    EXPECT_TRUE(WaitFor(600.0, [] { return !Coil(2) && Coil(1); }));

    remove(dumpFile.c_str());
    kill(getpid(), SIGUSR1);
    ASSERT_TRUE(WaitFor(600.0, [&] { return testsupport::file_exists(dumpFile); }));
    EXPECT_NE(file("control.dump").find("R1 status=0"), std::string::npos);
}

TEST_F(ThreadScanTest, OtherThreadsChangeModesLocksAndControlsWhileTheScanRuns) {
    for (int r = 1; r <= 8; ++r) {
        Set("Relays", ("R" + std::to_string(r) + "Type").c_str(), r % 2 ? "A" : "C");
        Set("Relays", ("R" + std::to_string(r) + "AssnInput").c_str(), "S1");
    }
    ProbeLetter probe;
    StartControls(true);
    // A web thread and a calibration thread at once; every lock is taken as
    // often as it is given back, so none may be left behind.
    std::thread web([] {
        for (int i = 0; i < 300; ++i) {
            int r = i % NumRelays;
            output_mgr.SetMode(r, i % 3 == 0 ? HOA_Hand : HOA_Auto);
            output_mgr.Message(r, kMsgFromOutside, 10, 0);
            if (i % 7 == 0) output_mgr.Message(r, kMsgFromOutside, 1, 0);
            output_mgr.Lock(r, IL_Bio);
            output_mgr.Unlock(r, IL_Bio);
            usleep(100);
        }
    });
    std::thread calibration([] {
        for (int i = 0; i < 300; ++i) {
            Interlocks.SetCalInterlock(0);
            output_mgr.Calibrate(0, false);
            Interlocks.ClearCalInterlock(0);
            output_mgr.Calibrate(0, true);
            usleep(100);
        }
    });
    web.join();
    calibration.join();
    for (int r = 0; r < NumRelays; ++r) output_mgr.SetMode(r, HOA_Auto);
    RunFor(1.0);
    ControlsLock hold;
    for (int r = 0; r < NumRelays; ++r) {
        EXPECT_EQ(output_mgr.Control(r)->LockMask(), 0) << r;
        EXPECT_EQ(output_mgr.Control(r)->CurrentMode(), HOA_Auto) << r;
    }
}

TEST_F(ScanTest, TheConfigurationIsReReadEvery601Seconds) {
    StartControls();
    Console();
    ScanFor(600);
    EXPECT_EQ(Count(Console(), "ACF Settings Update.\n"), 0u);
    EXPECT_EQ(gFlags.change[kChgModbus].load(), 0);
    ScanFor(2);
    EXPECT_EQ(Count(Console(), "ACF Settings Update.\n"), 1u);
    EXPECT_EQ(gFlags.change[kChgModbus].load(), 0xFF);
    EXPECT_EQ(gFlags.change[kChgRelay1].load(), 0);  // the output manager has re-read
    EXPECT_EQ(gFlags.change[kChgInterlocks].load(), 0);
    ScanFor(598);
    EXPECT_EQ(Count(Console(), "ACF Settings Update.\n"), 0u);
    ScanFor(3);
    EXPECT_EQ(Count(Console(), "ACF Settings Update.\n"), 1u);
}

// The data-log report byte has two readers: the report schedule on the scan
// and the data-log thread's user log. Whichever runs first, the other still
// sees the change.
TEST_F(ScanTest, AChangeReachesBothReadersOfTheDataLogReportByte) {
    StartControls();
    const uint8_t readers = kChangeReportBit | kChangeDatalogBit;
    for (bool scanFirst : {true, false}) {
        SCOPED_TRACE(scanFirst ? "scan first" : "data-log thread first");
        Console();
        gFlags.SetAllChanged();
        if (scanFirst) ScanFor(1);
        Quiet([] { Datalog.Update(); });
        EXPECT_NE(Console().find("reading datalog ACF entries"), std::string::npos);
        if (!scanFirst) {
            EXPECT_NE(gFlags.change[kChgDatalogReport].load() & kChangeReportBit, 0);
            ScanFor(1);
        }
        EXPECT_EQ(gFlags.change[kChgDatalogReport].load() & readers, 0);
    }
}

// With the board gone (nobody takes the packets) or silent (no replies), the
// scan still turns: the published records carry the core board alarm within
// 10 s, and passes go on at a pace the web and Modbus readers can live with.
TEST_F(ScanTest, ADeadBoardLinkNeitherStallsTheScanNorHidesTheAlarm) {
    StartControls();
    for (bool absent : {true, false}) {
        SCOPED_TRACE(absent ? "board gone" : "board silent");
        sim().Restart();
        Quiet([] { CI.Init(); });
        Scan(5);
        plat::sim::clock_set_rate(100.0);
        if (absent) sim().SetAbsent(true);
        else sim().AddFault(plat::sim::BoardFault{});  // every command, until cleared
        auto published = [] {
            bool on = false;
            ReadLiveSnapshot([&](const LiveSnapshot& s) { on = s.sv.alarms.byte[kAlarmCoreBoard] != 0; });
            return on;
        };
        uint64_t start = plat::monotonic_ms();
        int passes = 0;
        while (!published() && plat::monotonic_ms() - start < 60000) {
            Scan(1, 0);
            ++passes;
        }
        uint64_t raised = plat::monotonic_ms() - start;
        EXPECT_TRUE(published());
        EXPECT_LT(raised, 10000u) << passes << " passes";
        // The scan goes on turning with the link still dead.
        uint64_t from = plat::monotonic_ms();
        Scan(20, 0);
        EXPECT_LT(plat::monotonic_ms() - from, 10000u) << "20 passes with the link dead";
        plat::sim::clock_set_rate(0.0);
        sim().ClearFaults();
        sim().SetAbsent(false);
        Console();
    }
}

TEST_F(ScanTest, BadRelaySettingsLeaveTheScanRunningAndTheirRelaysOff) {
    const char* types[8] = {"", "+", "a", "Z", "A", "A", "A", "A"};
    for (int r = 0; r < NumRelays; ++r) {
        std::string n = std::to_string(r + 1);
        Set("Relays", ("R" + n + "Type").c_str(), types[r]);
        Set("Relays", ("R" + n + "AssnInput").c_str(), "S1");
        Set("OnOffSetpoints", ("A" + n + "SetPoint").c_str(), "1500");
        Set("OnOffSetpoints", ("A" + n + "CtlDir").c_str(), "L");
    }
    Set("Relays", "R5AssnInput", "S9");
    Set("Relays", "R6AssnInput", "G0");
    Set("Relays", "R7OutputTimeLimit", "-5");
    Set("Relays", "R8OutputTimeLimit", "   -1");
    Set("Relays", "R8HandTimeLimit", "  -2");
    StartControls();
    uint32_t beats = sim().HeartbeatToggles();
    ScanFor(10);
    gFlags.SetAllChanged();
    ScanFor(10);
    EXPECT_EQ(sim().HeartbeatToggles(), beats + 200);
    for (const auto& c : sim().RelayLog()) EXPECT_EQ(c.mask & 0x3F, 0) << c.ms;
    EXPECT_EQ(Rec(4).status, OS_SensorError);
    EXPECT_EQ(Rec(5).status, OS_SensorError);
    // A negative output limit is none: no time-out at once.
    for (int r : {6, 7}) {
        EXPECT_NE(Rec(r).status, OS_TimeOut) << r;
        EXPECT_EQ(SV.alarms.byte[AlarmByteOf(kAlarmOutputTime1, r + 1)], 0) << r;
    }
    output_mgr.SetMode(7, HOA_Hand);  // refused: a negative hand limit
    Scan(1);
    EXPECT_EQ(Rec(7).mode, HOA_Auto);
    EXPECT_EQ(sim().Relays() & 0x3F, 0);
}

TEST_F(ScanTest, ALostRelayCommandIsSentAgainInTheNextScan) {
    Set("Relays", "R3Type", "N");
    StartControls();
    Scan(1);
    ASSERT_TRUE(Coil(0));
    plat::sim::BoardFault f;
    f.kind = plat::sim::FaultKind::SendFail;
    f.code = kCiRelay;
    f.count = 3;  // every attempt of relay 1's command in the next scan
    sim().AddFault(f);
    SetSensor(0, 1000);
    uint32_t beats = sim().HeartbeatToggles();
    Scan(1);
    EXPECT_TRUE(Coil(0));  // the board never got it
    EXPECT_EQ(Rec(0).on, 0);
    Scan(1);
    EXPECT_FALSE(Coil(0));
    EXPECT_EQ(sim().HeartbeatToggles(), beats + 2);
}

TEST_F(ScanTest, AFailingFramWriteLeavesTheControlRunning) {
    Set("Relays", "R2Type", "C");
    ProbeLetter probe;
    ProbeCtl::saveBytes = 8;
    ProbeCtl::demand[1] = true;
    StartControls();
    plat::sim::BoardFault f;
    f.kind = plat::sim::FaultKind::Status;
    f.value = 7;
    f.code = kCiWriteFRAM;
    f.count = 40;
    sim().AddFault(f);
    Scan(5);
    EXPECT_TRUE(Coil(1));
    EXPECT_EQ(ProbeCtl::processed[1], 5);
    ProbeCtl::demand[1] = false;
    Scan(1);
    EXPECT_FALSE(Coil(1));
}

// A kill (no orderly stop), the board off for a while, then start-up again.
class KillTest : public ScanTest {
protected:
    ProbeLetter probe_;
};

TEST_F(KillTest, OutputStateIsRestoredAfterAKillWithin600SecondsAndNotAfter) {
    Set("Relays", "R2Type", "C");
    ProbeCtl::saveBytes = 4;
    ProbeCtl::demand[1] = true;
    StartControls();
    ScanFor(20);  // the alive stamp is written every 15 s
    for (long down : {570L, 600L}) {
        SCOPED_TRACE(down);
        Quiet([&] {
            output_mgr.DeleteControls();
            sim().Restart();
            plat::sim::clock_jump(down);
            ResetGlobals();
            ProbeCtl::Clear();
            ProbeCtl::saveBytes = 4;
            HW.LogResets();
        });
        StartControls();
        bool restore = down == 570L;
        EXPECT_EQ(ProbeCtl::restored[1], restore ? 0x41 : 0);
        EXPECT_EQ(Rec(1).on, restore ? 1 : 0);
        ProbeCtl::demand[1] = true;
        ScanFor(20);
    }
}

TEST_F(ScanTest, ClockJumpsAreLoggedAndTheLogIsStartedAgainPast950Bytes) {
    setenv("TZ", "UTC", 1);
    tzset();
    Quiet([] { LogClockJump(1767261600, 1767261600 - 7200); });
    std::string line = "Before: 01-01-26 10:00:00 AM   After: 01-01-26 08:00:00 AM  Delta: -7200\n";
    EXPECT_NE(Console().find(line), std::string::npos);
    EXPECT_EQ(file("time.log"), line);
    testsupport::write_file(dir_ + "/time.log", std::string(950, 'x'));
    Quiet([] { LogClockJump(1767261600, 1767261660); });
    EXPECT_EQ(file("time.log").size(), 950u + line.size() - 3);  // kept, line appended
    testsupport::write_file(dir_ + "/time.log", std::string(951, 'x'));
    Quiet([] { LogClockJump(1767261600, 1767261660); });
    EXPECT_EQ(file("time.log"), "Before: 01-01-26 10:00:00 AM   After: 01-01-26 10:01:00 AM  Delta: 60\n");
    // The scan's own check sees no jump on a steady clock.
    remove((dir_ + "/time.log").c_str());
    StartControls();
    ScanFor(20);
    EXPECT_FALSE(testsupport::file_exists(dir_ + "/time.log"));
}

TEST_F(ScanTest, AScanThreadThatCannotStartIsTriedOnceMore) {
    Quiet([] {
        output_mgr.Initialize();
        Interlocks.Init();
    });
    plat::sim::clock_set_rate(200.0);
    thread_fail_next_creates(1);
    int rc = -1;
    Quiet([&] { rc = IOManager.Init(); });
    EXPECT_EQ(rc, 0);
    EXPECT_NE(Console().find("E: control scan thread not started (attempt 1)"), std::string::npos);
    EXPECT_TRUE(WaitFor(600.0, [] { return sim().HeartbeatToggles() > 3; }));
}

TEST_F(ScanTest, WithoutAScanThreadTheUnitRestarts) {
    // Forked without a new exec: the cross build runs under an emulator.
    GTEST_FLAG_SET(death_test_style, "fast");
    plat::sim::clock_set_rate(1000.0);
    EXPECT_EXIT(
        {
            thread_fail_next_creates(2);
            IOManager.Init();
        },
        ::testing::ExitedWithCode(plat::sim::kRebootExit), "");
}

}  // namespace

// The console is line-buffered and the mark ends with CR only: unless it is
// sent at once, a person watching sees nothing turn.
TEST(ScanTurnMark, ReachesALineBufferedConsoleAtOnce) {
    int out[2], hold[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(hold), 0);
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        setvbuf(stdout, nullptr, _IOLBF, 0);
        ShowScanTurn('\\');
        ShowScanTurn('/');
        char c;
        ssize_t n = read(hold[0], &c, 1);  // still running, buffer unflushed
        _exit(n == 1 ? 0 : 1);
    }
    close(out[1]);
    close(hold[0]);
    std::string got;
    char buf[16];
    while (got.size() < 4) {
        // Bounded generously: without the flush nothing ever comes.
        struct pollfd p = {out[0], POLLIN, 0};
        if (poll(&p, 1, 60000) != 1) break;
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(got, "\\\r/\r");
    if (write(hold[1], "x", 1) != 1) ADD_FAILURE() << "release";
    close(hold[1]);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
}
