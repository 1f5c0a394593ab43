/*
 * Keeps the user log, a reduced copy of the data-log records: just the chosen columns, at a set
 * period, inside a time window. ReadACF works out the window, the period and the byte ranges to
 * copy, and removes the file when a new start, period or column choice no longer fits it.
 * SaveUserReport cuts full records down by those ranges, so ReadACF has to have found the column
 * layout first. MakeBackup moves the records out and writes user.hdr, under the lock that the
 * data-log e-mail also holds while it is built.
 */
#include "alarms/userlog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "alarms/auto_report.h"
#include "alarms/datalog_columns.h"
#include "alarms/userlog_copy.h"
#include "core/acf_vocab.h"
#include "core/delete_file.h"
#include "core/globals.h"
#include "core/section.h"
#include "core/sysutil.h"
#include "core/timer.h"
#include "net/message_services.h"
#include "platform/plat.h"

namespace {

constexpr char kHeaderFile[] = "user.hdr";

std::string Value(const char* section, const char* key) {
    IniSection* acf = gData.acf;
    return acf ? acf->getFieldValue(String(section), String(key)).c_str() : "";
}

bool Chosen(const char* tmpl, int pos, int n) {
    IniSection* acf = gData.acf;
    if (!acf) return false;
    return acf->getFieldValue(String("Data Logging"), AcfKey(String(tmpl), pos, n)) == String("yes");
}

// The [Data Logging] key of each column, with its digit position.
struct ColumnKey {
    const char* tmpl;
    int pos;
    int count;
};
// The order must follow the column numbers, as ColumnChosen finds a key by subtracting counts.
// Column 10 loses 4 and 4, leaving 2 in the group of AXMeas, so its key is A3Meas.
const ColumnKey kColumnKeys[] = {
    {"SXMeas", 1, 4},   {"TXMeas", 1, 4},    {"AXMeas", 1, 8},     {"GXMeas", 1, 8},    {"ALXMeas", 2, 8},
    {"AFMXRate", 3, 8}, {"AFMXTotal", 3, 8}, {"DFMXRate", 3, 9},   {"DFMXTotal", 3, 9}, {"PFXTotal", 2, 9},
    {"lsi", -1, 1},     {"rsi", -1, 1},      {"rxcoc", 1, 8},
};

bool ColumnChosen(int column) {
    for (const ColumnKey& k : kColumnKeys) {
        if (column >= k.count) {
            column -= k.count;
            continue;
        }
        if (k.pos < 0) {
            IniSection* acf = gData.acf;
            return acf && acf->getFieldValue(String("Data Logging"), String(k.tmpl)) == String("yes");
        }
        return Chosen(k.tmpl, k.pos, column + 1);
    }
    return false;
}

bool SameRanges(const CDatalogReport::Range* a, const CDatalogReport::Range* b) {
    for (int i = 0; i < CDatalogReport::kRanges; ++i) {
        if (a[i].first != b[i].first || a[i].last != b[i].last) return false;
        // A last of 0 ends both lists; entries behind it may be left over from an earlier choice
        // and are not compared.
        if (a[i].last == 0) return true;
    }
    return true;
}

}  // namespace

time_t GetACFLogTime(const char* section, const char* key) {
    std::string v = Value(section, key);
    // Padding keeps substr(6, 2) from throwing on a short or empty value.
    if (v.size() < 8) v.resize(8, ' ');
    auto two = [&](size_t at) { return DecimalInt(v.substr(at, 2).c_str()); };
    return DateToTime(two(0), two(3), two(6), 0, 0, 0);
}

CDatalogReport::CDatalogReport() : CLog("User", 1) {
    memset(ranges_, 0, sizeof ranges_);
}

CDatalogReport::~CDatalogReport() { delete[] header_; }

int CDatalogReport::UserRecordLength() const {
    // Must match what SaveUserReport puts together: the date and a blank are the 20, CR and LF the
    // 2. Ranges 40 to 53 and 60 to 66 give 22 + 14 + 7 = 43.
    int length = 20 + 2;
    for (int i = 1; i < kRanges && ranges_[i].last != 0; ++i) length += ranges_[i].last - ranges_[i].first + 1;
    return length;
}

void CDatalogReport::ReadACF() {
    // A report moving the records out must not meet the log being started
    // afresh here.
    CritLock hold(csCrtDatalogEmlMsg);
    if (datalog_offsets[0] == 0) {
        // The -1 makes SaveUserReport call ReadACF again if columns from an earlier read are in
        // place; with none, the last of 0 makes that method return without writing.
        ranges_[0].first = -1;
        return;
    }
    // Window and period.
    bool manual = Value("Log Data", "ManualLogEnable") == "yes";
    if (manual || DatalogReport.Enabled()) {
        uint32_t newStart;
        int32_t newPeriod;
        if (manual) {
            newStart = static_cast<uint32_t>(GetACFLogTime("Log Data", "LogStartDate"));
            // The added day keeps the whole of the end date inside the window.
            windowEnd_ = static_cast<uint32_t>(GetACFLogTime("Log Data", "LogEndDate") + 86400);
            // Counts calls of SaveUserReport: a LogPeriod of 60 gives 6, so every sixth record in
            // the window is written. A value below 10 gives 0, which writes every one.
            newPeriod = DecimalInt(Value("Log Data", "LogPeriod").c_str()) / 10;
        } else {
            windowEnd_ = DatalogReport.Mode() == CAutoReport::kCustom ? DatalogReport.NextReportTime() : 0;
            newStart = DatalogReport.PreviousReportTime();
            newPeriod = DecimalInt(Value("Auto Report", "LogPeriod").c_str()) / 10;
        }
        // No window yet, as after a start: the settings are taken over without removing the file,
        // so a restart alone does not cost the records already logged.
        if (windowStart_ == 0) {
            windowStart_ = newStart;
            reload_ = countdown_ = newPeriod;
        }
        if (newStart != windowStart_ || newPeriod != reload_) {
            windowStart_ = newStart;
            reload_ = countdown_ = newPeriod;
            file_.Remove();
        }
    } else {
        windowStart_ = windowEnd_ = 0;
    }

    if (!header_) header_ = new char[kHeaderSize];
    Range ranges[kRanges];
    BuildColumns(ranges, header_);

    if (ranges_[0].last == 0) {
        StoreRanges(ranges);
        printf("New user.log\n");
    } else if (!SameRanges(ranges, ranges_)) {
        printf("Changed user.log (fields)\n");
        file_.Remove();
        StoreRanges(ranges);
        position_ = 0;
    }
    // Has to follow StoreRanges, since the length is summed from ranges_.
    file_.SetRecordLength(static_cast<uint32_t>(UserRecordLength()));
    printf("user data log record size: %d\n", UserRecordLength());
}

void CDatalogReport::StoreRanges(const Range* ranges) {
    for (int i = 0; i < kRanges; ++i) {
        ranges_[i] = ranges[i];
        if (ranges[i].last == 0) break;
        printf("   user.log: %d->%d\n", static_cast<int>(ranges[i].first), static_cast<int>(ranges[i].last));
    }
}

void CDatalogReport::BuildColumns(Range* ranges, char* header) {
    static DatalogColumn columns[kDatalogColumns];  // only the writer thread reads the choice
    GatherDatalogColumns(gData.acf, columns);
    std::string lines[3] = {"Date,", ",", ","};
    int n = 0;
    ranges[n++] = {0, kDatalogDateLength};
    for (int c = 0; c < kDatalogColumns; ++c) {
        if (!columns[c].present || !ColumnChosen(c)) continue;
        const int at = datalog_offsets[c], w = ColumnWidth(c);
        // Both ends are inclusive and take in the byte after the column. A column at 40 of width 6
        // gives 40 to 46; the next one at 47 joins it as 40 to 53, saving a range.
        if (ranges[n - 1].last == at - 1) {
            ranges[n - 1].last = at + w;
        } else if (n < kRanges - 1) {
            ranges[n++] = {at, at + w};
        }
        lines[0] += columns[c].userTitle;
        lines[1] += HeaderCell(columns[c].name);
        lines[2] += HeaderCell(columns[c].unit);
    }
    ranges[n] = {0, 0};
    std::string text;
    for (std::string& l : lines) {
        EndHeaderLine(l);
        text += l;
    }
    size_t len = text.size() < kHeaderSize ? text.size() : kHeaderSize - 1;
    memcpy(header, text.data(), len);
    header[len] = '\0';
}

int CDatalogReport::SaveUserReport(const char* record) {
    const long now = static_cast<long>(plat::time());  // the window is calendar time
    printf("Attempt to save user log record.\n");
    const uint32_t start = windowStart_, end = windowEnd_;
    printf("user log: from %d to %d, now=%d\n", static_cast<int>(start), static_cast<int>(end), static_cast<int>(now));
    char text[64];
    for (uint32_t t : {start, end}) {
        time_t when = t;
        struct tm tm {};
        localtime_r(&when, &tm);
        strftime(text, sizeof text, "%c", &tm);
        printf(t == start ? "..ul start: %s\n" : "..ul end  : %s\n", text);
    }
    if (!record || now < static_cast<long>(start) || (end != 0 && now > static_cast<long>(end))) return 0;
    if (--countdown_ > 0) return 0;
    countdown_ = reload_;

    int bad = 0;
    for (int i = 0; i < kRanges && ranges_[i].last != 0;) {
        const Range& r = ranges_[i];
        if (r.first < 0 || r.first > 732 || r.last < 0 || r.last > 732 || r.last < r.first) {
            // Three re-reads are tried; the fourth bad range gives up. Checking starts over at 0,
            // as ReadACF may have replaced all the ranges.
            if (++bad > 3) return 0;
            ReadACF();
            i = 0;
            continue;
        }
        ++i;
    }
    if (ranges_[0].last == 0) return 0;

    char out[kDatalogRecordLength + 8];
    memset(out, 0, sizeof out);
    memcpy(out, record, kDatalogDateLength);
    int at = kDatalogDateLength;
    out[at++] = ' ';
    for (int i = 1; i < kRanges && ranges_[i].last != 0; ++i) {
        int n = ranges_[i].last - ranges_[i].first + 1;
        memcpy(out + at, record + ranges_[i].first, static_cast<size_t>(n));
        at += n;
    }
    out[at++] = '\r';
    out[at++] = '\n';

    CritLock hold(csCrtDatalogEmlMsg);
    bool ok = Enabled() && Write(out);
    printf("User log entry ");
    printf("%s.\n", ok ? "success" : "failed");
    return ok ? 1 : 0;
}

int CDatalogReport::MakeBackup(const char* name) {
    // Under the user-log lock: a record written during the move would be
    // lost or torn.
    CritLock hold(csCrtDatalogEmlMsg);
    int ok = file_.SaveFile(name);
    position_ = 0;
    UpdateRecordPointers();
    // Removed first so that, without a header in memory, no outdated user.hdr is left for the
    // data-log e-mail to pick up.
    delete_file(kHeaderFile);
    if (header_) {
        if (FILE* f = fopen(kHeaderFile, "we")) {
            fputs(header_, f);
            fclose(f);
        }
    }
    return ok;
}

bool CDatalogReport::CopyUserlog(const char* path) {
    FILE* out = path ? fopen(path, "we") : nullptr;
    if (!out) return false;
    if (header_) fputs(header_, out);
    bool ok = true;
    if (!file_.CopyFileTo(out)) {
        printf("Unable to copy  ");
        // A log with no file yet is no failure: the copy then holds the header alone.
        ok = file_.NumFileRecords() == 0 && file_.LastError() == ENOENT;
    }
    ok = ok && !ferror(out) && fflush(out) == 0 && plat::fsync(fileno(out)) == 0;
    // fclose stands first so the file is closed even when an earlier step failed.
    return fclose(out) == 0 && ok;
}

// Moves the start on without removing the file. In automatic mode the next ReadACF then finds the
// start unchanged and keeps the records.
void CDatalogReport::UpdateStartDate() { windowStart_ = DatalogReport.PreviousReportTime(); }

int CDatalogReport::Report(char* buffer, int length) {
    // The header is copied only when it fits with its end mark: 10 characters need a length of 11.
    // A negative length counts as 0 instead of becoming a huge size_t.
    if (buffer && header_ && strlen(header_) < static_cast<size_t>(length > 0 ? length : 0))
        strcpy(buffer, header_);
    return 1;
}

bool CopyUserLogTo(const char* path) { return Userlog.CopyUserlog(path); }
