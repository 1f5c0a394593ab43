/*
 * Prints the live values as one fixed-width text record per pass and feeds two logs with it.
 * DatalogThread wakes about every ten minutes and calls Update, which gives the text from
 * BuildRecord to Userlog and then lets LogActiveRecord post it when the countdown runs out. Init
 * has to run first, since it sets the countdown and the comma positions before the thread starts.
 */
#include "alarms/datalog.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "alarms/datalog_columns.h"
#include "alarms/userlog.h"
#include "control/live_word.h"
#include "core/globals.h"
#include "core/live_data.h"
#include "core/thread.h"
#include "core/timer.h"
#include "core/trace.h"
#include "platform/plat.h"

// The data log comes first: the user log takes its comma positions.
CDatalog Datalog;
CDatalogReport Userlog;

std::atomic<bool> CDatalog::writerThread{false};

CDatalog::CDatalog() : CLog("Active", kRecordLength) {}
CDatalog::~CDatalog() {}

int CDatalog::Init(int period) {
    if (period <= 0) period = kDefaultPeriod;
    period_ = period;
    // Kept once: the mirror is never written, so it must not be evened out
    // against the records either.
    file_.SetMirror(false);
    CLog::Init();
    printf(".dl:: active log freq %d min\n", period);
    // The countdown is in ten-minute passes: the default 1200 gives 120. A period below 10 gives
    // 0, which the first decrement makes -1, so each pass is due.
    reload_ = countdown_ = period / 10;
    ComputeDatalogOffsets();
    static std::atomic<bool> started{false};
    // writerThread is tested first, so a call made while it is false does not use up the single
    // start.
    if (!writerThread.load() || started.exchange(true)) return 0;
    return _beginthread(DatalogThread, 10240, this);
}

namespace {

const char* DateFormat() {
    switch (gData.dateFormat) {
    case 1:
        return "%d/%m/%Y %X";
    case 2:
        return "%Y/%m/%d %X";
    default:
        return "%m/%d/%Y %X";
    }
}

// Value of column c of the live record, group by group.
float ColumnValue(int c) {
    // Group sizes and order have to match kDatalogLayout, or values land under the wrong title and
    // format. Column 20 loses 4, 4 and 8 on the way and ends as genericValue[4].
    if (c < 4) return LiveLoad(DD.sensor[c].value);
    if ((c -= 4) < 4) return LiveLoad(DD.sensor[c].temperature);
    if ((c -= 4) < 8) return LiveLoad(DD.in420mA[c]);
    if ((c -= 8) < 8) return LiveLoad(DD.genericValue[c]);
    if ((c -= 8) < 8) return LiveLoad(DD.levelValue[c]);
    if ((c -= 8) < 8) return LiveLoad(DD.analogFlow[c].rate);
    if ((c -= 8) < 8) return LiveLoad(DD.analogFlow[c].total);
    if ((c -= 8) < 9) return LiveLoad(DD.digitalFlow[c].rate);
    if ((c -= 9) < 9) return LiveLoad(DD.digitalFlow[c].total);
    if ((c -= 9) < 9) return LiveLoad(DD.pumpStroke[c].total);
    if ((c -= 9) == 0) return LiveLoad(DD.lsi);
    if (c == 1) return LiveLoad(DD.rsi);
    return LiveLoad(DD.cycles[c - 2]);
}

uint32_t ColumnFormat(int c) {
    for (int g = 0; g < kDatalogGroups; ++g) {
        if (c < kDatalogLayout[g].count) return DF[kDatalogLayout[g].format];
        c -= kDatalogLayout[g].count;
    }
    return DF[0];
}

}  // namespace

int CDatalog::BuildRecord(char* buffer, time_t when) {
    struct tm tm {};
    localtime_r(&when, &tm);
    char date[64];
    size_t n = strftime(date, sizeof date, DateFormat(), &tm);
    // A date that does not take its 19 places would move every column.
    if (n != kDatalogDateLength) snprintf(date, sizeof date, "%19s", "");
    memcpy(buffer, date, kDatalogDateLength);
    char* out = buffer + kDatalogDateLength;
    *out++ = ',';
    // Each call returns the field width plus its comma, so out lands on the next field; the length
    // comes to 732.
    for (int c = 0; c < kDatalogColumns; ++c) out += FormatDatalogValue(out, ColumnFormat(c), ColumnValue(c));
    *out = '\0';
    return static_cast<int>(out - buffer);
}

int CDatalog::Update() {
    char record[kRecordLength + 8];
    int length = BuildRecord(record, plat::time());
    if (gFlags.TakeChangeBit(kChgDatalogReport, kChangeDatalogBit)) {
        printf("reading datalog ACF entries\n");
        Userlog.ReadACF();
    }
    Userlog.SaveUserReport(record);
    // The user log has taken the text with its trailing comma. For the ring log CR replaces that
    // comma at 731 and LF follows at 732, making the 733 bytes of kRecordLength.
    record[length - 1] = '\r';
    record[length] = '\n';
    record[length + 1] = '\0';
    printf("Full data record length = %d\n", length + 1);
    return LogActiveRecord(record);
}

int CDatalog::LogActiveRecord(const char* record) {
    long now = rtime();
    if (--countdown_ > 0) return 0;
    lastRecordTime_ = static_cast<uint32_t>(now);
    // Reloaded before the Enabled test, so a disabled log keeps its rhythm.
    countdown_ = reload_;
    if (!Enabled()) return 0;
    return Post(record) ? 1 : 0;
}

int CDatalog::ReportHeader(char* buffer, int length) {
    if (!buffer || length < 4096) return 0;
    static DatalogColumn columns[kDatalogColumns];
    static CritSec lock;  // page requests come on several threads
    // The columns are shared by all callers, so the lock is held until the lines are built from
    // them.
    CritLock hold(lock);
    GatherDatalogColumns(gData.acf, columns);
    std::string lines[3] = {"Date,", ",", ","};
    for (const DatalogColumn& c : columns) {
        lines[0] += c.activeTitle;
        lines[1] += HeaderCell(c.name);
        lines[2] += HeaderCell(c.unit);
    }
    std::string text;
    for (std::string& l : lines) {
        EndHeaderLine(l);
        text += l;
    }
    size_t n = text.size() < static_cast<size_t>(length) ? text.size() : static_cast<size_t>(length) - 1;
    memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return 1;
}

void DatalogThread(void* arg) {
    CDatalog* log = static_cast<CDatalog*>(arg);
    Userlog.Init();
    Userlog.ReadACF();
    for (;;) {
        time_t now = plat::time();
        struct tm tm {};
        localtime_r(&now, &tm);
        // Sleeps to one second past the minute: from 12:00:37 it takes 564 s, to 12:10:01.
        // Starting from the clock each time keeps the duration of Update from adding up.
        Sleep(static_cast<unsigned long>(601 - tm.tm_sec) * 1000UL);
        if (gFlags.systemState.load() == kStateUpgrading || gFlags.stop.load()) _endthread();
        log->Update();
        Trace(3, "datalog updated");
    }
}

char* GetActiveLogHeader(char* buffer, int length) {
    return Datalog.ReportHeader(buffer, length) ? buffer : nullptr;
}

long GetActiveLogOffset() {
    long records = Datalog.LogFile().NumFileRecords();
    long position = Datalog.Position();
    // Position 3 in a longer file gives 3 * 733 = 2199. A position equal to the record count gives
    // 0.
    return records == position || position < 0 ? 0 : position * static_cast<long>(CDatalog::kRecordLength);
}

const char* GetUserLogHeader() { return Userlog.HeaderText(); }
