// The two scheduled reports: the status report and the data-log report,
// each on its own schedule from [Auto Report]. The control scan checks the
// schedules; a due report is built and handed on on a thread of its own.
#pragma once
#include <atomic>
#include <cstdint>
#include <ctime>

#include "core/String.h"
#include "core/critsec.h"

enum REPORTING_STATUS : int32_t {
    kRptNotReady = 0,
    kRptInitializing = 1,
    kRptNextReportIn = 2,
    kRptTimeToSend = 3,
    kRptWaitingForDevice = 4,
    kRptGetConnectionInfo = 5,
    kRptGeneratingReport = 14,
    kRptSetNextTime = 18,
    kRptMakeLogEntry = 19,
    kRptNoReportDue = 20,
    kRptForwardSuccess = 24,
};
constexpr int kReportMessages = 25;
extern const char* const gReportMessages[kReportMessages];

class CAutoReport {
public:
    enum Kind : int32_t { kStatus = 1, kDatalog = 2 };
    enum Mode : int32_t { kDaily = 1, kWeekly = 2, kBiWeekly = 3, kMonthly = 4, kCustom = 5, kHourly = 6 };

    explicit CAutoReport(int kind);

    virtual void Init() { CheckAndUpdate(1); }
    virtual int CheckAndUpdate(int changed) = 0;
    virtual void ReadACF();

    void SetStatus(int status);
    int Status() const { return status_.load(); }
    const char* StatusText() const;
    int isReportTime();
    void SetNextReportTime();
    void ReportHandler();
    int SendEmail();
    // The web's "send a status report now".
    void RequestTest();

    static int GetMonthDays(int yearSince1900, int month0);
    static int getDayNumber(const String& day);

    bool Enabled() const { return enabled_.load() != 0; }
    int Mode() const { return mode_.load(); }
    uint32_t NextReportTime() const { return static_cast<uint32_t>(next_.load()); }
    uint32_t PreviousReportTime() const { return static_cast<uint32_t>(previous_.load()); }
    int Attempts() const { return attempts_.load(); }
    bool Busy() const { return busy_.load() != 0; }

    // Test seams: how the report thread is started and how it waits.
    static int (*startThread)(void (*fn)(void*), unsigned int stack, void* arg);
    static void (*sleep)(unsigned long ms);

    friend void HandleReport(void* report);

protected:
    ~CAutoReport() = default;
    // The common scan step: enable key, schedule, due test.
    // mine: the bits of the change byte this schedule reads and clears.
    int CheckSchedule(int changed, const char* enableKey, int flag, uint8_t mine);
    void Schedule(time_t now, int hour, int minute, int dayOffset, int32_t period);
    String Key(const char* name) const;

    String cachedMode_, cachedDayTime_, cachedWkDay_, cachedBiWkDay_, cachedMnDay_;
    std::atomic<int32_t> next_{0};
    std::atomic<int32_t> sent_{0};
    std::atomic<int32_t> attempts_{0};
    int32_t kind_;
    std::atomic<int32_t> mode_{0};
    std::atomic<int32_t> sendVia_{1};
    std::atomic<int32_t> status_{0};
    std::atomic<int32_t> period_{0};
    std::atomic<int32_t> testPeriod_{0};
    std::atomic<int32_t> enabled_{0};
    std::atomic<int32_t> previous_{0};
    std::atomic<int32_t> base_{0};
    std::atomic<int32_t> testRequest_{0};
    std::atomic<int32_t> testQueued_{0};  // asked for while a report was on its way
    std::atomic<int32_t> overdue_{0};
    std::atomic<int32_t> retry_{0};
    std::atomic<int32_t> retryPending_{0};
    std::atomic<int32_t> fileExpiry_{0};
    std::atomic<int32_t> scheduled_{1};
    std::atomic<int32_t> armed_{1};
    std::atomic<int32_t> busy_{0};
    std::atomic<int32_t> clockStamp_{0};
    std::atomic<int32_t> testRunning_{0};
    // The last slot a report went out for: a clock set back never sends the
    // same slot twice.
    std::atomic<int32_t> lastSlot_{0};
    bool lastDay_ = false;  // monthly on the last day of the month
};

class CStatusReport : public CAutoReport {
public:
    CStatusReport() : CAutoReport(kStatus) {}
    int CheckAndUpdate(int changed) override;
};

class CUserlogReport : public CAutoReport {
public:
    CUserlogReport() : CAutoReport(kDatalog) {}
    int CheckAndUpdate(int changed) override;
    void ReadACF() override;

private:
    String cachedStartDate_, cachedStartTime_, cachedEndDate_, cachedEndTime_;
};

extern CStatusReport StatusReport;
extern CUserlogReport DatalogReport;
// Lets one report thread build and send at a time.
extern CritSec gAutoReport;

void HandleReport(void* report);
