// The active data log: every ten minutes or so a fixed-width text record of
// the live values, kept in the ring log "Active" every ActiveLogPeriod
// minutes, and handed to the user log on every pass.
#pragma once
#include <atomic>
#include <cstdint>
#include <ctime>

#include "alarms/datalog_format.h"
#include "core/clog.h"

class CDatalog : public CLog {
public:
    static constexpr int kDefaultPeriod = 1200;  // minutes
    static constexpr uint32_t kRecordLength = kDatalogRecordLength;

    CDatalog();
    ~CDatalog() override;

    // Period in minutes (0 or less: the default). Starts the writer thread
    // once per process; the result of starting it (0 started, 1 failed).
    int Init(int period);
    int Update() override;
    int Report(char*, int) override { return 0; }
    int LogActiveRecord(const char* record);
    // The three header lines into buffer; 0 without writing when the length
    // is below 4096. The text is cut to the buffer, always NUL-ended.
    int ReportHeader(char* buffer, int length);

    // The record of the live values at a time, still ending in a comma
    // (kRecordLength - 1 characters); buffer at least kRecordLength + 1.
    static int BuildRecord(char* buffer, time_t when);

    int Period() const { return period_; }
    int32_t ReloadCount() const { return reload_; }

    // The controller starts the writer thread; test programs and benchmarks
    // that link the log run its passes themselves.
    static std::atomic<bool> writerThread;

private:
    int32_t reload_ = 0;
    int32_t countdown_ = 0;
    uint32_t lastRecordTime_ = 0;
    int period_ = 0;
};

extern CDatalog Datalog;

// The writer thread's body; the argument is the log.
void DatalogThread(void* log);
// Page modules read the headers and where the oldest record starts.
char* GetActiveLogHeader(char* buffer, int length);
long GetActiveLogOffset();
const char* GetUserLogHeader();
