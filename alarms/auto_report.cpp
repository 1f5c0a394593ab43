/*
 * Plans and sends the two scheduled reports. The control scan calls CheckAndUpdate, which re-reads
 * the configuration after a change and tests whether the planned time has passed. A due report is
 * disarmed, marked busy and handed to HandleReport on its own thread, which sends it, then leaves
 * a retry time or moves on to the next slot, and arms the schedule again. Scan and thread share
 * their state through atomics, and while busy_ is set the scan step returns at once. The status is
 * part of the control flow: a report can only fall due while it reads kRptNextReportIn.
 */
#include "alarms/auto_report.h"

#include <cstdio>
#include <cstring>

#include "alarms/alarm_messages.h"
#include "alarms/userlog.h"
#include "core/delete_file.h"
#include "core/globals.h"
#include "core/section.h"
#include "core/sysutil.h"
#include "core/thread.h"
#include "core/timer.h"
#include "core/trace.h"
#include "net/message_services.h"
#include "platform/plat.h"

// Indexed by the status number, so the order must follow REPORTING_STATUS: entry 14 is "Generating
// Report" and entry 24 "Email forward Success".
const char* const gReportMessages[kReportMessages] = {
    "Not Ready",          "Initializing Report",    "Next Report in ",      "Time To Send",
    "Waiting for network device", "Get Connection Info", "Connecting to ISP", "Connection Is Up",
    "Get IP Address",     "Read Comms Info",        "Get Report Type",      "Generating Email Body",
    "Check For Report",   "Sending Body",           "Generating Report",    "Forwarding Report",
    "Disconnecting",      "Do Internal Cleanup",    "Set Next Reporting Time", "Make Log Entry",
    "No Report Due",      "Please Re-configure",    "Initializing SMTP",    "SMTP Internal Error",
    "Email forward Success",
};

CritSec gAutoReport;
// Built with the program's other objects; both start idle.
CStatusReport StatusReport;
CUserlogReport DatalogReport;
int (*CAutoReport::startThread)(void (*)(void*), unsigned int, void*) = _beginthread;
void (*CAutoReport::sleep)(unsigned long) = Sleep;

namespace {

// The index is the weekday number of tm_wday, where Sunday is 0.
const char* const kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// Indexed by the report kind, so "RptMode" becomes "StRptMode" for the status report and
// "LogRptMode" for the data log.
const char* const kPrefix[3] = {"", "St", "Log"};
const char kSection[] = "Auto Report";
const char kReportFile[] = "report.csv";
const int gMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Without a configuration section every setting reads as empty, which ReadACF takes as no
// schedule.
String Get(const String& key) {
    IniSection* acf = gData.acf;
    return acf ? acf->getFieldValue(String(kSection), key) : String("");
}

struct tm Local(time_t t) {
    struct tm tm {};
    localtime_r(&t, &tm);
    return tm;
}

// The same wall-clock time on the first or the last day of the month
// `months` after the one of t.
time_t MonthSlot(time_t t, int months, bool lastDay) {
    struct tm tm = Local(t);
    int month = tm.tm_mon + months;
    // Division and remainder both round toward zero. November (10) plus 3 gives 13, so February of
    // the next year; January (0) minus 1 leaves year and month at 0 and -1, which the next step
    // turns into December of the year before.
    int year = tm.tm_year + month / 12;
    month %= 12;
    if (month < 0) month += 12, year -= 1;
    tm.tm_year = year;
    tm.tm_mon = month;
    // The day is set afresh and not carried over, since a 31st kept in a shorter month would roll
    // into the month after.
    tm.tm_mday = lastDay ? CAutoReport::GetMonthDays(year, month) : 1;
    // With -1 mktime works out daylight saving for the new date itself, which keeps the hour on
    // the clock the same across a change.
    tm.tm_isdst = -1;
    return mktime(&tm);
}

}  // namespace

CAutoReport::CAutoReport(int kind) : kind_(kind) {}

// Takes the year as struct tm holds it: 124 is 2024 and gives 29 days for February, 200 is 2100
// and gives 28. A month outside 0 to 11 gives 31.
int CAutoReport::GetMonthDays(int yearSince1900, int month0) {
    if (month0 < 0 || month0 > 11) return 31;
    if (month0 == 1) {
        int y = yearSince1900 + 1900;
        bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        return leap ? 29 : 28;
    }
    return gMonthDays[month0];
}

// A name that is not in the list, including an empty one, counts as Sunday.
int CAutoReport::getDayNumber(const String& day) {
    for (int d = 0; d < 7; ++d)
        if (day == String(kWeekdays[d])) return d;
    return 0;
}

String CAutoReport::Key(const char* name) const { return String(kPrefix[kind_ == kDatalog ? 2 : 1]) + name; }

// Does nothing while no schedule is in force, which is why ReadACF writes status_ directly.
// Initializing and log-entry states are stored as kRptNextReportIn, the one state in which
// isReportTime lets a report go out.
void CAutoReport::SetStatus(int status) {
    if (!scheduled_.load()) return;
    if (status == kRptInitializing || status == kRptMakeLogEntry) status = kRptNextReportIn;
    status_ = status;
}

const char* CAutoReport::StatusText() const {
    int s = status_.load();
    return s >= 0 && s < kReportMessages ? gReportMessages[s] : "";
}

// Finds the first slot that is not yet past. The seconds of now are kept, so at 08:00:20 a daily
// 08:00 slot comes out as 08:00:20 and still counts as today's; at 09:00:20 it is 3600 seconds old
// and moves on one day. mktime carries a day number beyond the month's end into the next month.
void CAutoReport::Schedule(time_t now, int hour, int minute, int dayOffset, int32_t period) {
    struct tm tm = Local(now);
    tm.tm_mday += dayOffset;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    time_t next = t;
    if (now - t > 30) {
        int step = 1;
        do {
            // Months go through MonthSlot because their lengths differ; the other modes add a
            // fixed number of seconds.
            next = mode_ == kMonthly ? MonthSlot(t, step, lastDay_) : t + static_cast<time_t>(period) * step;
            ++step;
        } while (next < now);
    }
    // A clock set back: the slot already reported is not sent again.
    while (next <= static_cast<time_t>(lastSlot_.load()))
        next = mode_ == kMonthly ? MonthSlot(next, 1, lastDay_) : next + period;
    next_ = static_cast<int32_t>(next);
    previous_ = static_cast<int32_t>(mode_ == kMonthly ? MonthSlot(next, -1, lastDay_) : next - period);
    // base_ keeps the planned slot, while a retry may move next_ away from it.
    base_ = static_cast<int32_t>(next);
}

void CAutoReport::ReadACF() {
    String mode = Get(Key("RptMode")), dayTime = Get(Key("DayTime")), wkDay = Get(Key("WkDay"));
    String biWkDay = Get(Key("BiWkDay")), mnDay = Get(Key("MnDay"));
    testPeriod_ = DecimalInt(Get(String("TP")).c_str());
    // With the same settings and the same clock correction the running schedule stays untouched,
    // including a retry time in next_ and the attempt count. A changed time_delta forces a new
    // calculation.
    if (mode == cachedMode_ && dayTime == cachedDayTime_ && wkDay == cachedWkDay_ && biWkDay == cachedBiWkDay_ &&
        mnDay == cachedMnDay_ && time_delta.load() == clockStamp_.load())
        return;
    sendVia_ = Get(Key("SendVia")) == String("EMail") ? 1 : 2;
    cachedMode_ = mode, cachedDayTime_ = dayTime, cachedWkDay_ = wkDay, cachedBiWkDay_ = biWkDay;
    cachedMnDay_ = mnDay;
    clockStamp_ = time_delta.load();
    attempts_ = 0;
    const time_t now = plat::time();
    const struct tm tm = Local(now);
    int minutes = DecimalInt(dayTime.c_str());
    // The time of day is in minutes after midnight: 510 is 08:30. Anything outside 0 to 1439 falls
    // back to midnight.
    if (minutes < 0 || minutes >= 1440) minutes = 0;
    const int hour = minutes / 60, minute = minutes % 60;

    if (mode == String("H")) {
        mode_ = kHourly;
        period_ = 3600;
        // The next full hour, whatever the time of day setting: at 14:20 the next slot is 15:00
        // and the previous one 14:00. At 23:20 mktime turns hour 24 into midnight.
        struct tm h = tm;
        h.tm_min = 0;
        h.tm_sec = 0;
        h.tm_hour += 1;
        h.tm_isdst = -1;
        time_t t = mktime(&h);
        while (t <= static_cast<time_t>(lastSlot_.load())) t += 3600;
        next_ = base_ = static_cast<int32_t>(t);
        previous_ = static_cast<int32_t>(t - 3600);
    } else if (mode == String("D")) {
        mode_ = kDaily;
        period_ = 86400;
        Schedule(now, hour, minute, 0, 86400);
    } else if (mode == String("W") || mode == String("B")) {
        const bool weekly = mode == String("W");
        mode_ = weekly ? kWeekly : kBiWeekly;
        period_ = weekly ? 604800 : 1209600;
        int day = getDayNumber(weekly ? wkDay : biWkDay);
        // Days until the wanted weekday, 0 if it is today: from Friday (5) to Wednesday (3) it is
        // (3 - 5 + 7) % 7 = 5. The biweekly report also starts from this nearest day and then
        // steps by 14.
        Schedule(now, hour, minute, (day - tm.tm_wday + 7) % 7, period_);
    } else if (mode == String("M")) {
        mode_ = kMonthly;
        lastDay_ = mnDay == String("L");
        period_ = GetMonthDays(tm.tm_year, tm.tm_mon) * 86400;
        // The last day of this month, or the 1st: today or next month's.
        int offset = lastDay_ ? GetMonthDays(tm.tm_year, tm.tm_mon) - tm.tm_mday
                              : tm.tm_mday == 1 ? 0 : GetMonthDays(tm.tm_year, tm.tm_mon) - tm.tm_mday + 1;
        // On 10 April the offset is 20 for the last day, the 30th, and 21 for the 1st, where day
        // 31 becomes 1 May.
        Schedule(now, hour, minute, offset, period_);
    } else {
        // Nothing to follow: no report goes out until a schedule is set,
        // not even after a test report.
        status_ = kRptNoReportDue;
        scheduled_ = 0;
        return;
    }
    scheduled_ = 1;
    status_ = kRptNextReportIn;
}

// Mode "C" is a single report over a fixed range of dates; the other modes use the common
// schedule.
void CUserlogReport::ReadACF() {
    if (Get(Key("RptMode")) != String("C")) {
        CAutoReport::ReadACF();
        return;
    }
    String startDate = Get(String("LogStartDate")), endDate = Get(String("LogEndDate"));
    String startTime = Get(Key("StartTime")), endTime = Get(Key("EndTime"));
    if (startDate == cachedStartDate_ && endDate == cachedEndDate_ && startTime == cachedStartTime_ &&
        endTime == cachedEndTime_ && time_delta.load() == clockStamp_.load())
        return;
    cachedStartDate_ = startDate, cachedEndDate_ = endDate, cachedStartTime_ = startTime, cachedEndTime_ = endTime;
    clockStamp_ = time_delta.load();
    attempts_ = 0;
    // Forgetting the common settings makes a return from the custom range to an unchanged daily
    // schedule calculate its slot again.
    cachedMode_ = cachedDayTime_ = cachedWkDay_ = cachedBiWkDay_ = cachedMnDay_ = String("");
    if (startDate.length != 8 || endDate.length != 8) return;
    sendVia_ = Get(Key("SendVia")) == String("EMail") ? 1 : 2;
    // Reads two digits at positions 0, 3 and 6 and ignores the separators, hence the length test
    // before it. "03/15/24" with time 510 passes 3, 15, 2024, 8 and 30.
    auto moment = [](const String& date, const String& time) {
        const char* d = date.c_str();
        auto two = [&](int at) { return (d[at] - '0') * 10 + (d[at + 1] - '0'); };
        int minutes = DecimalInt(time.c_str());
        return DateToTime(two(0), two(3), 2000 + two(6), minutes / 60, minutes % 60, 0);
    };
    mode_ = kCustom;
    const time_t start = moment(startDate, startTime), end = moment(endDate, endTime);
    // The report falls due when its range ends, and the start of the range stands in as the
    // previous report time.
    next_ = base_ = static_cast<int32_t>(end);
    previous_ = static_cast<int32_t>(start);
    const time_t now = plat::time();
    // A range that is reversed, longer than 31 days (2678400 seconds) or already over gets no
    // schedule.
    if (end < start || end - start > 2678400 || end < now) {
        status_ = kRptNoReportDue;
        scheduled_ = 0;
    } else {
        scheduled_ = 1;
        status_ = kRptNextReportIn;
    }
}

// Taking a due report clears armed_, so it is taken once; HandleReport, or a failed thread start,
// sets it again. After a clock correction nothing falls due until ReadACF has calculated the slot
// with the new time_delta.
int CAutoReport::isReportTime() {
    const time_t now = plat::time();
    if (!enabled_.load() || status_.load() != kRptNextReportIn || !armed_.load() ||
        clockStamp_.load() != time_delta.load() || now <= static_cast<time_t>(next_.load()))
        return 0;
    overdue_ = static_cast<int32_t>(now - next_.load());
    armed_ = 0;
    return 1;
}

// A disabled report does not read its schedule; that happens when a change enables it. Only the
// bits in mine are cleared from the change byte, so the data-log report leaves the others
// standing, while the status report passes 0xFF and clears them all.
int CAutoReport::CheckSchedule(int changed, const char* enableKey, int flag, uint8_t mine) {
    if (busy_.load()) return 0;
    if (changed) {
        enabled_ = Get(String(enableKey)) == String("y") ? 1 : 0;
        if (enabled_) ReadACF();
        gFlags.change[flag].fetch_and(static_cast<uint8_t>(~mine));
    }
    // An expiry of 0 means there is no file to remove. HandleReport sets it to 14 days ahead when
    // it makes a monthly report.
    if (kind_ == kDatalog && enabled_ && scheduled_ && (mode_ == kMonthly || mode_ == kCustom)) {
        int32_t expiry = fileExpiry_.load();
        if (expiry != 0 && plat::time() >= static_cast<time_t>(expiry)) {
            delete_file(kReportFile);
            fileExpiry_ = 0;
        }
    }
    if (!isReportTime()) return 0;
    ReportHandler();
    return 1;
}

int CStatusReport::CheckAndUpdate(int changed) { return CheckSchedule(changed, "StRptEnable", kChgStatusReport, 0xFF); }

int CUserlogReport::CheckAndUpdate(int changed) {
    return CheckSchedule(changed, "LogRptEnable", kChgDatalogReport, kChangeReportBit);
}

// Only scheduled tries are counted, so a test report does not use up the retries of SendEmail.
// busy_ is set before the thread starts so that the scan cannot touch the schedule in between.
void CAutoReport::ReportHandler() {
    SetStatus(kRptTimeToSend);
    if (!testRequest_.load()) ++attempts_;
    busy_ = 1;
    // Shown before the thread starts: a thread that finishes first must not
    // have its "next report" overwritten, or the report would never be due.
    SetStatus(kRptWaitingForDevice);
    if (startThread(HandleReport, 0x4000, this) != 0) {
        // No thread: the report stays due for the next scan.
        SetStatus(kRptNextReportIn);
        armed_ = 1;
        busy_ = 0;
        return;
    }
    printf("Handle Report\n");
}

void CAutoReport::RequestTest() {
    if (testRunning_.load() || busy_.load()) {
        // Sent once the report on its way is done; the handler looks after
        // it has cleared its busy mark, this after it set the request.
        testQueued_ = 1;
        // If the report ended in the meantime, both sides may see the request; the exchange hands
        // it to just one of them. As it is a flag and not a count, several requests during one
        // report lead to one test.
        if (busy_.load() || !testQueued_.exchange(0)) return;
    }
    testRequest_ = 1;
    ReportHandler();
}

// Runs on the report thread. The lock covers the whole job, so a second report waits here until
// the first has finished.
void HandleReport(void* arg) {
    CAutoReport* r = static_cast<CAutoReport*>(arg);
    {
        CritLock hold(gAutoReport);
        const bool test = r->testRequest_.load() != 0;
        if (test) r->testRunning_ = 1;
        if (r->kind_ == CAutoReport::kDatalog) {
            r->SetStatus(kRptGeneratingReport);
            // A retry skips the backup and so keeps the report file made for the failed attempt.
            if (!r->retryPending_.load()) {
                if (r->mode_ == CAutoReport::kMonthly) r->fileExpiry_ = static_cast<int32_t>(plat::time() + 1209600);
                Userlog.MakeBackup(kReportFile);
            }
        }
        r->SetStatus(kRptGetConnectionInfo);
        int result = r->sendVia_ == 1 ? r->SendEmail() : 0;
        // SendEmail has already put the retry time into next_, so the slot must not be advanced
        // here. A test report leaves the planned slot alone as well.
        if (r->retry_.load()) {
            r->SetStatus(kRptNextReportIn);
            r->retry_ = 0;
        } else {
            if (test) {
                r->testRunning_ = 0;
                r->testRequest_ = 0;
            } else {
                r->SetNextReportTime();
            }
            // The custom report keeps the "No Report Due" that SetNextReportTime gave it, so it
            // does not go out a second time.
            if (r->mode_ != CAutoReport::kCustom) r->SetStatus(kRptNextReportIn);
        }
        // This result does not count toward the attempt limit: the next try starts again at 1, so
        // the retries go on.
        if (result == -68) r->attempts_ = 0;
        r->armed_ = 1;
        // The pause is taken with the lock held and busy_ still set, which keeps the next report
        // at least five seconds away.
        CAutoReport::sleep(5000);
    }
    r->busy_ = 0;
    if (r->testQueued_.exchange(0)) r->RequestTest();
}

// Steps from the planned slot and not from the time of sending: a daily 08:00 report that went out
// at 08:30 after two retries is next due at 08:00. A test period of 1 to 600 replaces the normal
// step with that many seconds.
void CAutoReport::SetNextReportTime() {
    if (mode_ == kCustom) {
        SetStatus(kRptNoReportDue);
        attempts_ = 0;
        return;
    }
    lastSlot_ = base_.load();
    const int32_t tp = testPeriod_.load();
    time_t next;
    if (tp >= 1 && tp <= 600) {
        next = base_.load() + tp;
    } else if (mode_ == kMonthly) {
        next = MonthSlot(base_.load(), 1, lastDay_);
    } else {
        next = base_.load() + period_.load();
    }
    next_ = base_ = static_cast<int32_t>(next);
    previous_ = static_cast<int32_t>(mode_ == kMonthly && !(tp >= 1 && tp <= 600) ? MonthSlot(next, -1, lastDay_)
                                                                                     : next - period_.load());
    sent_ = 0;
    SetStatus(kRptSetNextTime);
    Userlog.UpdateStartDate();
    attempts_ = 0;
}

// Returns 0 on success. A failed scheduled report leaves a retry behind for HandleReport; a failed
// test does not.
int CAutoReport::SendEmail() {
    const bool test = testRequest_.load() != 0;
    const char* body = "See attachment for report";
    String prefix(test ? "(Test)" : "");
    String date = MessageDateText();
    Omf::OmfTmpMsgRec record;
    memset(&record, 0, sizeof record);
    record.type = kind_ == kDatalog ? 68 : test ? 84 : 83;
    int result = ShouldItForwardMessage(1);
    // With these two results no message is created and only the report log gets an entry, but the
    // result still counts as a failure below and leads to a retry.
    if (result == -70 || result == -71) {
        long now = static_cast<long>(plat::time());
        reportlog.Update(&record, &now, record.type, 'U', attempts_.load(), result);
    } else if (kind_ == kStatus) {
        String subject = prefix + "Status report " + date;
        result = CrtSysSumEmlMsg(subject.c_str(), body, "HTML", record.type, attempts_.load(), &record);
    } else {
        String subject = prefix + "Datalog report " + date;
        result = CrtDatalogEmlMsg(subject.c_str(), body, attempts_.load(), &record);
    }
    Trace(3, "Done Sending Report.");
    if (result != 0 && !test) {
        // ReportHandler has already counted this try, so failures 1 to 4 each ask for another in
        // 900 seconds and the fifth gives up. Only next_ moves; base_ keeps the planned slot.
        if (attempts_.load() <= 4) {
            next_ = static_cast<int32_t>(plat::time() + 900);
            retry_ = 1;
            retryPending_ = 1;
        } else {
            // Given up: the next report takes fresh records, not these.
            retryPending_ = 0;
        }
    } else if (result == 0) {
        sent_ = 1;
        retryPending_ = 0;
        SetStatus(kRptForwardSuccess);
        // Leaves the success message readable before HandleReport replaces the status.
        sleep(5000);
    }
    printf("Leaving send email..\n");
    return result;
}
