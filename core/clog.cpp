#include "core/clog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "core/globals.h"
#include "core/log_writer.h"
#include "core/section.h"
#include "core/sysutil.h"
#include "platform/plat.h"

namespace {
const char kDiagnostics[] = "Diagnostics";
}  // namespace

// The record file appears with the log's first record (Write creates the
// copies when they are missing), in the program's working folder.
CLog::CLog(const char* name, uint32_t recordLength)
    : name_(name), file_(name, recordLength, File2::kCreateOnWrite) {}

// A log that goes away first lets the writer finish with it.
CLog::~CLog() {
    if (pending_.load() != 0) LogWriter::Flush(2000);
}

String CLog::ConfigValue(const char* section, const char* key) {
    IniSection* store = gData.acf;
    if (!store) return String("");
    return store->getFieldValue(String(section), String(key));
}

long CLog::ConfiguredSize(const char* name) {
    String key = String(name) + "LogSize";
    return DecimalInt(ConfigValue(kDiagnostics, key.c_str()).c_str());
}

String CLog::PointerFileName(int which) const { return name_ + (which == 0 ? ".fp0" : ".fp1"); }

int32_t CLog::ReadPointerFile(int which) const {
    String path = PointerFileName(which);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    unsigned char bytes[4];
    ssize_t n = ::read(fd, bytes, sizeof bytes);
    ::close(fd);
    return n == 4 ? static_cast<int32_t>(GetLe32(bytes)) : -1;
}

void CLog::UpdateRecordPointers() {
    unsigned char bytes[4];
    PutLe32(bytes, static_cast<uint32_t>(position_));
    for (int which = 0; which < 2; ++which) {
        String path = PointerFileName(which);
        // Rewritten in place, never truncated first: a file cut short by a
        // power cut between the two steps would lose the position.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) continue;
        (void)::pwrite(fd, bytes, sizeof bytes, 0);
        plat::fsync(fd);  // fp0 is on the disk before fp1 is touched
        ::close(fd);
        File2::Step(which == 0 ? "fp0" : "fp1");
    }
}

void CLog::Init() {
    const char* name = name_.c_str();
    // A main copy lost in a power cut is restored before the records are
    // counted, or the position would be taken back to 0.
    file_.CheckFiles();
    long records = file_.NumFileRecords();
    position_ = -1;
    size_ = static_cast<int32_t>(ConfiguredSize(name));
    if (size_ < 1) return;

    int32_t rp0 = ReadPointerFile(0);
    int32_t rp1 = ReadPointerFile(1);
    const int32_t stored0 = rp0, stored1 = rp1;
    if (rp0 == 0) printf("%s: rp0 read 0\n", name);
    if (rp1 == 0) printf("%s: rp1 read 0\n", name);
    if (rp0 == -1) rp0 = rp1;
    if (rp1 == -1) rp1 = rp0;

    // fp0 is written first, so a cut between the two writes leaves fp0 one
    // ahead of fp1 (or 0 against size - 1 at the wrap).
    long long p0 = rp0, p1 = rp1;
    bool agree = p0 == p1 || p1 == p0 + 1 || p0 == p1 + 1 || (p0 == 0 && p1 == size_ - 1LL);
    if (agree) {
        position_ = rp0;
    } else {
        printf("%s: ptr mismatch rp0: %d rp1: %d\n", name, static_cast<int>(rp0), static_cast<int>(rp1));
        position_ = 0;
    }
    if (position_ == -1) {
        position_ = 0;
        printf("%s: rp missing\n", name);
    }
    if (position_ >= size_ || position_ < 0) {
        printf("%s: ptr range rp0: %d max: %d\n", name, static_cast<int>(position_), static_cast<int>(size_));
        position_ = 0;
    }
    if (position_ > records) {
        printf("%s: ptr file range rp0: %d file: %d\n", name, static_cast<int>(position_), static_cast<int>(records));
        position_ = static_cast<int32_t>(records);
    }
    printf("%s: rp: %d\n", name, static_cast<int>(position_));
    fflush(stdout);
    // Both files hold the position again before the first write: a second
    // cut between the two pointer writes must not leave them two apart.
    if (stored0 != position_ || stored1 != position_) UpdateRecordPointers();
}

bool CLog::Write(const void* record) {
    if (!record || file_.RecordLength() == 0) return false;
    if (!file_.WriteRec(position_, record)) {
        // A failed write over existing records keeps the position, so the
        // pointers never run ahead of what is stored.
        if (file_.NumFileRecords() != 0) return false;
        file_.init(name_.c_str());
        position_ = 0;
        if (!file_.WriteRec(position_, record)) return false;
    }
    if (++position_ >= size_) position_ = 0;
    UpdateRecordPointers();
    return true;
}

bool CLog::Post(const void* record) {
    const uint32_t length = file_.RecordLength();
    if (!record || length == 0 || !Enabled()) return false;
    std::shared_ptr<unsigned char[]> copy(new unsigned char[length]);
    memcpy(copy.get(), record, length);
    ++pending_;
    bool queued = LogWriter::Post([this, copy] {
        Write(copy.get());
        --pending_;
    });
    if (!queued) --pending_;
    return queued;
}

bool CLog::PostJob(std::function<void()> job) {
    ++pending_;
    bool queued = LogWriter::Post([this, job] {
        job();
        --pending_;
    });
    if (!queued) --pending_;
    return queued;
}

bool CStampedLog::WriteStamped(uint32_t word) {
    unsigned char record[kRecordLength];
    PutLe32(record, static_cast<uint32_t>(plat::time()));
    PutLe32(record + 4, word);
    return Write(record);
}

bool CStampedLog::PostStamped(uint32_t word) {
    unsigned char record[kRecordLength];
    PutLe32(record, static_cast<uint32_t>(plat::time()));
    PutLe32(record + 4, word);
    return Post(record);
}
