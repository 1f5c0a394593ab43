// A file kept twice, as the named file and a mirror copy, so that a copy
// damaged by a power cut can be restored from the other one. Records of a
// fixed length give the ring logs random access; text logs append.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "core/critsec.h"

class File2 {
public:
    explicit File2(const char* name);
    File2(const char* name, uint32_t recordLength);
    // Names the copies without creating them: for objects built before
    // main, which must not leave files in whatever folder a program starts.
    enum Deferred { kCreateOnWrite };
    File2(const char* name, uint32_t recordLength, Deferred);
    File2(const File2&) = delete;
    File2& operator=(const File2&) = delete;

    void init(const char* name, bool create = true);

    int Read(void* buffer, int length);
    int ReadAt(long position, void* buffer, int length);
    int ReadRec(long index, void* buffer);
    int WriteRec(long index, const void* data);
    int WriteAt(long position, const void* data, int length);
    int Append(const void* data, int length);
    int Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int VPrintf(const char* format, va_list arguments);
    long NumFileRecords();
    int Clear();
    int Remove();
    int SaveFile(const char* newName);
    int CopyFileTo(FILE* stream);
    int CheckFiles();

    const char* Name() const { return name_; }
    const char* MirrorName() const { return mirror_; }
    uint32_t RecordLength() const { return recordLength_; }
    int LastError() const { return lastError_; }
    bool ReadingMirror() const { return readingMirror_ != 0; }
    bool AtEnd() const { return atEnd_ != 0; }
    // A file kept once: writes go to the named copy alone and the copies
    // are not evened out first. The mirror is kept on by default.
    void SetMirror(bool on);
    // Logs whose record size follows their configuration.
    void SetRecordLength(uint32_t length);
    bool MirrorOn() const { return mirrorOff_ == 0; }

    // Test seam: called between the steps of a write, so a test can stop the
    // program at any of them as a power cut would. Null in the program.
    using StepHook = void (*)(const char* step);
    static StepHook stepHook;
    static void Step(const char* step) {
        if (stepHook) stepHook(step);
    }

private:
    static constexpr int kNameSize = 16;

    FILE* OpenCopy(const char* path, const char* mode);
    long CopySize(const char* path);          // of a copy that opens, else -1
    static long FileSize(const char* path);   // 0 when missing or not a file
    int ReadLocked(void* buffer, int length);
    int CheckFilesLocked();
    int EmptyBoth();  // both copies there and empty
    const char* BetterCopy();
    int WriteBoth(long position, const void* data, int length, bool append);

    char name_[kNameSize];
    char mirror_[kNameSize];
    int32_t readPosition_ = 0;
    uint32_t recordLength_ = 0;
    int32_t lastError_ = 0;
    uint8_t readingMirror_ = 0;
    uint8_t atEnd_ = 0;
    uint8_t mirrorOff_ = 0;
    CritSec lock_;
};
