// Base of every fixed-record log: a mirrored record file used as a ring.
// The record the next Write fills is kept outside the log, twice, in
// <name>.fp0 and <name>.fp1, so a position damaged by a power cut is noticed
// at start-up. The size in records is the [Diagnostics] <name>LogSize
// setting; a size below 1 leaves the log off.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>

#include "core/String.h"
#include "core/file2.h"

// Log records and position files are little-endian on every machine.
inline void PutLe32(unsigned char* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline uint32_t GetLe32(const unsigned char* in) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(in[i]) << (8 * i);
    return v;
}

class CLog {
public:
    CLog(const char* name, uint32_t recordLength);
    virtual ~CLog();
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    virtual int Update() = 0;
    virtual int Report(char* buffer, int length) = 0;

    void Init();
    // Queues a copy of the record for the log writer thread; false when the
    // log is off or the queue is full. Records reach the file in this order.
    bool Post(const void* record);
    // Writes the record now, on the calling thread: the writer's step, and
    // the start-up's. Never under a lock the scan, panel or web takes.
    bool Write(const void* record);
    void UpdateRecordPointers();

    // The configured size of the log with this name, 0 when unset.
    static long ConfiguredSize(const char* name);

    const String& Name() const { return name_; }
    File2& LogFile() { return file_; }
    int32_t Position() const { return position_; }
    bool Enabled() const { return size_ >= 1; }

protected:
    // A value of the live configuration, empty when there is none.
    static String ConfigValue(const char* section, const char* key);
    int32_t ReadPointerFile(int which) const;
    String PointerFileName(int which) const;

    // Queues a job on this log for the writer thread, in order with its records.
    bool PostJob(std::function<void()> job);

    String name_;
    File2 file_;
    // Moved by the writer thread, read by pages and reports on theirs.
    std::atomic<int32_t> position_{-1};
    std::atomic<int32_t> size_{0};
    std::atomic<int> pending_{0};  // jobs queued and not yet run
};

// A log whose records are the time and one 32-bit word.
class CStampedLog : public CLog {
public:
    static constexpr uint32_t kRecordLength = 8;
    explicit CStampedLog(const char* name) : CLog(name, kRecordLength) {}

protected:
    // The word stamped with the time now: written at once, or queued.
    bool WriteStamped(uint32_t word);
    bool PostStamped(uint32_t word);
};
