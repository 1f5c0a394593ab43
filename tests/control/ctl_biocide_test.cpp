// Biocide schedules: events at their time of day and weekday, the pre-bleed
// on the bleed relay and the bleed lockout after the addition, a bleed relay
// shared by two biocide relays, the dispersant before the biocide, the
// entry texts, and the clock moving under the schedule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "control/ctl_biocide.h"
#include "control/ctl_disp.h"
#include "control/ctl_prebleed.h"
#include "control/event_schedule.h"
#include "core/system_alarms.h"
#include "core/sysutil.h"
#include "tests/control/schedule_fixture.h"

namespace {

TEST(EventEntry, TakesOnlyWellFormedEntries) {
    struct Case {
        const char* text;
        int minute;  // -1: refused
        int duration;
    } cases[] = {
        {"y,8,30,A,600", 510, 600},
        {"y,12,0,P,300", 720, 300},   // noon
        {"y,12,15,A,60", 15, 60},     // a quarter past midnight
        {"y,11,59,P,1", 1439, 1},
        {"y,0,0,A,86400", 0, 86400},
        {"y,13,0,A,60", 780, 60},     // 24-hour hours as they stand
        {"y,13,0,P,60", 1500, 60},    // past the day: never due
        {"y,23,0,P,60", 2100, 60},
        {"yes,1,2,Am,5", 62, 5},      // only the first letters count
        {"y,24,0,A,60", -1, 0},
        {"y,-1,0,A,60", -1, 0},
        {"y,8,60,A,60", -1, 0},
        {"y,8,-1,A,60", -1, 0},
        {"y,8,0,X,60", -1, 0},
        {"y,8,0,a,60", -1, 0},
        {"y,8,0,p,60", -1, 0},
        {"y,8,0,,60", -1, 0},         // no letter is no "A"
        {"y,8,0, A,60", -1, 0},
        {"y,8,0,A,0", -1, 0},
        {"y,8,0,A,86401", -1, 0},
        {"y,8,0,A,-5", -1, 0},
        {"y,8,0,A", -1, 0},
        {"Y,8,0,A,60", -1, 0},
        {"n,8,0,A,60", -1, 0},
        {" y,8,0,A,60", -1, 0},
        {"", -1, 0},
        {"y", -1, 0},
        {"y,99999999999,0,A,60", -1, 0},
    };
    for (const Case& c : cases) {
        DayData d = ParseAdditionEntry(String(c.text));
        if (c.minute < 0) {
            EXPECT_EQ(d.duration, 0) << c.text;
        } else {
            EXPECT_EQ(d.minute, c.minute) << c.text;
            EXPECT_EQ(d.duration, c.duration) << c.text;
        }
    }
}

// The events of a new local day (or week) are due however the clock got
// there: a date set forward past midnight, a daylight-saving change that
// skips hour 0, a jump from Saturday to Monday. Each row handles the event
// once, moves the clock, and expects the next period's event at its time.
TEST(EventScheduleCheck, ANewDayOrWeekIsNeverSkipped) {
    struct Row {
        const char* what;
        const char* tz;
        EventSchedule::Kind kind;
        int entry;  // the entry at 08:00
        int handled[5], from[5], to[5], next[5];  // y m d h min of each step
    } rows[] = {
        {"date set forward past midnight", "UTC0", EventSchedule::Daily, 0,
         {2026, 6, 9, 8, 0}, {2026, 6, 9, 23, 30}, {2026, 6, 10, 7, 0}, {2026, 6, 10, 8, 0}},
        {"date set forward two days", "UTC0", EventSchedule::Daily, 3,
         {2026, 6, 9, 8, 0}, {2026, 6, 9, 12, 0}, {2026, 6, 11, 6, 0}, {2026, 6, 11, 8, 0}},
        // Chile: Saturday 5 September 2026 24:00 is Sunday 01:00.
        {"daylight saving skips hour 0", "<-04>4<-03>,M9.1.6/24,M4.1.6/24", EventSchedule::Daily, 0,
         {2026, 9, 5, 8, 0}, {2026, 9, 5, 23, 59}, {2026, 9, 6, 1, 0}, {2026, 9, 6, 8, 0}},
        {"Saturday to Monday, weekly", "UTC0", EventSchedule::Week1, 1,
         {2026, 6, 1, 8, 0}, {2026, 6, 6, 23, 0}, {2026, 6, 8, 7, 0}, {2026, 6, 8, 8, 0}},
        {"Saturday to Monday, two weeks", "UTC0", EventSchedule::Week2, -1,
         {2026, 6, 1, 8, 0}, {2026, 6, 13, 23, 0}, {2026, 6, 15, 7, 0}, {2026, 6, 15, 8, 0}},
    };
    const char* tz = getenv("TZ");
    std::string saved = tz ? tz : "";
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        setenv("TZ", r.tz, 1);
        tzset();
        auto at = [](const int* v) {
            struct tm t {};
            t.tm_year = v[0] - 1900;
            t.tm_mon = v[1] - 1;
            t.tm_mday = v[2];
            t.tm_hour = v[3];
            t.tm_min = v[4];
            t.tm_isdst = -1;
            return mktime(&t);
        };
        EventSchedule s;
        s.Clear(at(r.handled) - 1);
        s.kind = r.kind;
        // The two-week rows: Monday of both weeks of the cycle at 08:00.
        for (int i : r.entry >= 0 ? std::vector<int>{r.entry} : std::vector<int>{1, 8}) s.entry[i] = DayData{480, 60};
        int week = 1;
        int first = s.Check(at(r.handled), &week);
        EXPECT_GE(first, 0);
        EXPECT_EQ(s.Check(at(r.handled) + 1, &week), -1);
        EXPECT_EQ(s.Check(at(r.from), &week), -1);
        EXPECT_EQ(s.Check(at(r.to), &week), -1);
        EXPECT_EQ(s.Check(at(r.next) - 1, &week), -1);
        EXPECT_GE(s.Check(at(r.next), &week), 0);
        EXPECT_EQ(s.Check(at(r.next) + 1, &week), -1);
    }
    if (tz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

class BiocideTest : public ScheduleTest {
protected:
    void Event(int relay, const char* key, const char* text) {
        Set("BioTimers", ("R" + std::to_string(relay) + key).c_str(), text);
    }
    void Bio(int relay, const char* key, const char* value) { Event(relay, key, value); }
    // A biocide relay dosing on `entry` through bleed relay `bleed`: a timed
    // pre-bleed of `preBleedMin` minutes and a lockout of `lockoutMin`
    // minutes when given.
    void Dosing(int relay, const char* entry, const char* bleed, const char* preBleedMin,
                const char* lockoutMin = nullptr) {
        Relay(relay, "R");
        Event(relay, "AAA", entry);
        Bio(relay, "BleedRelay", bleed);
        if (preBleedMin) {
            Bio(relay, "PreBld", "TB");
            Bio(relay, "PreBldTm", preBleedMin);
        }
        if (lockoutMin) Bio(relay, "BldLckTm", lockoutMin);
    }
    static void OneMinuteToEight() { SetClock(Local(2026, 6, 9, 7, 59)); }  // a Tuesday
    CtlBiocide* Biocide(int relay) { return dynamic_cast<CtlBiocide*>(output_mgr.Control(relay)); }
    static OutSt_e Status(int relay) { return static_cast<OutSt_e>(Rec(relay).status); }
    static uint8_t Skipped(int relay) { return SV.alarms.byte[AlarmByteOf(kAlarmBiocideSkipped1, relay + 1)]; }
    // Relay 2 bleeds on sensor 1 above 1000 (the reading keeps it off).
    void BleedRelay2() {
        Relay(2, "A", "S1");
        Set("OnOffSetpoints", "A2SetPoint", "1000");
        Set("OnOffSetpoints", "A2DeadBand", "10");
        Set("OnOffSetpoints", "A2CtlDir", "L");
        SetSensor(0, 900);
    }
};

TEST_F(BiocideTest, DailyEventsFireOnceAtTheirMinuteEveryDay) {
    SetClock(Local(2026, 6, 9, 8, 0));  // a Tuesday
    Relay(1, "R");
    Event(1, "AAA", "y,8,30,A,600");
    Event(1, "ABA", "y,12,0,P,300");
    Event(1, "ACA", "n,9,0,A,300");
    StartControls();
    // To noon of the next day in 10 s steps: the events and durations fall
    // on the steps.
    EXPECT_EQ(Switches(0, 28 * 3600 + 600, 10), "+2.08:30:00 -2.08:40:00 +2.12:00:00 -2.12:05:00 "
                                                "+3.08:30:00 -3.08:40:00 +3.12:00:00 -3.12:05:00 ");
    EXPECT_EQ(Skipped(0), 0);
}

TEST_F(BiocideTest, WeeklySchedulesFireOnTheirWeekdayAndWeekOfTheCycle) {
    // Sunday 7 June 2026 starts an odd week of the two-week cycle counted
    // from 1 January 2006; the test finds which.
    SetClock(Local(2026, 6, 7, 0, 0, 30));
    Relay(1, "S");
    Event(1, "W1D3A", "y,9,0,A,120");  // Tuesdays
    Relay(3, "T");
    Event(3, "W1D2A", "y,6,0,P,60");  // Mondays of week 1
    Event(3, "W2D6A", "y,7,0,A,60");  // Fridays of week 2
    StartControls();
    int week = current_week_of_2();
    // Scans 5 minutes apart: each event is found in its own minute (30 s
    // in), so the starts are exact; only they are listed.
    std::string one, three;
    bool last[8] = {};
    Quiet([&] {
        for (long t = 0; t < 14 * 86400; t += 300) {
            IOManager.ScanPass();
            for (int r : {0, 2}) {
                bool on = Coil(r);
                if (on == last[r]) continue;
                last[r] = on;
                if (!on) continue;
                struct tm n = Now();
                char text[24];
                snprintf(text, sizeof text, "%d.%02d:%02d ", n.tm_wday, n.tm_hour, n.tm_min);
                (r == 0 ? one : three) += text;
            }
            plat::sim::clock_step_ms(300000);
        }
    });
    EXPECT_EQ(one, "2.09:00 2.09:00 ");
    // Week index 0 of the cycle is week 1 of the schedule.
    EXPECT_EQ(three, week == 0 ? "1.18:00 5.07:00 " : "5.07:00 1.18:00 ");
}

TEST_F(BiocideTest, PreBleedRunsFirstAndTheBleedIsLockedOutAfterTheAddition) {
    OneMinuteToEight();
    BleedRelay2();
    Dosing(1, "y,8,0,A,60", "R2", "2", "5");
    StartControls();
    RunSteps(60, 1);
    EXPECT_EQ(Switches(1, 125), "+2.08:00:00 -2.08:02:00 ");
    EXPECT_EQ(output_mgr.Control(1)->Letter(), 'A');  // the bleed's own control is back
    EXPECT_TRUE(Coil(0));
    EXPECT_EQ(Status(0), OS_BioAdd);
    // The bleed is called for during the lockout and held off until it ends.
    RunSteps(60, 1);
    EXPECT_FALSE(Coil(0));
    SetSensor(0, 1200);
    RunSteps(10, 1);
    EXPECT_FALSE(Coil(1));
    EXPECT_EQ(Status(0), OS_BleedLockoutTime);
    EXPECT_EQ(Status(1), OS_BioLockout);
    // The addition ran 08:02:01-08:03:01 (relay 1 is scanned before its bleed
    // relay), the lockout five minutes from there.
    EXPECT_EQ(Switches(1, 400), "+2.08:08:01 ");
    EXPECT_EQ(Biocide(0)->Phase(), 0);
    EXPECT_EQ(Rec(0).cycleActive, 0);
}

// A bleed its own control holds open stays open through the pre-bleed and
// when its own control takes it back at the end.
TEST_F(BiocideTest, ABleedOpenOnItsOwnStaysOpenAcrossThePreBleed) {
    OneMinuteToEight();
    BleedRelay2();
    SetSensor(0, 1200);
    Dosing(1, "y,8,0,A,60", "R2", "2");
    StartControls();
    RunSteps(5, 1);
    ASSERT_TRUE(Coil(1));
    size_t edges = sim().RelayLog().size();
    EXPECT_EQ(Switches(1, 300), "");
    EXPECT_EQ(sim().RelayLog().size(), edges + 2) << "only relay 1's addition switched";
    EXPECT_EQ(output_mgr.Control(1)->Letter(), 'A');
    EXPECT_EQ(Biocide(0)->Phase(), 0);
}

TEST_F(BiocideTest, TwoBiocideRelaysShareOneBleedRelay) {
    OneMinuteToEight();
    BleedRelay2();
    Dosing(1, "y,8,0,A,240", "R2", "2", "3");
    Dosing(3, "y,8,1,A,60", "R2", "4", "5");
    StartControls();
    RunSteps(60, 1);
    std::string bleed, one, three;
    Quiet([&] {
        bool last[3] = {};
        for (int t = 0; t < 900; ++t) {
            IOManager.ScanPass();
            int relays[3] = {1, 0, 2};
            std::string* out[3] = {&bleed, &one, &three};
            for (int i = 0; i < 3; ++i) {
                bool on = Coil(relays[i]);
                if (on == last[i]) continue;
                last[i] = on;
                struct tm n = Now();
                char text[16];
                snprintf(text, sizeof text, "%c%02d:%02d ", on ? '+' : '-', n.tm_min, n.tm_sec);
                *out[i] += text;
            }
            plat::sim::clock_step_ms(1000);
            if (t == 400) SetSensor(0, 1200);  // the bleed is wanted from here on
        }
    });
    // One pre-bleed from the first request to the end of the later one.
    // Relay 1 is scanned before its bleed relay and so starts a scan after
    // its pre-bleed ends; relay 3 in the same scan. Relay 1's lockout ends
    // at 09:01, relay 3's holds the bleed off to its own end.
    EXPECT_EQ(bleed, "+00:00 -05:00 +11:01 ");
    EXPECT_EQ(one, "+02:01 -06:01 ");
    EXPECT_EQ(three, "+05:00 -06:00 ");
}

TEST_F(BiocideTest, DispersantRunsBeforeTheBiocide) {
    OneMinuteToEight();
    Relay(1, "R");
    Event(1, "AAA", "y,8,0,A,60");
    Bio(1, "DispAdd", "BB");
    Bio(1, "DispRly", "R4");
    Relay(4, "V");
    Set("Dispersants", "V4OT", "2");
    StartControls();
    RunSteps(60, 1);
    std::string one = Switches(0, 400);
    // Relay 4 is scanned after relay 1: the addition follows a scan later.
    EXPECT_EQ(one, "+2.08:02:01 -2.08:03:01 ");
}

TEST_F(BiocideTest, AnEventDuringARunningCycleAbortsItAndRaisesSkipped) {
    OneMinuteToEight();
    BleedRelay2();
    Dosing(1, "y,8,0,A,600", "R2", nullptr, "30");
    Event(1, "ABA", "y,8,5,A,60");
    Event(1, "ACA", "y,9,0,A,60");
    StartControls();
    // The new cycle starts in the same scan: the relay stays on.
    EXPECT_EQ(Switches(0, 600), "+2.08:00:00 -2.08:06:00 ");
    EXPECT_EQ(Skipped(0), 1);
    RunSteps(60, 1);
    EXPECT_EQ(Status(1), OS_BioLockout);
    // The next event finds the relay idle: the alarm clears.
    RunSteps(3600, 5);
    EXPECT_EQ(Skipped(0), 0);
}

TEST_F(BiocideTest, UnusableSettingsAreTakenAsNoneAndReportedOnce) {
    OneMinuteToEight();
    BleedRelay2();
    Dosing(1, "y,8,0,A,60", "R1", "2");  // itself
    Event(1, "ABA", "y,24,0,A,60");
    Dosing(3, "y,8,0,A,60", "R9", nullptr);
    Bio(3, "PreBld", "TB");  // and no time
    Dosing(4, "y,8,0,A,60", "R2", nullptr, "1441");
    StartControls();
    auto count = [](const std::string& text, const char* s) {
        int n = 0;
        for (size_t at = text.find(s); at != std::string::npos; at = text.find(s, at + 1)) ++n;
        return n;
    };
    std::string console = Console();
    EXPECT_EQ(count(console, "R1ABA=y,24,0,A,60: not a valid event"), 1);
    EXPECT_EQ(count(console, "R1 biocide: bleed relay not usable"), 1);
    EXPECT_EQ(count(console, "R3 biocide: bleed relay not usable"), 1);
    EXPECT_EQ(count(console, "R4 biocide: bleed lockout time not usable"), 1);
    for (int r : {0, 2, 3}) EXPECT_EQ(Biocide(r)->BleedRelay(), -1) << r;
    // Re-reads report nothing again, and each addition runs on its own.
    for (int i = 0; i < 3; ++i) {
        gFlags.SetAllChanged();
        Scan(2);
    }
    EXPECT_EQ(Switches(0, 125), "+2.08:00:00 -2.08:01:00 ");
    EXPECT_FALSE(Coil(1));
    EXPECT_EQ(Status(1), OS_Blank);
    console = Console();
    EXPECT_EQ(count(console, "not a valid event"), 0);
    EXPECT_EQ(count(console, "not usable"), 0);
}

}  // namespace

namespace {

class BiocideRestoreTest : public BiocideTest {
protected:
    void SetUp() override {
        BiocideTest::SetUp();
        OneMinuteToEight();
        BleedRelay2();
        Dosing(1, "y,8,0,A,600", "R2", "5", "10");
        StartControls();
        RunSteps(60, 1);  // 08:00: the pre-bleed starts
    }
};

TEST_F(BiocideRestoreTest, APreBleedCutShortRunsItsRestAfterAShortPowerLoss) {
    RunSteps(120, 1);
    ASSERT_EQ(Biocide(0)->Phase(), 4);
    PowerLoss(60);
    // Relay 1 restores before its bleed relay has a control: the manager's
    // second pass puts the pre-bleed back.
    EXPECT_EQ(output_mgr.Control(1)->Letter(), '+');
    EXPECT_EQ(Biocide(0)->Phase(), 4);
    // On again at the restart with the 181 s left at the last save.
    EXPECT_EQ(Switches(1, 300), "+2.08:03:00 -2.08:06:01 ");
    EXPECT_EQ(output_mgr.Control(1)->Letter(), 'A');
    EXPECT_TRUE(Coil(0));
    EXPECT_EQ(Status(0), OS_BioAdd);
}

TEST_F(BiocideRestoreTest, AnAdditionAndALockoutCutShortRunTheirRest) {
    RunSteps(301 + 200, 1);  // 200 s into the addition
    ASSERT_EQ(Biocide(0)->Phase(), 9);
    PowerLoss(100);
    EXPECT_EQ(Biocide(0)->Phase(), 9);
    EXPECT_EQ(Rec(0).cycleActive, 1);
    // The addition began 08:05:01; its 400 s left run from the restart.
    EXPECT_EQ(Switches(0, 500), "+2.08:10:01 -2.08:16:42 ");
    RunSteps(300, 1);
    ASSERT_EQ(Biocide(0)->Phase(), 15);
    PowerLoss(30);
    EXPECT_EQ(Biocide(0)->Phase(), 15);
    SetSensor(0, 1200);
    RunSteps(5, 1);
    EXPECT_EQ(Status(1), OS_BioLockout);
    // The lockout's 300 s left run from the restart at 08:22:12.
    EXPECT_EQ(Switches(1, 400), "+2.08:27:13 ");
}

// An event doses once, whatever restarts or mode changes fall inside its
// minute: a restored addition runs only its rest, and an addition that has
// ended or was switched off is not started again.
TEST_F(BiocideTest, AnEventDosesOnceAcrossRestartsAndModeChangesInItsMinute) {
    SetClock(Local(2026, 6, 9, 7, 59, 50));
    Relay(1, "R");
    Event(1, "AAA", "y,8,0,A,120");
    Event(1, "ABA", "y,9,0,A,20");
    Event(1, "ACA", "y,10,0,A,120");
    StartControls();
    // 08:00: a power loss 19 s into the addition; its 101 s left run from
    // the restart, and no fresh 120 s replace them.
    EXPECT_EQ(Switches(0, 30), "+2.08:00:00 ");
    PowerLoss(5);
    EXPECT_EQ(Switches(0, 200), "+2.08:00:25 -2.08:02:06 ");
    EXPECT_EQ(Skipped(0), 0);
    // 09:00: the 20 s addition has ended when the power goes.
    RunSteps(3365, 1);  // to 08:59:50
    EXPECT_EQ(Switches(0, 40), "+2.09:00:00 -2.09:00:20 ");
    PowerLoss(5);
    EXPECT_EQ(Switches(0, 120), "");
    // 10:00: the relay switched Off and back to Auto inside the minute.
    RunSteps(3435, 1);  // to 09:59:50
    EXPECT_EQ(Switches(0, 20), "+2.10:00:00 ");
    output_mgr.SetMode(0, HOA_Off);
    EXPECT_EQ(Switches(0, 10), "-2.10:00:10 ");
    output_mgr.SetMode(0, HOA_Auto);
    EXPECT_EQ(Switches(0, 300), "");
    // The next day's events fire as before.
    RunSteps(78850, 10);  // to 07:59:30 of the next day
    EXPECT_EQ(Switches(0, 60), "+3.08:00:00 ");
}

// Start-up releases the Hold before the first scan reaches the outputs: the
// rest of the addition is timed from the coil.
TEST_F(BiocideRestoreTest, ARestoredAdditionRunsItsRestOnTheCoilAfterALateFirstScan) {
    RunSteps(301 + 200, 1);
    ASSERT_EQ(Biocide(0)->Phase(), 9);
    PowerLoss(100);
    plat::sim::clock_step_ms(3000);  // the first scan's input update
    EXPECT_EQ(Switches(0, 500), "+2.08:10:04 -2.08:16:45 ");
}

TEST_F(BiocideRestoreTest, PastTheRestoreWindowTheCycleIsGone) {
    RunSteps(301 + 200, 1);
    ASSERT_EQ(Biocide(0)->Phase(), 9);
    PowerLoss(601);
    EXPECT_EQ(Biocide(0)->Phase(), 0);
    EXPECT_EQ(Switches(0, 900), "");
    EXPECT_EQ(output_mgr.Control(1)->LockMask(), 0);
}

TEST_F(BiocideRestoreTest, ARecordOfAnotherAlgorithmOrEntryIsNoCycle) {
    RunSteps(301 + 200, 1);
    ASSERT_EQ(Biocide(0)->Phase(), 9);
    // The relay retyped to S without a save since, then a short power loss.
    Set("Relays", "R1Type", "S");
    PowerLoss(10);
    EXPECT_EQ(Biocide(0)->Phase(), 0);
    EXPECT_FALSE(Coil(0));
    // An entry past the schedule in an R record.
    Set("Relays", "R1Type", "R");
    unsigned char rec[8] = {'R', HOA_Auto, 9, 200, 100, 0, 0, 0};
    HW.FRAM_Write2(FRAM_Addr[0], FRAM_Addr2[0], rec, 8);
    PowerLoss(10);
    EXPECT_EQ(Biocide(0)->Phase(), 0);
    EXPECT_FALSE(Coil(0));
}

// The clock moving under a daily schedule: daylight saving in both
// directions and the clock set by hand.
TEST_F(BiocideTest, ClockChangesNeitherRepeatNorLoseAnEvent) {
    Relay(1, "R");
    Event(1, "AAA", "y,2,30,A,60");  // inside the hour daylight saving skips
    Event(1, "ABA", "y,1,30,A,60");  // inside the hour it repeats
    Event(1, "ACA", "y,10,0,A,60");
    Event(1, "ADA", "y,2,0,P,60");
    // Spring forward, Sunday 8 March 2026: 02:00 EST is 03:00 EDT.
    SetClock(Local(2026, 3, 8, 0, 0));
    StartControls();
    EXPECT_EQ(Switches(0, 6 * 3600, 10), "+0.01:30:00 -0.01:31:00 +0.03:00:00 -0.03:01:00 ");
    // Fall back, Sunday 1 November 2026: 01:30 comes twice, fires once.
    SetClock(Local(2026, 11, 1, 0, 0));
    RunSteps(10, 1);
    EXPECT_EQ(Switches(0, 4 * 3600, 10), "+0.01:30:00 -0.01:31:00 +0.02:30:00 -0.02:31:00 ");
    // The clock set back three hours after the 10:00 event: not again.
    SetClock(Local(2026, 11, 2, 9, 0));
    EXPECT_EQ(Switches(0, 3600 + 300, 10), "+1.10:00:00 -1.10:01:00 ");
    SetClockBy(-3 * 3600);
    EXPECT_EQ(Switches(0, 4 * 3600, 10), "");
    // Set forward from 11:05 over the 14:00 event: it fires once, at the
    // new time.
    SetClockBy(3 * 3600);
    EXPECT_EQ(Switches(0, 4 * 3600, 10), "+1.14:05:00 -1.14:06:00 ");
}

}  // namespace

namespace {

TEST_F(BiocideTest, AConductivityPreBleedEndsAtItsValueAndOffEndsEveryPreBleed) {
    OneMinuteToEight();
    BleedRelay2();
    SetSensor(0, 950);
    for (int r : {1, 3}) Dosing(r, "y,8,0,A,60", "R2", nullptr);
    Bio(1, "PreBld", "CB");
    Bio(1, "PreBldCndIn", "S1");
    Bio(1, "PreBldCndVal", "900");
    Bio(3, "PreBld", "TB");
    Bio(3, "PreBldTm", "30");
    StartControls();
    RunSteps(61, 1);
    ASSERT_TRUE(Coil(1));
    EXPECT_EQ(Biocide(0)->Phase(), 4);
    SetSensor(0, 899);  // the conductivity pre-bleed is done
    RunSteps(3, 1);
    EXPECT_TRUE(Coil(0));
    EXPECT_TRUE(Coil(1));  // relay 3's request still holds the bleed
    EXPECT_EQ(Biocide(2)->Phase(), 4);
    // The bleed relay switched off ends the pre-bleed: relay 3 goes on.
    output_mgr.SetMode(1, HOA_Off);
    RunSteps(3, 1);
    EXPECT_FALSE(Coil(1));
    EXPECT_EQ(output_mgr.Control(1)->Letter(), 'A');
    EXPECT_EQ(output_mgr.Control(1)->CurrentMode(), HOA_Off);
    EXPECT_TRUE(Coil(2));
}

TEST_F(BiocideTest, TheDispersantServesQueuedRequestsBackToBack) {
    OneMinuteToEight();
    Relay(4, "V");
    Set("Dispersants", "V4OT", "1");
    for (int r : {1, 2, 3}) {
        Relay(r, "R");
        Event(r, "AAA", "y,8,0,A,60");
        Bio(r, "DispAdd", "AB");
        Bio(r, "DispRly", "R4");
    }
    Relay(5, "A", "S1");
    StartControls();
    RunSteps(60, 1);
    // Three additions of 60 s, then three dispersant runs without a break.
    std::string disp = Switches(3, 400);
    EXPECT_EQ(disp, "+2.08:01:00 -2.08:04:00 ");
    for (int r : {0, 1, 2}) EXPECT_EQ(Biocide(r)->Phase(), 0) << r;
    // Only a biocide schedule may queue an addition.
    EXPECT_EQ(output_mgr.Message(3, 4, 7, 0), 0);
    EXPECT_EQ(output_mgr.Message(3, kMsgFromOutside, 7, 0), 0);
    RunSteps(2, 1);
    EXPECT_FALSE(Coil(3));
}

}  // namespace
