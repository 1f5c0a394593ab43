// Scheduled reports on the simulated clock: when each schedule fires over
// weeks and months, retries, the custom window and the test report.
#include "alarms/auto_report.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/thread.h"
#include "core/timer.h"
#include "platform/plat.h"
#include "tests/alarms/datalog_fixture.h"
#include "tests/support/message_recorder.h"

namespace {

using logtest::Captured;

// Takes the place of CAutoReport::startThread: the job runs on the calling thread and is over when
// this returns. Run depends on that, as it compares the message count straight after
// CheckAndUpdate; with a real thread the report could be counted at a later step or not at all.
int Inline(void (*fn)(void*), unsigned int, void* arg) {
    fn(arg);
    return 0;
}
// Replaces the waits of the report and message code, so a job run inline returns at once instead
// of holding up the test.
void NoSleep(unsigned long) {}

class AutoReportTest : public logtest::LogFolderTest {
protected:
    // The base SetUp comes first because it prepares the configuration store that the Set calls
    // write to. Both reports start out enabled and sent by e-mail, so a test adds just the mode
    // and time it needs.
    void SetUp() override {
        LogFolderTest::SetUp();
        CAutoReport::startThread = Inline;
        CAutoReport::sleep = NoSleep;
        message_file_sleep = NoSleep;
        message_recorder::Reset();
        Set("Communications", "SMTPIPAddr", "127.0.0.1");
        Set("Communications", "1stEMailAddr", "ops@localhost");
        Set("Auto Report", "StRptEnable", "y");
        Set("Auto Report", "StSendVia", "EMail");
        Set("Auto Report", "LogRptEnable", "y");
        Set("Auto Report", "LogSendVia", "EMail");
    }
    void TearDown() override {
        // The hooks are static and outlive the fixture, so the real functions go back in for
        // whatever test follows. time_delta is cleared for the same reason, since Run lowers it
        // when it sets the clock back.
        CAutoReport::startThread = _beginthread;
        CAutoReport::sleep = Sleep;
        message_file_sleep = Sleep;
        time_delta = 0;
        LogFolderTest::TearDown();
    }
    // Runs the scan's schedule check from `from` to `to` every `step`
    // seconds, with the periodic re-read every 600 s, and gives the local
    // times at which a report went out. `setBack` moves the clock back by
    // its value when the time reaches its key, as setting the date does.
    std::vector<time_t> Run(CAutoReport& r, int flag, time_t from, time_t to, int step,
                            std::map<time_t, int> setBack = {}) {
        std::vector<time_t> fired;
        // Counting starts from the messages already recorded, so a second Run in the same test
        // reports just its own.
        size_t seen = message_recorder::Messages().size();
        // Zero makes the first step look overdue for a re-read, so the configuration is taken up
        // before the first schedule check.
        time_t lastReread = 0;
        Captured([&] {
            for (time_t t = from; t < to; t += step) {
                // The match is exact: a key that is not a whole number of steps from `from` would
                // be passed over without a jump.
                auto jump = setBack.find(t);
                if (jump != setBack.end()) {
                    // The loop time and the clock correction move together, as the code under test
                    // sees both. The entry is then erased, because the loop reaches the same time
                    // again: set back 10800 s at 09:00, it goes on from 06:00 and would otherwise
                    // jump at 09:00 for ever.
                    time_delta -= jump->second;
                    t -= jump->second;
                    setBack.erase(jump);
                }
                plat::sim::clock_set_calendar(t);
                // The second condition covers a clock set back, when t is below lastReread and the
                // difference would stay under 600 until the lost time had been made up.
                if (t - lastReread >= 600 || t < lastReread) {
                    gFlags.change[flag] = 1;
                    lastReread = t;
                }
                r.CheckAndUpdate(gFlags.change[flag].load());
                size_t now = message_recorder::Messages().size();
                // A step counts once however many messages it produced, and a failed attempt
                // counts too, since the recorder keeps failed messages with their result.
                if (now != seen) fired.push_back(t);
                seen = now;
            }
        });
        return fired;
    }
    static struct tm Tm(time_t t) {
        struct tm tm {};
        localtime_r(&t, &tm);
        return tm;
    }
    static std::string Day(time_t t) {
        char b[32];
        struct tm tm = Tm(t);
        // The fixed layout lets tests compare dates as text and cut the time out with substr(11).
        // Seconds are dropped, so a report at 08:00:10 reads as 08:00.
        strftime(b, sizeof b, "%Y-%m-%d %H:%M", &tm);
        return b;
    }
    static std::vector<std::string> Days(const std::vector<time_t>& v) {
        std::vector<std::string> out;
        for (time_t t : v) out.push_back(Day(t));
        return out;
    }
    // Takes the key prefix, "St" or "Log", and the time as minutes after midnight: "480" is 08:00
    // and "600" is 10:00. A report object sees the change at its next re-read, not at once.
    void Schedule(const char* p, const char* mode, const char* dayTime) {
        Set("Auto Report", (std::string(p) + "RptMode").c_str(), mode);
        Set("Auto Report", (std::string(p) + "DayTime").c_str(), dayTime);
    }
};

TEST_F(AutoReportTest, DailyFiresOncePerDayThroughA31DayMonth) {
    Schedule("St", "D", "480");
    CStatusReport r;
    // The pass at exactly 08:00:00 does not send yet; the report goes out on the first pass after
    // its time. With 60 s steps that is 08:01, and with the 300 s steps of other tests 08:05.
    std::vector<time_t> fired = Run(r, kChgStatusReport, Local(1, 1, 2024, 0, 0, 0), Local(2, 1, 2024, 0, 0, 0), 60);
    ASSERT_EQ(fired.size(), 31u) << ::testing::PrintToString(Days(fired));
    for (size_t i = 0; i < fired.size(); ++i) {
        EXPECT_EQ(Tm(fired[i]).tm_mday, static_cast<int>(i + 1));
        EXPECT_EQ(Day(fired[i]).substr(11), "08:01");
    }
    std::string msg = message_recorder::Messages().back().file;
    EXPECT_NE(msg.find("SUBJ Status report "), std::string::npos) << msg;
    EXPECT_NE(msg.find("MSTY 83 "), std::string::npos) << msg;
    // After the last report of the month the schedule already holds the next one.
    EXPECT_EQ(r.Status(), kRptNextReportIn);
}

TEST_F(AutoReportTest, MonthlyFollowsTheCalendarThroughALeapFebruary) {
    struct Case {
        const char* mnDay;
        std::vector<std::string> days;
    } cases[] = {
        {"L", {"2024-01-31 08:05", "2024-02-29 08:05", "2024-03-31 08:05", "2024-04-30 08:05"}},
        {"F", {"2024-02-01 08:05", "2024-03-01 08:05", "2024-04-01 08:05", "2024-05-01 08:05"}},
    };
    // The run starts on 10 January, when the first of that month is over, so "F" begins in
    // February while "L" still gets 31 January. Ending on 2 May gives both cases four reports.
    for (const Case& c : cases) {
        message_recorder::Reset();
        Schedule("St", "M", "480");
        Set("Auto Report", "StMnDay", c.mnDay);
        CStatusReport r;
        std::vector<time_t> fired =
            Run(r, kChgStatusReport, Local(1, 10, 2024, 0, 0, 0), Local(5, 2, 2024, 0, 0, 0), 300);
        EXPECT_EQ(Days(fired), c.days) << c.mnDay;
    }
    // The year counts from 1900 and the month from 0, so (124, 1) is February 2024. Year 200 is
    // 2100, a century that 400 does not divide, hence 28 days, while year 100 is 2000 and has 29.
    // Month 12 lies past December in this count and still gives 31.
    EXPECT_EQ(CAutoReport::GetMonthDays(124, 1), 29);
    EXPECT_EQ(CAutoReport::GetMonthDays(200, 1), 28);
    EXPECT_EQ(CAutoReport::GetMonthDays(100, 1), 29);
    EXPECT_EQ(CAutoReport::GetMonthDays(125, 1), 28);
    EXPECT_EQ(CAutoReport::GetMonthDays(124, 8), 30);
    EXPECT_EQ(CAutoReport::GetMonthDays(124, 12), 31);
}

TEST_F(AutoReportTest, WeeklyAndBiWeeklyGoToTheirWeekday) {
    // 10 January 2024 is a Wednesday.
    Schedule("St", "W", "600");
    Set("Auto Report", "StWkDay", "Sun");
    CStatusReport weekly;
    // From Wednesday noon the first Sunday is the 14th; the run ends before Sunday 4 February,
    // which leaves three reports.
    EXPECT_EQ(Days(Run(weekly, kChgStatusReport, Local(1, 10, 2024, 12, 0, 0), Local(2, 1, 2024, 0, 0, 0), 300)),
              (std::vector<std::string>{"2024-01-14 10:05", "2024-01-21 10:05", "2024-01-28 10:05"}));
    message_recorder::Reset();
    Schedule("St", "B", "600");
    // The two-week mode reads its weekday from a key of its own, so the "Sun" left in StWkDay has
    // no effect here.
    Set("Auto Report", "StBiWkDay", "Wed");
    CStatusReport biweekly;
    // On the weekday itself but after the time: two weeks on.
    EXPECT_EQ(Days(Run(biweekly, kChgStatusReport, Local(1, 10, 2024, 12, 0, 0), Local(2, 15, 2024, 0, 0, 0), 300)),
              (std::vector<std::string>{"2024-01-24 10:05", "2024-02-07 10:05"}));
    EXPECT_EQ(CAutoReport::getDayNumber(String("Sat")), 6);
    // A name that is no weekday gives 0, not an error value.
    EXPECT_EQ(CAutoReport::getDayNumber(String("Someday")), 0);
}

TEST_F(AutoReportTest, ConfiguredTimeKeepsTheSecondsAndTakesASlotJustPassed) {
    struct Case {
        int hour, minute, second;
        time_t next;
    } cases[] = {
        {7, 59, 40, Local(3, 5, 2024, 8, 0, 40)},
        {8, 0, 20, Local(3, 5, 2024, 8, 0, 20)},
        {8, 5, 0, Local(3, 6, 2024, 8, 0, 0)},
    };
    // The hour and minute come from the setting and the seconds from the clock: at 07:59:40 the
    // report is due at 08:00:40. At 08:00:20 the slot is in the current minute and is still taken
    // today; at 08:05:00 it is gone and the next day's is used. A new report object for each case
    // keeps an earlier schedule out of the result.
    for (const Case& c : cases) {
        Schedule("St", "D", "480");
        Start(3, 5, 2024, c.hour, c.minute, c.second);
        CStatusReport r;
        r.CheckAndUpdate(1);
        EXPECT_EQ(static_cast<time_t>(r.NextReportTime()), c.next) << Day(c.next);
        EXPECT_EQ(r.Status(), kRptNextReportIn);
        EXPECT_STREQ(r.StatusText(), "Next Report in ");
    }
    // Hourly: the start of the next full hour.
    Schedule("St", "H", "0");
    Start(3, 5, 2024, 8, 17, 33);
    CStatusReport hourly;
    // Unlike the daily mode, the hourly one drops the seconds: 08:17:33 leads to 09:00:00, not
    // 09:00:33.
    hourly.CheckAndUpdate(1);
    EXPECT_EQ(static_cast<time_t>(hourly.NextReportTime()), Local(3, 5, 2024, 9, 0, 0));
    // A mode that schedules nothing sends nothing.
    Schedule("St", "N", "480");
    CStatusReport none;
    none.CheckAndUpdate(1);
    EXPECT_EQ(none.Status(), kRptNoReportDue);
    // The two days are walked with the same object, so the repeated re-reads must not bring a
    // schedule into being either.
    EXPECT_TRUE(Run(none, kChgStatusReport, Local(3, 5, 2024, 0, 0, 0), Local(3, 7, 2024, 0, 0, 0), 600).empty());
}

TEST_F(AutoReportTest, AClockSetBackNeverSendsTheSameReportTwice) {
    Schedule("St", "D", "480");
    CStatusReport r;
    // At 09:00 on the 2nd the clock is set back three hours, past the
    // report just sent; and on the 3rd at 07:00 set back one more hour.
    std::vector<time_t> fired =
        Run(r, kChgStatusReport, Local(1, 1, 2024, 0, 0, 0), Local(1, 5, 2024, 0, 0, 0), 60,
            {{Local(1, 2, 2024, 9, 0, 0), 10800}, {Local(1, 3, 2024, 7, 0, 0), 3600}});
    EXPECT_EQ(Days(fired), (std::vector<std::string>{"2024-01-01 08:01", "2024-01-02 08:01", "2024-01-03 08:01",
                                                      "2024-01-04 08:01"}));
}

TEST_F(AutoReportTest, TestPeriodStepsEachFollowingReport) {
    Schedule("St", "D", "480");
    // TP is in seconds here: once the first report has gone at its daily time, the next ones
    // follow a minute apart instead of a day.
    Set("Auto Report", "TP", "60");
    CStatusReport r;
    // Ten-second steps are fine enough to catch each of these reports within its own minute.
    std::vector<time_t> fired = Run(r, kChgStatusReport, Local(1, 1, 2024, 7, 59, 0), Local(1, 1, 2024, 8, 4, 0), 10);
    EXPECT_EQ(Days(fired), (std::vector<std::string>{"2024-01-01 08:00", "2024-01-01 08:01", "2024-01-01 08:02",
                                                      "2024-01-01 08:03"}));
}

TEST_F(AutoReportTest, AFailedReportIsTriedFiveTimesThenWaitsForItsNextTime) {
    Schedule("St", "D", "480");
    message_recorder::FailNext(kMsgEmail, 5, -45);
    CStatusReport r;
    // With one pass a minute the attempts come 16 minutes apart, from 08:01 to 09:05. There is no
    // sixth at 09:21; the report waits for 08:01 the next day, which is why the run goes on to
    // 09:00 on the 2nd.
    std::vector<time_t> fired = Run(r, kChgStatusReport, Local(1, 1, 2024, 7, 0, 0), Local(1, 2, 2024, 9, 0, 0), 60);
    EXPECT_EQ(Days(fired), (std::vector<std::string>{"2024-01-01 08:01", "2024-01-01 08:17", "2024-01-01 08:33",
                                                      "2024-01-01 08:49", "2024-01-01 09:05", "2024-01-02 08:01"}));
    std::vector<message_recorder::Sent> sent = message_recorder::Messages();
    // The recorder holds the five failed messages as well as the one that got through, in the
    // order they were sent.
    ASSERT_EQ(sent.size(), 6u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sent[i].result, -45);
    EXPECT_EQ(sent[5].result, 0);
    // Each failed hand-over is in the report log with its attempt number.
    std::vector<ReportLog::Entry> log = reportlog.Entries();
    // The report that succeeds on the 2nd adds no entry, so the log ends at attempt 5.
    ASSERT_EQ(log.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(log[i].attempts, i + 1);
}

// Retries resend the records taken for their report; once they run out, the
// next report takes the records logged since.
TEST_F(AutoReportTest, AReportOutOfRetriesLeavesTheNextOneItsOwnRecords) {
    Schedule("Log", "D", "480");
    message_recorder::FailNext(kMsgEmail, 5, -45);
    testsupport::write_file("User.log", "01/01/2024 07:31:01 , first day\r\n");
    CUserlogReport r;
    // Stopping at noon puts all five attempts, the last at 09:05, before User.log is written
    // again. Written earlier, the second day's record could not be told apart from one picked up
    // by a retry.
    Run(r, kChgDatalogReport, Local(1, 1, 2024, 7, 0, 0), Local(1, 1, 2024, 12, 0, 0), 60);
    testsupport::write_file("User.log", "01/01/2024 13:31:01 , second day\r\n");
    Run(r, kChgDatalogReport, Local(1, 1, 2024, 12, 0, 0), Local(1, 2, 2024, 9, 0, 0), 60);
    std::vector<message_recorder::Sent> sent = message_recorder::Messages();
    ASSERT_EQ(sent.size(), 6u);
    // Each retry must carry the first day's record again, though the log may have been moved away
    // for the first attempt.
    for (int i = 0; i < 5; ++i) EXPECT_NE(sent[i].file.find("first day"), std::string::npos) << i;
    EXPECT_EQ(sent[5].result, 0);
    EXPECT_NE(sent[5].file.find("second day"), std::string::npos) << sent[5].file;
    EXPECT_EQ(sent[5].file.find("first day"), std::string::npos);
}

TEST_F(AutoReportTest, WithoutAMailServerEachAttemptIsLoggedAndRetried) {
    Set("Communications", "SMTPIPAddr", "");
    Schedule("St", "D", "480");
    reportlog.Clear();
    CStatusReport r;
    // The result of Run is not used: no message reaches the recorder, so its list of times stays
    // empty and the report log is the one trace of the attempts. Three hours leave room for all
    // five.
    Run(r, kChgStatusReport, Local(1, 1, 2024, 7, 0, 0), Local(1, 1, 2024, 10, 0, 0), 60);
    std::vector<ReportLog::Entry> log = reportlog.Entries();
    ASSERT_EQ(log.size(), 5u);
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].type, 83);
        EXPECT_EQ(log[i].interface, 'U');
        // Type, interface and result stay the same from one attempt to the next; just the attempt
        // number moves on.
        EXPECT_EQ(log[i].attempts, static_cast<int>(i + 1));
        EXPECT_EQ(log[i].result, -70);
    }
    EXPECT_TRUE(message_recorder::Messages().empty());
}

TEST_F(AutoReportTest, ASendViaOtherThanEMailSendsNothingAndReschedules) {
    Schedule("St", "D", "480");
    Set("Auto Report", "StSendVia", "Fax");
    CStatusReport r;
    Run(r, kChgStatusReport, Local(1, 1, 2024, 7, 0, 0), Local(1, 1, 2024, 9, 0, 0), 60);
    EXPECT_TRUE(message_recorder::Messages().empty());
    // The next time is a full day on. A report treated as failed would instead be due again within
    // minutes.
    EXPECT_EQ(static_cast<time_t>(r.NextReportTime()), Local(1, 2, 2024, 8, 0, 0));
}

TEST_F(AutoReportTest, TheTestReportGoesOutAtOnceAndLeavesTheSchedule) {
    Schedule("St", "D", "480");
    Start(1, 1, 2024, 7, 0, 0);
    CStatusReport r;
    r.CheckAndUpdate(1);
    // Taken before the test report goes out, so the check below can show that RequestTest left the
    // schedule as it was.
    const uint32_t next = r.NextReportTime();
    Captured([&] { r.RequestTest(); });
    std::vector<message_recorder::Sent> sent = message_recorder::Messages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].file.find("SUBJ (Test)Status report "), std::string::npos) << sent[0].file;
    // The test report has its own type, 84, where the scheduled status report has 83.
    EXPECT_NE(sent[0].file.find("MSTY 84 "), std::string::npos);
    EXPECT_EQ(r.NextReportTime(), next);
    EXPECT_EQ(r.Status(), kRptNextReportIn);
}

// A test report asked for while another report is on its way follows it,
// rather than being dropped while the command says it was done.
TEST_F(AutoReportTest, ATestReportAskedForWhileOneIsOnItsWayFollowsIt) {
    // The list is static because the hook is a plain function pointer, and a lambda that captures
    // a local cannot be turned into one. Static data outlives the test body, hence the clear.
    static std::vector<std::pair<void (*)(void*), void*>> started;
    started.clear();
    // Jobs are put aside instead of run, which keeps the first report on its way while the second
    // is asked for.
    CAutoReport::startThread = [](void (*fn)(void*), unsigned int, void* arg) {
        started.emplace_back(fn, arg);
        return 0;
    };
    Schedule("St", "D", "480");
    Start(1, 1, 2024, 7, 0, 0);
    CStatusReport r;
    r.CheckAndUpdate(1);
    Captured([&] {
        r.RequestTest();
        r.RequestTest();  // the first is still on its way
        // The loop goes by index and reads the size each time round, because a running job may
        // start another and so grow the vector, which would invalidate iterators. The limit of 5
        // ends the loop if jobs kept starting new ones.
        for (size_t i = 0; i < started.size() && i < 5; ++i) started[i].first(started[i].second);
    });
    // Two requests must give two jobs and two messages, and the object must be free again once
    // both have run.
    EXPECT_EQ(started.size(), 2u);
    EXPECT_EQ(message_recorder::Messages().size(), 2u);
    EXPECT_FALSE(r.Busy());
}

TEST_F(AutoReportTest, CustomWindowSendsTheDataLogOnceAtItsEnd) {
    Set("Auto Report", "LogRptMode", "C");
    Set("Auto Report", "LogStartTime", "0");
    Set("Auto Report", "LogEndTime", "720");
    struct Window {
        const char* start;
        const char* end;
        const char* endTime;
        int status;
    } windows[] = {
        {"01/01/24", "02/01/24", "1", kRptNoReportDue},  // 31 days and one minute
        {"12/01/23", "12/02/23", "0", kRptNoReportDue},  // over already
        {"01/31/24", "01/01/24", "0", kRptNoReportDue},  // ends before it starts
        {"01/01/24", "01/03/24", "720", kRptNextReportIn},
    };
    Start(1, 1, 2024, 6, 0, 0);
    // The clock stands at 06:00 on 1 January 2024, inside the last window. That window has to come
    // last: its dates and its end time of 720 minutes, 12:00, stay in the store for the run below.
    for (const Window& w : windows) {
        Set("Auto Report", "LogStartDate", w.start);
        Set("Auto Report", "LogEndDate", w.end);
        Set("Auto Report", "LogEndTime", w.endTime);
        CUserlogReport r;
        r.CheckAndUpdate(1);
        EXPECT_EQ(r.Status(), w.status) << w.start << "-" << w.end;
    }
    // The record is dated 2026, outside the window, and is still expected in the report: the
    // window decides when the log goes out, not which records it takes.
    testsupport::write_file("User.log", "12/15/2026 07:31:01 ,  123.46\r\n");
    CUserlogReport r;
    std::vector<time_t> fired =
        Run(r, kChgDatalogReport, Local(1, 1, 2024, 6, 0, 0), Local(1, 5, 2024, 0, 0, 0), 60);
    EXPECT_EQ(Days(fired), std::vector<std::string>{"2024-01-03 12:01"});
    // A custom window is used once: the run goes on for more than a day after it, and no further
    // report is planned.
    EXPECT_EQ(r.Status(), kRptNoReportDue);
    std::string msg = message_recorder::Messages().back().file;
    EXPECT_NE(msg.find("SUBJ Datalog report "), std::string::npos) << msg;
    EXPECT_NE(msg.find("MSTY 68 "), std::string::npos);
    EXPECT_NE(msg.find("report.csv"), std::string::npos);
    EXPECT_NE(msg.find("12/15/2026 07:31:01 ,  123.46\r\n"), std::string::npos) << "the records moved out";
    // The attached file stays in the folder and holds the record byte for byte.
    EXPECT_EQ(file("report.csv"), "12/15/2026 07:31:01 ,  123.46\r\n");
}

}  // namespace
