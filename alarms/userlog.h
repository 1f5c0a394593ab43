// The user log: the columns of the active data log the user chose, within a
// time window and at a period of their own, in the ring log "User"; moved
// out to the report file for each data-log report, copied for the export.
#pragma once
#include <atomic>
#include <cstdint>
#include <ctime>

#include "core/clog.h"

class CDatalogReport : public CLog {
public:
    struct Range {
        int32_t first;
        int32_t last;
    };
    static constexpr int kRanges = 74;
    static constexpr int kHeaderSize = 4096;

    CDatalogReport();
    ~CDatalogReport() override;

    int Update() override { return 0; }
    int Report(char* buffer, int length) override;
    int IsEmpty() const { return 0; }

    void ReadACF();
    int SaveUserReport(const char* activeRecord);
    int MakeBackup(const char* name);
    // Header and records into a new file at path; false when it could not
    // be made or written in full.
    bool CopyUserlog(const char* path);
    void UpdateStartDate();

    const char* HeaderText() const { return header_; }
    const Range* Ranges() const { return ranges_; }
    uint32_t WindowStart() const { return windowStart_.load(); }
    uint32_t WindowEnd() const { return windowEnd_.load(); }
    int32_t ReloadCount() const { return reload_; }
    // Bytes of one user record of the current column choice.
    int UserRecordLength() const;

private:
    void BuildColumns(Range* ranges, char* header);
    void StoreRanges(const Range* ranges);

    Range ranges_[kRanges];
    char* header_ = nullptr;
    std::atomic<uint32_t> windowStart_{0};
    std::atomic<uint32_t> windowEnd_{0};
    int32_t reload_ = 0;
    int32_t countdown_ = 0;
};

extern CDatalogReport Userlog;

// Local midnight of a date kept as mm/dd/yy under the key.
time_t GetACFLogTime(const char* section, const char* key);
