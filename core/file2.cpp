/*
 * Keeps a file in two copies, the named one and a .bak mirror, and writes them one after the
 * other, so an interrupted write leaves one copy whole. WriteAt and Append first even out the
 * lengths through CheckFilesLocked, then WriteBoth writes and syncs main before mirror. Reads use
 * the main copy and move to the mirror when main will not open. The files are opened and closed
 * within each call; what lasts between calls is the read position, the flags and the last error.
 * The helpers that use this state expect their caller to hold lock_.
 */
#include "core/file2.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/sysutil.h"
#include "core/trace.h"
#include "platform/plat.h"

File2::StepHook File2::stepHook = nullptr;

namespace {
constexpr int kEvenPiece = 512;
constexpr int kCopyPiece = 2047;

bool Exists(const char* path, struct stat* st = nullptr) {
    struct stat local;
    return stat(path, st ? st : &local) == 0;
}

// Byte offset of a record, or -1 when it cannot be one.
long RecordOffset(long index, uint32_t recordLength) {
    // The product is taken in 64 bits, because long may have 32. With records of 128 bytes, index
    // 3 gives 384, while index 20000000 would give 2560000000, above INT32_MAX, and is refused
    // with -1.
    if (index < 0 || recordLength == 0) return -1;
    long long offset = static_cast<long long>(index) * recordLength;
    return offset > INT32_MAX ? -1 : static_cast<long>(offset);
}
}  // namespace

// The record length stays 0, which selects text mode and makes ReadRec, WriteRec and
// NumFileRecords return 0.
File2::File2(const char* name) { init(name); }

File2::File2(const char* name, uint32_t recordLength) : recordLength_(recordLength) { init(name); }

// WriteAt opens the main copy without O_CREAT, so a file named this way has to be started by
// Append, Printf or Clear before records can be placed in it.
File2::File2(const char* name, uint32_t recordLength, Deferred) : recordLength_(recordLength) { init(name, false); }

// May be called again to move the object to another name: the read state and error start over, but
// the record length and mirror setting stay.
void File2::init(const char* name, bool create) {
    if (!name) {
        // A programming error: there is no file to fall back to.
        fprintf(stderr, "%s:%d: File2::init: Assertion `name != NULL' failed.\n", __FILE__, __LINE__);
        abort();
    }
    CritLock hold(lock_);
    readPosition_ = 0;
    lastError_ = 0;
    readingMirror_ = 0;
    atEnd_ = 0;
    name_[0] = mirror_[0] = '\0';

    // The mirror name is cut at the first dot: "event" gives event.log and event.bak, "event.dat"
    // gives event.dat and event.bak.
    const char* dot = strchr(name, '.');
    size_t stem = dot ? static_cast<size_t>(dot - name) : strlen(name);
    size_t mainLen = dot ? strlen(name) : stem + 4;
    // Both names need room for their terminator: a stem of 11 letters makes 15 characters and
    // fits, 12 do not. The mirror is tested separately because an extension under three letters
    // makes it the longer name.
    if (mainLen >= kNameSize || stem + 4 >= kNameSize) {
        // A cut name would share its files with another log.
        lastError_ = ENAMETOOLONG;
        Trace(1, "File2: file name too long: %s", name);
        return;
    }
    snprintf(name_, sizeof name_, dot ? "%s" : "%s.log", name);
    snprintf(mirror_, sizeof mirror_, "%.*s.bak", static_cast<int>(stem), name);

    if (!create) return;
    for (const char* path : {name_, mirror_}) {
        // Append mode creates a missing copy and leaves the contents of an existing one alone.
        FILE* f = fopen(path, "abe");
        if (f) {
            fclose(f);
        } else {
            lastError_ = errno;
        }
    }
}

FILE* File2::OpenCopy(const char* path, const char* mode) {
    char closing[8];
    // The added "e" sets close-on-exec, so a program started meanwhile does not inherit the open
    // log.
    snprintf(closing, sizeof closing, "%.6se", mode ? mode : "");
    FILE* f = fopen(path, closing);
    if (!f) return nullptr;
    struct stat st;
    // fopen can open a directory for reading, so the type is checked on the open stream. errno is
    // set after fclose, which could change it.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        fclose(f);
        errno = EISDIR;
        return nullptr;
    }
    return f;
}

// Missing and empty both count as 0, so CheckFilesLocked sees no difference between them.
long File2::FileSize(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<long>(st.st_size) : 0;
}

// Unlike FileSize, tells an unusable copy (-1) from an empty one (0); NumFileRecords relies on
// this to turn to the mirror.
long File2::CopySize(const char* path) {
    FILE* f = OpenCopy(path, "rb");
    if (!f) return -1;
    struct stat st;
    long size = fstat(fileno(f), &st) == 0 ? static_cast<long>(st.st_size) : -1;
    fclose(f);
    return size;
}

int File2::Read(void* buffer, int length) {
    CritLock hold(lock_);
    return ReadLocked(buffer, length);
}

int File2::ReadLocked(void* buffer, int length) {
    // The end flag holds until ReadAt or init clears it, so Read does not notice data appended
    // after it reached the end.
    if (atEnd_) return 0;
    if (!buffer || length <= 0) return 0;
    FILE* f = nullptr;
    if (!readingMirror_) f = OpenCopy(name_, recordLength_ ? "rb" : "r");
    if (!f) {
        // The switch lasts until init: later reads stay on the mirror even if the main copy opens
        // again.
        readingMirror_ = 1;
        f = OpenCopy(mirror_, recordLength_ ? "rb" : "r");
    }
    if (!f) {
        atEnd_ = 1;
        lastError_ = errno;
        return 0;
    }
    size_t n = 0;
    if (fseek(f, readPosition_, SEEK_SET) != 0) {
        lastError_ = errno;
    } else {
        n = fread(buffer, 1, static_cast<size_t>(length), f);
        if (ferror(f)) {
            lastError_ = errno;
        } else {
            // The position moves only after a clean read, so a failed one can be repeated from the
            // same place. The end shows only when a read falls short: two reads of 50 bytes from a
            // 100-byte file leave atEnd_ at 0, and the third returns 0 and sets it.
            atEnd_ = feof(f) ? 1 : 0;
            long at = ftell(f);
            if (at >= 0 && at <= INT32_MAX) readPosition_ = static_cast<int32_t>(at);
        }
    }
    fclose(f);
    return static_cast<int>(n);
}

// Also moves the position used by Read, so a plain Read afterwards carries on behind this piece.
int File2::ReadAt(long position, void* buffer, int length) {
    if (position < 0 || position > INT32_MAX) return 0;
    CritLock hold(lock_);
    readPosition_ = static_cast<int32_t>(position);
    atEnd_ = 0;
    return ReadLocked(buffer, length);
}

// The buffer must hold a whole record. The result is a byte count, less than the record length
// when the file ends inside the record.
int File2::ReadRec(long index, void* buffer) {
    long offset = RecordOffset(index, recordLength_);
    if (offset < 0) return 0;
    return ReadAt(offset, buffer, static_cast<int>(recordLength_));
}

int File2::WriteRec(long index, const void* data) {
    if (recordLength_ == 0) return 0;
    long offset = RecordOffset(index, recordLength_);
    if (offset < 0) {
        CritLock hold(lock_);
        lastError_ = EINVAL;
        return 0;
    }
    return WriteAt(offset, data, static_cast<int>(recordLength_));
}

void File2::SetMirror(bool on) {
    CritLock hold(lock_);
    mirrorOff_ = on ? 0 : 1;
}

// Existing data is not converted; offsets and record counts follow the new length at once.
void File2::SetRecordLength(uint32_t length) {
    CritLock hold(lock_);
    recordLength_ = length;
}

int File2::WriteAt(long position, const void* data, int length) {
    CritLock hold(lock_);
    // A write cut short earlier may have left the copies unequal in length. The new write is tried
    // even if evening them out fails.
    if (!mirrorOff_) CheckFilesLocked();
    return WriteBoth(position, data, length, false);
}

int File2::Append(const void* data, int length) {
    CritLock hold(lock_);
    if (!mirrorOff_) CheckFilesLocked();
    return WriteBoth(0, data, length, true);
}

// Each copy is written, synced and closed before the next is opened, so at most one is in
// mid-write. Returns 1 only when all of that succeeded for every copy in use.
int File2::WriteBoth(long position, const void* data, int length, bool append) {
    if (!data || length < 0 || position < 0) {
        lastError_ = EINVAL;
        return 0;
    }
    // Plain descriptors: one write per copy, no stream buffer to fill first.
    const int flags = (append ? O_WRONLY | O_APPEND | O_CREAT : O_WRONLY) | O_CLOEXEC;
    int ok = 1;
    const char* copies[2] = {name_, mirror_};
    const int count = mirrorOff_ ? 1 : 2;
    for (int i = 0; i < count; ++i) {
        int fd = ::open(copies[i], flags, 0644);
        if (fd < 0) {
            lastError_ = errno;
            // A vanished main copy is left for the owner to restart.
            if (i == 0 && errno == ENOENT) return 0;
            ok = 0;
            continue;
        }
        const char* p = static_cast<const char*>(data);
        long at = position;
        int left = length;
        struct stat before;
        bool sized = ::fstat(fd, &before) == 0;
        while (left > 0) {
            ssize_t n = append ? ::write(fd, p, static_cast<size_t>(left))
                               : ::pwrite(fd, p, static_cast<size_t>(left), static_cast<off_t>(at));
            if (n < 0 && errno == EINTR) continue;
            // A write that takes nothing is treated as an I/O error, since repeating it could loop
            // forever.
            if (n <= 0) {
                lastError_ = n < 0 ? errno : EIO;
                ok = 0;
                // A full disk takes part of a record: cut it off again, so
                // the copy ends on a whole record or line.
                struct stat now;
                // If a 1000-byte file takes only 40 bytes of an appended record, it is cut from
                // 1040 back to 1000. An overwrite inside the file does not grow it and is not cut.
                if (sized && ::fstat(fd, &now) == 0 && now.st_size > before.st_size &&
                    ::ftruncate(fd, before.st_size) != 0)
                    Trace(1, "File2: cannot cut a part record off %s: %s", copies[i], strerror(errno));
                break;
            }
            p += n;
            at += n;
            left -= static_cast<int>(n);
        }
        // On the disk before the next step: a power cut then loses at most
        // the record in hand, never records already written.
        if (plat::fsync(fd) != 0) {
            lastError_ = errno;
            ok = 0;
        }
        if (::close(fd) != 0) {
            lastError_ = errno;
            ok = 0;
        }
        Step(i == 0 ? "main" : "mirror");
    }
    return ok;
}

int File2::Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = VPrintf(format, args);
    va_end(args);
    return n;
}

// Returns the main copy's character count, else the mirror's, else 0. It neither evens out the
// copies nor syncs them to disk.
int File2::VPrintf(const char* format, va_list arguments) {
    if (!format) return 0;
    CritLock hold(lock_);
    int written[2] = {-1, -1};
    int error[2] = {0, 0};
    const char* copies[2] = {name_, mirror_};
    for (int i = 0; i < 2; ++i) {
        FILE* f = OpenCopy(copies[i], recordLength_ ? "ab" : "a");
        if (!f) {
            error[i] = errno;
            continue;
        }
        va_list args;
        // vfprintf uses up its argument list, so each copy needs its own.
        va_copy(args, arguments);
        written[i] = vfprintf(f, format, args);
        va_end(args);
        if (written[i] < 0) error[i] = errno;
        // Buffered text may reach the file only at fclose, so a full disk can first show here and
        // cancels the count.
        if (fclose(f) != 0 && written[i] >= 0) {
            error[i] = errno;
            written[i] = -1;
        }
    }
    if (error[0]) {
        lastError_ = error[0];
    } else if (error[1]) {
        lastError_ = error[1];
    }
    if (written[0] >= 0) return written[0];
    return written[1] >= 0 ? written[1] : 0;
}

long File2::NumFileRecords() {
    if (recordLength_ == 0) return 0;
    CritLock hold(lock_);
    long size = -1;
    if (!readingMirror_) size = CopySize(name_);
    if (size < 0) {
        readingMirror_ = 1;
        size = CopySize(mirror_);
    }
    if (size < 0) {
        lastError_ = errno;
        return 0;
    }
    // A partial record at the end is not counted: 1000 bytes of 128-byte records give 7.
    return size / static_cast<long>(recordLength_);
}

int File2::EmptyBoth() {
    int ok = 1;
    for (const char* path : {name_, mirror_}) {
        FILE* f = fopen(path, "wbe");
        if (!f) {
            lastError_ = errno;
            ok = 0;
        } else {
            fclose(f);
        }
    }
    return ok;
}

int File2::Clear() {
    CritLock hold(lock_);
    return EmptyBoth();
}

int File2::Remove() {
    CritLock hold(lock_);
    // Both deletions run before the results are combined, so a failure on the first does not spare
    // the second.
    bool main = delete_file(name_);
    bool mirror = delete_file(mirror_);
    return main && mirror ? 1 : 0;
}

// A main copy with any content wins, whatever the mirror's length, unless reads have already moved
// to the mirror.
const char* File2::BetterCopy() {
    if (readingMirror_) return mirror_;
    struct stat st;
    bool mainEmpty = !Exists(name_, &st) || st.st_size == 0;
    return mainEmpty && Exists(mirror_) ? mirror_ : name_;
}

int File2::SaveFile(const char* newName) {
    if (!newName) return 0;
    CritLock hold(lock_);
    const char* better = BetterCopy();
    const char* other = better == name_ ? mirror_ : name_;
    remove(newName);
    if (rename(better, newName) != 0) {
        printf("Rename fails with errno = %d \n", errno);
        if (rename(better, newName) != 0) {
            // Both copies stay: the log is kept rather than started afresh.
            lastError_ = errno;
            return 0;
        }
    }
    // The better copy now lives under newName; the other is dropped and both are created again
    // empty.
    remove(other);
    return EmptyBoth();
}

int File2::CopyFileTo(FILE* stream) {
    if (!stream) {
        puts("Invalid file pointer.");
        return 0;
    }
    // Held for the whole copy, so writers wait and the output is one consistent state. The stream
    // stays open for the caller.
    CritLock hold(lock_);
    FILE* f = OpenCopy(BetterCopy(), "rb");
    if (!f) {
        lastError_ = errno;
        return 0;
    }
    char piece[kCopyPiece];
    size_t n;
    while ((n = fread(piece, 1, sizeof piece, f)) > 0) {
        if (fwrite(piece, 1, n, stream) != n) {
            lastError_ = errno;
            break;
        }
    }
    fclose(f);
    return 1;
}

int File2::CheckFiles() {
    CritLock hold(lock_);
    if (mirrorOff_) return 1;
    return CheckFilesLocked();
}

// Compares lengths only and takes the longer copy as complete: with main at 640 bytes and mirror
// at 512, the mirror is rebuilt from main. A rebuild stopped halfway leaves that copy shorter, so
// the next check starts it again.
int File2::CheckFilesLocked() {
    long a = FileSize(name_), b = FileSize(mirror_);
    if (a == b) return 1;
    const char* longer = a > b ? name_ : mirror_;
    const char* shorter = a > b ? mirror_ : name_;
    // The shorter copy goes only once the longer one is open for reading.
    FILE* in = OpenCopy(longer, "rb");
    if (!in) {
        lastError_ = errno;
        return 0;
    }
    remove(shorter);
    Step("even-remove");
    FILE* out = fopen(shorter, "wbe");
    if (!out) {
        lastError_ = errno;
        fclose(in);
        return 0;
    }
    int ok = 1;
    char piece[kEvenPiece];
    size_t n;
    while ((n = fread(piece, 1, sizeof piece, in)) > 0) {
        // Flushing each piece reports a full disk at once and puts the piece in the file before
        // the step hook runs.
        if (fwrite(piece, 1, n, out) != n || fflush(out) != 0) {
            lastError_ = errno;
            ok = 0;
            break;
        }
        Step("even-copy");
    }
    if (ferror(in)) {
        lastError_ = errno;
        ok = 0;
    }
    if (ok && plat::fsync(fileno(out)) != 0) {
        lastError_ = errno;
        ok = 0;
    }
    fclose(in);
    if (fclose(out) != 0) {
        lastError_ = errno;
        ok = 0;
    }
    return ok;
}
