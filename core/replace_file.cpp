// Large-file interfaces: on the 32-bit board a program or archive past 2 GB
// would otherwise fail to stat.
#define _FILE_OFFSET_BITS 64
#include "core/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/plat.h"

void (*replace_step_hook)(int step) = nullptr;

namespace {
// Blocks small enough that a kill test finds points inside a large file.
constexpr size_t kBlock = 64 * 1024;

void Step(int step) {
    if (auto hook = replace_step_hook) hook(step);
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool SyncFolderOf(const std::string& path) {
    int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    bool ok = plat::fsync(dir) == 0;
    ::close(dir);
    return ok;
}
}  // namespace

bool RenameSynced(const char* from, const char* to) {
    if (!from || !to || rename(from, to) != 0) return false;
    Step(kReplaceRenamed);
    bool ok = SyncFolderOf(to);
    if (FolderOf(from) != FolderOf(to) && !SyncFolderOf(from)) ok = false;
    Step(kReplaceFolderSynced);
    return ok;
}

FileReplacement::FileReplacement(const char* target, mode_t mode) : FileReplacement(target, mode, nullptr) {}

FileReplacement::FileReplacement(const char* target, mode_t mode, const char* aside)
    : target_(target ? target : ""), mode_(mode) {
    if (target_.empty() || target_.back() == '/') return;
    struct stat st;
    if (lstat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return;
    size_t slash = target_.rfind('/');
    std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    std::string beside = (slash == std::string::npos ? std::string() : target_.substr(0, slash + 1)) + "." + name;
    if (aside) {
        temp_ = beside + aside;
        // Never through a link someone put in its place.
        unlink(temp_.c_str());
        fd_ = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) return;
        open_ = true;
        Step(kReplaceOpened);
        return;
    }
    std::string pattern = beside + ".XXXXXX";
    std::vector<char> work(pattern.begin(), pattern.end());
    work.push_back('\0');
    fd_ = mkostemp(work.data(), O_CLOEXEC);
    if (fd_ < 0) return;
    temp_ = work.data();
    open_ = true;
    Step(kReplaceOpened);
}

FileReplacement::~FileReplacement() { Abandon(); }

bool FileReplacement::Write(const void* data, size_t size) {
    if (fd_ < 0) return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        size_t want = size < kBlock ? size : kBlock;
        ssize_t n = ::write(fd_, p, want);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
        Step(kReplaceWritten);
    }
    return true;
}

bool FileReplacement::Commit() {
    if (!open_) return false;
    // By its name: a writer that filled the file by its name may have put a
    // new one there.
    bool ok = fd_ < 0 || ::close(fd_) == 0;
    fd_ = -1;
    int fd = ::open(temp_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        fchmod(fd, mode_) != 0 || plat::fsync(fd) != 0)
        ok = false;
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    if (ok) Step(kReplaceSynced);
    if (!ok || rename(temp_.c_str(), target_.c_str()) != 0) {
        Abandon();
        return false;
    }
    open_ = false;
    Step(kReplaceRenamed);
    // The new name is in place; a folder that cannot be synced now is synced
    // by the next sync of the system, so the replacement stands.
    SyncFolderOf(target_);
    Step(kReplaceFolderSynced);
    return true;
}

void FileReplacement::Abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (open_) unlink(temp_.c_str());
    open_ = false;
}

bool ReplaceFile(const std::string& path, const std::string& text, mode_t mode) {
    FileReplacement file(path.c_str(), mode);
    return file.Ready() && file.Write(text.data(), text.size()) && file.Commit();
}
