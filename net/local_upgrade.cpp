// Large-file interfaces: on the 32-bit board a directory entry or file whose
// inode number or size needs 64 bits would otherwise fail to list or stat.
#define _FILE_OFFSET_BITS 64
#include "net/local_upgrade.h"

#include <glob.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "core/sysutil.h"
#include "platform/plat.h"

// The 15 characters of the marker plus a terminator; searches compare only the 15.
const char LocalSoftwareUpgrade::magic_id[kMarkerLength + 1] = "<<VUZ-UPGRADE>>";

namespace {
constexpr int kAttempts = 5;
constexpr char kDrive[] = "/mnt/usb";
constexpr char kHome[] = "/home/varotek/";
constexpr char kArchiveName[] = "upgrade.sar";
}  // namespace

LocalSoftwareUpgrade::~LocalSoftwareUpgrade() { delete archive_; }

// Every start of the marker is tried, so a marker after a byte equal to its
// first character is still found.
int LocalSoftwareUpgrade::GetArchiveOffset(const char* path, char*, int) {
    FILE* f = path ? fopen(path, "rbe") : nullptr;
    if (!f) return 0;
    char window[kMarkerLength];
    int filled = 0;
    long position = 0;
    int c;
    int result = 0;
    while ((c = fgetc(f)) != EOF) {
        ++position;
        // The window slides by one byte once it is full, so after each byte it holds the last 15
        // read. In a file that starts with "<<<VUZ-UPGRADE>>" the first 15 bytes do not match, the
        // shift drops the extra "<", and the match at byte 16 gives the offset 16.
        if (filled == kMarkerLength) {
            memmove(window, window + 1, kMarkerLength - 1);
            --filled;
        }
        window[filled++] = static_cast<char>(c);
        if (filled == kMarkerLength && memcmp(window, magic_id, kMarkerLength) == 0) {
            // An offset too large for the int result is reported as 0, the same as a file without
            // a marker.
            result = position > 0x7fffffffL ? 0 : static_cast<int>(position);
            break;
        }
    }
    fclose(f);
    return result;
}

// Loads what follows the marker in the first usable .exe on the drive. On true the caller owns a
// new[] buffer of *size bytes; on false *data is null, *size is 0 and error_ holds the last reason
// recorded.
bool LocalSoftwareUpgrade::ReadUSBFileIntoMemory(unsigned char** data, unsigned long* size) {
    *data = nullptr;
    *size = 0;
    std::string pattern = plat::path(kDrive) + "/*.exe";
    glob_t g;
    // glob sorts the paths, so of two files with a marker a.exe is tried before b.exe.
    if (glob(pattern.c_str(), 0, nullptr, &g) != 0 || g.gl_pathc == 0) {
        globfree(&g);
        error_ = kNoUpgradeFile;
        Trace(1, "Upgrade file does not exist.");
        return false;
    }
    // Preset for the loop: it stays the answer when no candidate gets far enough to record another
    // reason.
    error_ = kNoUpgradeFile;
    // The first file that holds an archive is the one the drive check found.
    for (size_t i = 0; i < g.gl_pathc && !*data; ++i) {
        const char* file = g.gl_pathv[i];
        int offset = GetArchiveOffset(file);
        struct stat st;
        if (offset <= 0 || stat(file, &st) != 0) continue;
        // The offset counts the bytes up to the end of the marker: 5000 bytes with offset 1000
        // leave 4000 to load, while 1000 bytes with offset 1000 leave nothing.
        if (st.st_size <= offset) {
            error_ = kNothingAfterMarker;
            Trace(1, "Bad upgrade file(%s,SZ:%d,Off:%d).", file, static_cast<int>(st.st_size), offset);
            continue;
        }
        unsigned long length = static_cast<unsigned long>(st.st_size - offset);
        unsigned char* buffer = new (std::nothrow) unsigned char[length];
        if (!buffer) {
            error_ = kNoMemory;
            Trace(1, "Memory allocation failed.");
            // A failed allocation ends the search, while a fault of one file only moves on to the
            // next.
            break;
        }
        FILE* f = fopen(file, "rbe");
        if (!f) {
            delete[] buffer;
            continue;
        }
        bool full = fseek(f, offset, SEEK_SET) == 0 && fread(buffer, 1, length, f) == length;
        fclose(f);
        if (!full) {
            delete[] buffer;
            error_ = kShortRead;
            Trace(1, "Incorrect number of bytes read from the archive.");
            continue;
        }
        error_ = kOk;
        *data = buffer;
        *size = length;
    }
    globfree(&g);
    return error_ == kOk;
}

// The loaded bytes must be exactly the archive followed by its signature, so extra bytes at the
// end fail as well as missing ones. The size is compared first because the signature is looked for
// at data + archiveLength.
bool LocalSoftwareUpgrade::VerifySignedArchive(const unsigned char* data, unsigned long size,
                                               unsigned long archiveLength) {
    return archiveLength > 0 && size == archiveLength + kSignatureSize &&
           VerifyUpgradeSignature(data, archiveLength, data + archiveLength, kUpgradeKeyFile);
}

// The order matters: the file is loaded, its archive is parsed and the signature is checked before
// the first member is extracted. SignedFile answers true for single files on the strength of that
// one check, so no extraction may move ahead of it.
bool LocalSoftwareUpgrade::StartUSBUpgrade() {
    BeginTrace();
    unsigned char* data = nullptr;
    unsigned long size = 0;
    if (!ReadUSBFileIntoMemory(&data, &size)) return false;
    archive_ = new (std::nothrow) CSimpleArchive(data, &size);
    if (!archive_) {
        // No archive object exists to take the buffer, so it is freed here.
        delete[] data;
        error_ = kNoMemory;
        Trace(1, "Memory allocation failed.");
        return false;
    }
    if (!archive_->ReadMemoryArchive(kArchiveName)) {
        error_ = kInvalidArchive;
        Trace(1, "The upgrade file holds no valid archive.");
        return false;
    }
    if (!VerifySignedArchive(data, size, archive_->ArchiveLength())) {
        error_ = kNotSigned;
        Trace(1, "Upgrade file signature is not valid. Nothing of the upgrade runs.");
        return false;
    }
    if (!ReadSoftwareId()) return false;
    char member[64];
    std::string upgradeTo = plat::path((std::string(kHome) + real_upgrade_to).c_str());
    // Members are looked up by software id and current version: with id A1 and version 2.0 the
    // name starts with "./A1/2.0/". The same buffer is filled again for the script below.
    snprintf(member, sizeof member, "./%s/%s/%s", softwareId_, currentVersion_, real_upgrade_to);
    if (!archive_->ReadFileFromMemoryArchive(member, upgradeTo.c_str()) || !ReadNewVersion(upgradeTo.c_str())) {
        // The more exact kNoVersionValue is kept; any other failure of the two steps becomes
        // kNoUpgradeTo.
        if (error_ != kNoVersionValue) error_ = kNoUpgradeTo;
        Trace(1, "Unable to read the new version from %s.", member);
        return false;
    }
    DeclareUpgrade();
    std::string script = plat::path((std::string(kHome) + upgrade_script).c_str());
    snprintf(member, sizeof member, "./%s/%s/%s", softwareId_, currentVersion_, upgrade_script);
    for (int i = 0; i < kAttempts; ++i) {
        archive_->ReadFileFromMemoryArchive(member, script.c_str());
        if (ValidFile(script.c_str()) == kOk) break;
        error_ = kNoScript;
    }
    if (error_ != kOk || !OpenScript(script.c_str())) {
        error_ = kNoScript;
        Trace(1, "Unable to read the upgrade script %s.", member);
        return false;
    }
    return true;
}

bool LocalSoftwareUpgrade::FetchFile(const char* remote, const char* local, int) {
    // The code is set before each step, so a false return leaves the matching one: kMissing
    // without an archive or such a member, kCannotCreate when the extraction fails. After a true
    // return it still reads kCannotCreate, so FetchError means something only after a failure.
    fetchError_ = kMissing;
    if (!archive_ || archive_->GetFileOffset(remote, nullptr, nullptr, nullptr) == 0) return false;
    fetchError_ = kCannotCreate;
    return archive_->ReadFileFromMemoryArchive(remote, local, true);
}

bool LocalSoftwareUpgrade::PrepareFolder(const char* target) { return CSimpleArchive::CreateFilePath(target); }

void LocalSoftwareUpgrade::StopUpgrade() {
    Trace(1, "Stopping upgrade..");
    printf("Exit(ErrSWUpgradeComplete);\n");
    // Flushed before the reboot call, since text still in the stdio buffer could be lost with it.
    fflush(stdout);
    reboot(2);
}
