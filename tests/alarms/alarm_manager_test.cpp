/*
 * Runs the global alarm manager through scans and forwarding passes on a stopped clock and checks
 * what it sends, shows and logs. A test typically raises a byte in SV.alarms, calls Scan() so the
 * manager sees it, then Passes() to forward it. The manager's sleep hook leads to Wait(), which
 * steps the clock and scans again, so delays and retries of many minutes run on one thread without
 * real waiting. Messages are read back from the recorder, printed text gathers in console_, and
 * the `during` hook lets a test act at a chosen moment of a wait.
 */
#include "alarms/alarm_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "alarms/alarm_watch.h"
#include "core/acf_vocab.h"
#include "core/globals.h"
#include "core/live_data.h"
#include "core/thread.h"
#include "platform/sim/sim_clock.h"
#include "tests/support/log_config.h"
#include "tests/support/message_recorder.h"
#include "tests/support/test_support.h"

namespace {

// The alarm manager on the shipped defaults, its scan run every 100 ms of a
// stopped clock that the forwarding thread's waits move on.
class AlarmManagerTest : public testsupport::LogConfigTest {
protected:
    void SetUp() override {
        LogConfigTest::SetUp();
        ASSERT_EQ(store_.readAllSections(String((testsupport::source_dir() + "/config/dacf.ini").c_str())), 1);
        // At rate 0 time moves only through clock_step_ms, so the waits can be checked to the
        // tenth of a second.
        plat::sim::clock_set_rate(0.0);
        memset(SV.alarms.byte, 0, sizeof SV.alarms.byte);
        message_recorder::Reset();
        // The manager is global and outlives the fixture, so TearDown() has to replace this hook,
        // which holds `this`.
        AlarmManager.sleep = [this](unsigned long ms) { Wait(ms); };
        Set("Critical Alarm", "S1HiAl", "yes");
        Set("Critical Alarm", "S1LoAl", "yes");
        // Two minutes, the 120 s that the time checks below count on unless a test sets its own
        // delay.
        Set("Alarm", "AutoDialDelayTime", "2");
        Set("Communications", "SMTPIPAddr", "127.0.0.1:2525");
        Set("Communications", "1stEMailAddr", "ops@example.com");
        Set("Communications", "1stCellAddr", "5550100@sms.example.com");
        Set("Communications", "PrimaryPagerNum", "5550199");
        // Comes last, so the scan starts from the settings, cleared bytes and sleep hook set up
        // above.
        Quiet([] { AlarmManager.InitScan(); });
    }
    void TearDown() override {
        AlarmManager.sleep = [](unsigned long ms) { Sleep(ms); };
        // The alarm table is shared by the whole process; a byte left at 1 would show up as an
        // alarm in the next test.
        memset(SV.alarms.byte, 0, sizeof SV.alarms.byte);
        Quiet([] { AlarmManager.InitScan(); });
        // The clock is shared too: left at rate 0 it would stand still for whatever test runs
        // next.
        plat::sim::clock_set_rate(1000.0);
        LogConfigTest::TearDown();
    }
    // A configuration edit as the web makes it.
    void Change(const char* section, const char* key, const char* value) {
        Set(section, key, value);
        // Tells the manager that its alarm settings changed. The edit is taken up by a scan, so
        // the tests call Scan() before they check its effect. Communications settings are given
        // with plain Set() instead.
        gFlags.change[kChgAlarms].store(1);
    }
    void Channels(bool email, bool cell, bool page) {
        Change("Critical Alarm", "CriticalAlarmActionEmail", email ? "yes" : "no");
        Change("Critical Alarm", "CriticalAlarmActionCell", cell ? "yes" : "no");
        Change("Critical Alarm", "CriticalAlarmActionPage", page ? "yes" : "no");
    }
    // The forwarding thread's wait: the control scan runs every 100 ms of it.
    // Long waits (the retries) scan their first and last two seconds only.
    void Wait(unsigned long ms) {
        // Works in steps of 100 ms, so a wait of 250 ms counts as 300. A retry wait of 300000 ms
        // takes 20 steps, jumps 296000 ms at t = 2000, and goes on at t = 298000 for 20 more
        // steps: 2000 + 296000 + 2000 ms in all.
        for (unsigned long t = 0; t < ms; t += 100) {
            if (ms > 4000 && t == 2000) {
                plat::sim::clock_step_ms(ms - 4000);
                waited_ += ms - 4000;
                t = ms - 2000;
            }
            plat::sim::clock_step_ms(100);
            waited_ += 100;
            // Called before the scan, so a byte changed by the hook is seen by the scan of that
            // same moment. The hooks compare with exact times, which works for multiples of 100 ms
            // outside the jumped middle of a long wait.
            if (during) during(waited_);
            // Called directly and not through Scan(): the pass that sleeps here is already inside
            // Quiet().
            AlarmManager.UpdateAlarms();
        }
    }
    void Scan(int n = 1) {
        Quiet([&] {
            for (int i = 0; i < n; ++i) AlarmManager.UpdateAlarms();
        });
    }
    template <class F>
    void Quiet(F f) {
        // gtest allows one stdout capture at a time and aborts on a second, so Quiet() must not be
        // nested, nor Scan() called from a `during` hook.
        testing::internal::CaptureStdout();
        f();
        // Appended and not replaced, so a Count() on console_ covers the whole test so far,
        // SetUp() included.
        console_ += testing::internal::GetCapturedStdout();
    }
    // Forwarding passes, each with its one-second rest.
    void Passes(int n) {
        Quiet([&] {
            // A single pass can hold a whole alarm delay and its retries, since the manager sleeps
            // through Wait(). state_ carries what forwarding knows from one pass to the next.
            for (int i = 0; i < n; ++i) AlarmManager.ForwardPass(state_);
        });
    }
    void StartForwarding() {
        Quiet([&] { AlarmManager.StartForwarding(state_); });
    }
    // Message kinds in the order they were sent, so a comparison checks both number and order.
    static std::vector<int> Kinds() {
        std::vector<int> k;
        for (auto& m : message_recorder::Messages()) k.push_back(m.kind);
        return k;
    }
    static int Count(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    // Shared by StartForwarding() and Passes(); a test that loops over cases calls
    // StartForwarding() again to begin each one afresh.
    CAlarmManager::ForwardState state_;
    std::string console_;
    // Counts only time that passes through Wait(). A clock step made by a test itself is not in
    // it.
    unsigned long waited_ = 0;  // ms of the forwarding thread's waits
    // Gets waited_ at each step; empty means no hook. Tests that set it to capture locals clear it
    // after the pass, before those locals go.
    std::function<void(unsigned long)> during;
};

// The digit in a key follows from the byte's place in its group. The relay cycle bytes come in
// pairs of high and low from 249 on, so relay 8's low byte is 249 + 7 * 2 + 1 = 264, "O8CycLo". An
// empty key marks a byte that has none, such as 10 and 11 between the board and sensor groups.
TEST_F(AlarmManagerTest, WatchKeysCarryTheirDigitAtItsPlace) {
    const struct {
        int byte;
        const char* key;
    } keys[] = {{1, "CIBdNP"},    {2, "MdSt"},     {3, "EtSt"},     {4, "AnBdFl"},    {5, "DgBdFl"},
                {6, "AnOt1BdFl"}, {9, "AnOt4BdFl"}, {12, "S1BdFl"},  {23, "S2HiAl"},   {43, "S4TmHiAl"},
                {46, "O3TmOt"},   {56, "L2LoAl"},  {81, "L8SnEr"},  {84, "G1LoAl"},   {114, "G8SnEr"},
                {120, "AFM2SnEr"}, {135, "AFM5TlAl"}, {148, "PF1Fl"}, {165, "LS9LoAl"}, {174, "II9"},
                {190, "DFM4TlAl"}, {176, "DFM1HiAl"}, {209, "DFM9LoAl"}, {212, "CU1HiAl"}, {229, "CU9LoAl"},
                {238, "CU9TlAl"},  {239, "GI1"},    {248, "DeadDevice"}, {249, "O1CycHi"}, {264, "O8CycLo"},
                {267, "Bio3Skip"}, {273, "Orp1Skip"}, {280, "Orp8Skip"}, {0, ""},     {10, ""},
                {11, ""},         {54, ""},        {87, ""},        {175, ""},        {179, ""},
                {281, ""},        {283, ""}};
    for (const auto& k : keys) EXPECT_STREQ(AlarmWatchKey(k.byte).c_str(), k.key) << k.byte;
    // The relay-cycle, skip and slave keys are the vocabulary's.
    EXPECT_STREQ(AcfKey(a_fCyclesxHiAlarm, 3).c_str(), "O3CycHi");
    EXPECT_STREQ(AcfKey(a_fCyclesxLoAlarm, 3).c_str(), "O3CycLo");
    EXPECT_STREQ(AcfKey(a_fBiocideXSkipped, 3).c_str(), "Bio3Skip");
    EXPECT_STREQ(AcfKey(a_fOrpSpikeXSkipped, 3).c_str(), "Orp3Skip");
    EXPECT_STREQ(a_fDeadDevice.c_str(), "DeadDevice");
}

// Whoever owns a byte, the manager watches it by its key and the scan makes
// the e-mail channel pending while it is 1.
TEST_F(AlarmManagerTest, EveryKeyedByteIsWatchedByItsKeyAndMakesTheChannelPending) {
    Channels(true, false, false);
    Scan();
    int keyed = 0;
    // One key at a time is switched on and its byte raised, then both are undone, so the verdict
    // seen in a round can come only from that round's byte.
    for (int b = kAlarmScanFirst; b <= kAlarmScanLast; ++b) {
        String key = AlarmWatchKey(b);
        if (key.length == 0) continue;
        ++keyed;
        Change("Critical Alarm", key.c_str(), "yes");
        SV.alarms.byte[b] = 1;
        Scan();
        EXPECT_TRUE(AlarmManager.Watched(b)) << b;
        EXPECT_TRUE(AlarmManager.RelayVerdict().alarmActive) << b;
        EXPECT_TRUE(AlarmManager.Pending(CAlarmManager::kEmail)) << b;
        SV.alarms.byte[b] = 0;
        Change("Critical Alarm", key.c_str(), "no");
        Scan();
        EXPECT_FALSE(AlarmManager.RelayVerdict().alarmActive) << b;
    }
    // Bytes without a key are skipped above, so a key that went missing would pass unnoticed but
    // for this count.
    EXPECT_EQ(keyed, 244);
}

// The setting is compared exactly, with case and trailing blank, and a byte of 2 or 3 is no alarm
// even when watched. The first row leaves the channel pending, so the second also shows that the
// pending mark falls away again.
TEST_F(AlarmManagerTest, OnlyTheExactYesWatchesAndOnlyTheValueOneIsActive) {
    Channels(true, false, false);
    const struct {
        const char* value;
        int alarmByte;
        bool active;
    } cases[] = {{"yes", 1, true}, {"Yes", 1, false}, {"yes ", 1, false}, {"", 1, false},
                 {"YES", 1, false}, {"yes", 2, false}, {"yes", 3, false}};
    for (const auto& c : cases) {
        Change("Critical Alarm", "S2HiAl", c.value);
        // Byte 23 is the one watched under S2HiAl.
        SV.alarms.byte[23] = static_cast<uint8_t>(c.alarmByte);
        Scan();
        EXPECT_EQ(AlarmManager.RelayVerdict().alarmActive, c.active) << "'" << c.value << "' " << c.alarmByte;
        EXPECT_EQ(AlarmManager.Pending(CAlarmManager::kEmail), c.active) << c.value;
    }
}

TEST_F(AlarmManagerTest, SwitchingAChannelOnMakesItPendingAndOffForgetsWhatItDid) {
    SV.alarms.byte[15] = 1;
    Scan();
    // The relay verdict follows a watched alarm even while the e-mail channel is off; only the
    // pending mark depends on the channel.
    EXPECT_TRUE(AlarmManager.RelayVerdict().alarmActive);
    EXPECT_FALSE(AlarmManager.Pending(CAlarmManager::kEmail));
    Channels(true, false, true);
    // The byte has been 1 since before the channels were switched on, so a channel has to pick up
    // alarms that are already active and not just new ones.
    Scan();
    EXPECT_TRUE(AlarmManager.Pending(CAlarmManager::kEmail));
    EXPECT_TRUE(AlarmManager.Pending(CAlarmManager::kPage));
    EXPECT_FALSE(AlarmManager.Pending(CAlarmManager::kCell));
    // The panel list follows the table on every scan.
    EXPECT_STREQ(AlarmManager.PanelAlarmText().c_str(), "(S1) High Alarm   \r");
    SV.alarms.byte[15] = 0;
    Scan();
    EXPECT_STREQ(AlarmManager.PanelAlarmText().c_str(), "");
    EXPECT_FALSE(AlarmManager.Pending(CAlarmManager::kEmail));
}

// Minutes become seconds, "2" giving 120. Text that is no number and negative values both end as
// 0. The relay limits follow the same rule: 5 gives 300 and 1 gives 60.
TEST_F(AlarmManagerTest, SettingsReadAsMinutesAndEmptyReadsAsNoDelay) {
    const struct {
        const char* delay;
        int seconds;
    } cases[] = {{"", 0}, {"0", 0}, {"2", 120}, {"abc", 0}, {"-3", 0}};  // no delay below none
    for (const auto& c : cases) {
        Change("Alarm", "AutoDialDelayTime", c.delay);
        Scan();
        EXPECT_EQ(AlarmManager.AlarmDelay(), c.seconds) << c.delay;
    }
    Change("Relays", "R8HandTimeLimit", "5");
    Change("Relays", "R8OutputTimeLimit", "1");
    Change("Alarm", "AlarmActiveState", "closed");
    Scan();
    AlarmRelayVerdict v = AlarmManager.RelayVerdict();
    EXPECT_EQ(v.handLimit, 300);
    EXPECT_EQ(v.outputLimit, 60);
    EXPECT_FALSE(v.contactClosed);  // only "Closed"
    Change("Relays", "R8OutputTimeLimit", "-1");  // none, not a time-out at once
    Scan();
    EXPECT_EQ(AlarmManager.RelayVerdict().outputLimit, 0);
}

TEST_F(AlarmManagerTest, OneDelayServesEmailCellAndPageInTheSamePass) {
    Channels(true, true, true);
    // Forwarding starts while the byte is still clear, so the alarm raised next is listed as new
    // and the old list stays empty.
    StartForwarding();
    SV.alarms.byte[15] = 1;
    Scan();
    std::string due;
    during = [&](unsigned long ms) {
        // After 30 s of the 120 s delay about 90 s are left, which reads 00:01:30. The check below
        // compares 20 characters, up to the tens of seconds, so 90 to 99 s pass.
        if (ms == 30000) due = AlarmManager.ForwardStatusText().c_str();
    };
    Passes(1);
    during = nullptr;
    EXPECT_EQ(due.substr(0, 20), "Alarm due in 00:01:3") << due;
    EXPECT_EQ(Count(console_, "started alarm delay timer"), 1);
    // The 120 s delay once, with up to 5 s for the rests around it. A delay per channel would take
    // 360 s.
    EXPECT_GE(waited_, 120000u);
    EXPECT_LT(waited_, 125000u);
    ASSERT_EQ(Kinds(), (std::vector<int>{kMsgEmail, kMsgCell, kMsgPager}));
    auto m = message_recorder::Messages();
    EXPECT_NE(m[0].file.find("SUBJ Alarm Notification "), std::string::npos) << m[0].file;
    EXPECT_NE(m[0].file.find("MSTY 65 \r\n"), std::string::npos);
    EXPECT_NE(m[0].file.find("\r\n\r\nSee attachment for system summary\r\n"), std::string::npos);
    EXPECT_NE(m[1].file.find("SUBJ Controller(Alarm)"), std::string::npos) << m[1].file;
    EXPECT_NE(m[1].file.find("New Alarms:Conductivity (S1)High Alarm,\n\nOld Alarms:\r\n"), std::string::npos)
        << m[1].file;
    EXPECT_NE(m[2].file.find("NUMB 5550199; \r\n"), std::string::npos) << m[2].file;
    EXPECT_NE(m[2].file.find("DLCD 5 \r\nDLHG 10 \r\n"), std::string::npos);
    EXPECT_EQ(AlarmManager.ForwardStatus(), kFwdDone);
    EXPECT_STREQ(AlarmManager.ForwardStatusText().c_str(), "Alarm Action Completed");

    // Still active: covered, not sent again.
    Passes(5);
    // Five more passes with the alarm still up leave the count at three, because each channel
    // remembers the bytes it has acted on.
    EXPECT_EQ(Kinds().size(), 3u);
    for (auto c : {CAlarmManager::kEmail, CAlarmManager::kCell, CAlarmManager::kPage})
        EXPECT_TRUE(AlarmManager.TookAction(c, 15)) << c;
    // Cleared and raised again: forwarded again, with a new delay.
    SV.alarms.byte[15] = 0;
    // This pass runs with the alarm gone, which lets forwarding drop it as covered; raised again,
    // it then counts as new.
    Passes(1);
    SV.alarms.byte[15] = 1;
    Scan();
    Passes(1);
    // Three messages from each of the two rounds.
    EXPECT_EQ(Kinds().size(), 6u);
    EXPECT_EQ(Count(console_, "started alarm delay timer"), 2);
}

// Every delay the key accepts runs its length, up to the largest, whose
// seconds once overflowed the timer's sum and sent at once. A short delay
// runs out; a long one is still running a day on (the alarm then clears).
TEST_F(AlarmManagerTest, EveryDelayTheKeyTakesRunsItsFullLength) {
    Channels(true, false, false);
    // The last three straddle the 32-bit limits: 35791394 minutes are 2147483640 s, 7 below the
    // largest signed value, 35791395 are 2147483700 s, just above it, and 4294967296 is 2 to the
    // power 32.
    const char* const delays[] = {"2", "5000000", "5800000", "6000000", "35791394", "35791395", "4294967296"};
    for (const char* minutes : delays) {
        SCOPED_TRACE(minutes);
        bool runsOut = std::string(minutes) == "2";
        message_recorder::Reset();
        Change("Alarm", "AutoDialDelayTime", minutes);
        SV.alarms.byte[14] = 0;
        Scan();
        StartForwarding();
        SV.alarms.byte[14] = 1;
        Scan();
        // Reset so that the hook's times count from the start of this pass.
        waited_ = 0;
        // 99 cannot be a real count here, so the checks for 0 also fail if the hook never ran.
        size_t sentEarly = 99, sentLater = 99;
        during = [&](unsigned long ms) {
            if (ms == 1000) {
                sentEarly = Kinds().size();
                // For two minutes, 1 s waited plus 109 s stepped leaves 10 s to wait out. For the
                // long delays a whole day goes by, and the hook looks again one second later.
                plat::sim::clock_step_ms(runsOut ? 109000u : 86400000u);
            } else if (ms == 2000 && !runsOut) {
                sentLater = Kinds().size();
                // Clearing the alarm ends the pass, which would otherwise sit out a delay of
                // years.
                SV.alarms.byte[14] = 0;
            }
        };
        Passes(1);
        during = nullptr;
        EXPECT_EQ(sentEarly, 0u);
        if (runsOut) {
            // The e-mail channel also writes to the cell address given in SetUp(), hence two
            // messages with the cell channel off. Tests that want a single message clear
            // 1stCellAddr.
            EXPECT_EQ(Kinds(), (std::vector<int>{kMsgEmail, kMsgCell}));
            EXPECT_GE(waited_, 10000u);  // the last ten seconds waited out
            EXPECT_LT(waited_, 15000u);
        } else {
            EXPECT_EQ(sentLater, 0u);
            EXPECT_TRUE(Kinds().empty());
        }
    }
}

TEST_F(AlarmManagerTest, AnEmptyOrZeroDelaySendsAtOnce) {
    Channels(true, false, false);
    for (const char* delay : {"", "0"}) {
        message_recorder::Reset();
        Change("Alarm", "AutoDialDelayTime", delay);
        SV.alarms.byte[14] = 0;
        Scan();
        // Each round starts forwarding anew with the byte clear, so the same alarm is new again
        // for the second value.
        StartForwarding();
        SV.alarms.byte[14] = 1;
        Scan();
        waited_ = 0;
        Passes(1);
        EXPECT_EQ(Kinds(), (std::vector<int>{kMsgEmail, kMsgCell})) << "'" << delay << "'";
        EXPECT_LE(waited_, 1000u) << delay;  // the pass's own rest only
    }
}

TEST_F(AlarmManagerTest, AnAlarmThatClearsDuringTheDelaySendsNothing) {
    Channels(true, false, true);
    StartForwarding();
    SV.alarms.byte[15] = 1;
    Scan();
    during = [](unsigned long ms) {
        // A quarter into the 120 s delay.
        if (ms == 30000) SV.alarms.byte[15] = 0;
    };
    Passes(1);
    EXPECT_TRUE(Kinds().empty());
    // The wait ends within 10 s of the alarm clearing and does not run on to 120 s.
    EXPECT_LT(waited_, 40000u);
    // Later passes must not send the dropped alarm either.
    Passes(3);
    EXPECT_TRUE(Kinds().empty());
    EXPECT_EQ(AlarmManager.ForwardStatus(), kFwdDone);
}

TEST_F(AlarmManagerTest, AFailedDeliveryIsRetriedAndNeverShownAsCompleted) {
    Channels(true, false, false);
    // With no cell address each attempt is a single e-mail, so messages and attempts can be
    // counted alike.
    Set("Communications", "1stCellAddr", "");
    // The next three e-mails fail with -20, which uses up all the attempts of one pass.
    message_recorder::FailNext(kMsgEmail, 3, -20);
    StartForwarding();
    SV.alarms.byte[15] = 1;
    Scan();
    std::vector<int> statuses;
    // Collects the status at every step, as kFwdRetry has to show during the waits and not only at
    // the end.
    during = [&](unsigned long) { statuses.push_back(AlarmManager.ForwardStatus()); };
    Passes(1);
    auto m = message_recorder::Messages();
    ASSERT_EQ(m.size(), 3u);
    auto failed = alarmlog.Entries();  // each failed attempt, with its number
    ASSERT_EQ(failed.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(failed[i].attempts, i + 1);
    // 300 s between attempts, and after the last.
    EXPECT_GE(waited_, 120000u + 3 * 300000u);
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), kFwdRetry), statuses.end());
    EXPECT_EQ(AlarmManager.ForwardStatus(), kFwdRetry);
    EXPECT_STREQ(AlarmManager.ForwardStatusText().c_str(), "Waiting for retry");
    // A failed delivery leaves no mark on the byte; that is why the alarm can become pending again
    // below.
    EXPECT_FALSE(AlarmManager.TookAction(CAlarmManager::kEmail, 15));

    // The alarm is still there: a later pass delivers it.
    Scan(3);
    EXPECT_TRUE(AlarmManager.Pending(CAlarmManager::kEmail));
    Passes(1);
    ASSERT_EQ(message_recorder::Messages().size(), 4u);
    // The fourth message is the first after the three set to fail, so it goes through.
    EXPECT_EQ(message_recorder::Messages()[3].result, 0);
    EXPECT_EQ(AlarmManager.ForwardStatus(), kFwdDone);
}

// True from SendEmail() or SendPage() means handled: with a setting missing there is nothing to
// retry, so the result goes to the log and no message is sent.
TEST_F(AlarmManagerTest, MissingSettingsAreLoggedOnceAndCountAsHandled) {
    const struct {
        const char* server;
        const char* email;
        const char* cell;
        int result;
    } cases[] = {{"", "ops@example.com", "5550100@sms.example.com", -70},
                 {"127.0.0.1:2525", "", "", -71}};
    for (const auto& c : cases) {
        message_recorder::Reset();
        Set("Communications", "SMTPIPAddr", c.server);
        Set("Communications", "1stEMailAddr", c.email);
        Set("Communications", "1stCellAddr", c.cell);
        // The tables are passed in directly, so neither a scan nor a delay is needed. Byte 15 is
        // set in `now` but not in `old`, which makes it a new alarm.
        SystemAlarms now{}, old{};
        now.byte[15] = 1;
        Quiet([&] { EXPECT_TRUE(AlarmManager.SendEmail(now, old)); });
        auto log = alarmlog.Entries();
        ASSERT_EQ(log.size(), 1u) << c.result;
        EXPECT_EQ(log[0].result, c.result);
        EXPECT_EQ(log[0].interface, 'U');
        EXPECT_EQ(log[0].kind, 0);
        EXPECT_EQ(log[0].record.type, 65);
        EXPECT_EQ(log[0].record.newAlarms.byte[15], 1);
        EXPECT_TRUE(Kinds().empty());
    }
    message_recorder::Reset();
    // Neither pager number: the joined text is ";" alone.
    Set("Communications", "PrimaryPagerNum", "");
    Set("Communications", "SecondaryPagerNum", "");
    SystemAlarms now{}, old{};
    Quiet([&] { EXPECT_TRUE(AlarmManager.SendPage(now, old)); });
    ASSERT_EQ(alarmlog.Entries().size(), 1u);
    EXPECT_EQ(alarmlog.Entries()[0].result, -77);
    EXPECT_EQ(alarmlog.Entries()[0].interface, 'M');
    EXPECT_EQ(alarmlog.Entries()[0].kind, 1);
}

TEST_F(AlarmManagerTest, TheCalendarSetBackDuringTheDelayLosesNoAlarm) {
    Channels(true, false, false);
    StartForwarding();
    SV.alarms.byte[14] = 1;
    Scan();
    during = [](unsigned long ms) {
        // The calendar goes back an hour at 30 s. A delay measured on it would last 120 + 3600 s;
        // the bound of 160 s below shows that it runs on the clock that never jumps.
        if (ms == 30000) plat::sim::clock_jump(-3600);
    };
    Passes(1);
    EXPECT_EQ(Kinds(), (std::vector<int>{kMsgEmail, kMsgCell}));
    EXPECT_LE(waited_, 160000u);
}

TEST_F(AlarmManagerTest, ANewAlarmWhileSendingStartsTheDelayEarlyOnce) {
    Channels(true, false, false);
    Set("Communications", "1stCellAddr", "");
    // One failure is enough to bring on a retry wait, during which the new alarms arrive.
    message_recorder::FailNext(kMsgEmail, 1, -20);
    StartForwarding();
    SV.alarms.byte[15] = 1;
    Scan();
    during = [](unsigned long ms) {
        if (ms == 121000) SV.alarms.byte[14] = 1;   // within the retry wait
        // Both moments fall in the first two seconds of the retry wait, which Wait() steps
        // through; one in the jumped middle would never reach the hook.
        if (ms == 121500) SV.alarms.byte[23] = 1;
    };
    Passes(1);
    // Two alarms came, half a second apart, but the timer is started early only for the first.
    EXPECT_EQ(Count(console_, "Alarm timer early start"), 1) << console_;
    EXPECT_EQ(AlarmManager.SnapshotState(), 3);
}

TEST_F(AlarmManagerTest, WithNoWatchedAlarmTheStatusReadsDone) {
    Channels(true, false, false);
    message_recorder::FailNext(kMsgEmail, 3, -20);
    StartForwarding();
    SV.alarms.byte[15] = 1;
    Scan();
    Passes(1);
    ASSERT_EQ(AlarmManager.ForwardStatus(), kFwdRetry);
    SV.alarms.byte[15] = 0;
    // A scan alone turns the status from retry to done once no watched alarm is left; no
    // forwarding pass runs in between.
    Scan();
    EXPECT_EQ(AlarmManager.ForwardStatus(), kFwdDone);
}

TEST(AlarmStatusTextTest, ErrorAndStatusTexts) {
    const struct {
        int code;
        const char* smtp;
        const char* ppp;
    } cases[] = {{-19, "SMTP Connect Failed", "Unknown Error"}, {-26, "SMTP send success", "Unknown Error"},
                 {-29, "No attachment file", "Unknown Error"},  {-30, "Unknown Error", "Unknown Error"},
                 {-49, "Unknown Error", "Timeout bringing PPP up"}, {-58, "Unknown Error", "Modem No Carrier"},
                 {-59, "Unknown Error", "Unknown Error"},       {-63, "Unknown Error", "No Script Available"},
                 {-64, "Unknown Error", "Comm Port Failure"},   {0, "Unknown Error", "Unknown Error"}};
    // A code known to one lookup reads "Unknown Error" in the other; 0, -30 and -59 do so in both.
    for (const auto& c : cases) {
        EXPECT_STREQ(CAlarmManager::SMTPErrorToString(c.code), c.smtp) << c.code;
        EXPECT_STREQ(CAlarmManager::PPPErrorToString(c.code), c.ppp) << c.code;
    }
    // The text in front of the countdown that the delay test reads at 30 s.
    EXPECT_STREQ(gsAlarmMessages[2], "Alarm due in ");
    EXPECT_STREQ(gsAlarmMessages[7], " ");
}

}  // namespace
