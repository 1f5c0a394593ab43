// Large-file interfaces: on the 32-bit board a directory entry or file whose
// inode number or size needs 64 bits would otherwise fail to list or stat.
#define _FILE_OFFSET_BITS 64
#include "net/simple_archive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/replace_file.h"
#include "net/object.h"
#include "net/upgrade_files.h"

namespace {

// The span stops where the CRC field starts: 4 magic + 128 name + 4 count + 4 data length = 140.
// The CRC can therefore be filled in last without changing the bytes it covers.
constexpr unsigned kCrcSpan = 140;  // header bytes under the CRC
constexpr char kTempArchive[] = "temp.sar";

// Low byte first whatever the host's own order: 0x1234 is stored as 34 12.
void put16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
uint16_t get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
uint32_t get32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// One write may take only part of the bytes, so the loop goes on from where it stopped. A result
// of 0 counts as failure, otherwise the loop could spin without progress.
bool writeAll(int fd, const unsigned char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Names in order as the shell lists "*": no hidden names, sorted.
int visible(const struct dirent* e) { return e->d_name[0] != '.'; }

}  // namespace

// The archive takes over the image: the destructor frees it with delete[], so it must come from
// new[] and the caller must not free it. The size is read once, here.
CSimpleArchive::CSimpleArchive(unsigned char* image, unsigned long* size)
    : image_(image), imageSize_(image && size ? *size : 0) {}

CSimpleArchive::~CSimpleArchive() {
    FreeRecords();
    delete[] image_;
}

// A null records_ means that no archive is loaded; ArchiveLength and GetFileOffset then answer 0.
void CSimpleArchive::FreeRecords() {
    delete[] records_;
    records_ = nullptr;
}

// Takes the bits of a byte lowest first, which is why the register shifts right and the polynomial
// 0x1021 appears bit-reversed as 0x8408.
uint16_t CSimpleArchive::crc_ccitt_update(uint16_t crc, uint8_t byte) {
    crc ^= byte;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
    return crc;
}

// Takes the running value and returns the new one, so the header, the record table and the data
// can be fed in separate pieces and give the same result as one run.
uint16_t CSimpleArchive::Crc(const unsigned char* data, size_t n, uint16_t crc) {
    for (size_t i = 0; i < n; ++i) crc = crc_ccitt_update(crc, data[i]);
    return crc;
}

// Each field is placed at its own offset rather than copying the struct, so neither padding nor
// the host's byte order reaches the file. DecodeHeader must keep the same offsets.
void CSimpleArchive::EncodeHeader(const Header& h, unsigned char* out) {
    memcpy(out, h.magic, 4);
    memcpy(out + 4, h.name, kNameRoom);
    put32(out + 132, h.count);
    put32(out + 136, h.dataLength);
    put16(out + 140, h.crc);
}

// The whole path field is stored, including what follows its NUL, and the CRC covers it; the
// record must be zeroed before it is filled.
void CSimpleArchive::EncodeRecord(const Record& r, unsigned char* out) {
    memcpy(out, r.path, kNameRoom);
    put16(out + 128, r.mode);
    put32(out + 130, r.size);
    put32(out + 134, r.time);
}

void CSimpleArchive::DecodeHeader(const unsigned char* in, Header& h) {
    memcpy(h.magic, in, 4);
    memcpy(h.name, in + 4, kNameRoom);
    // The name is cut at its last byte so that string functions stop inside the field whatever the
    // archive holds.
    h.name[kNameRoom - 1] = 0;
    h.count = get32(in + 132);
    h.dataLength = get32(in + 136);
    h.crc = get16(in + 140);
}

void CSimpleArchive::DecodeRecord(const unsigned char* in, Record& r) {
    memcpy(r.path, in, kNameRoom);
    r.path[kNameRoom - 1] = 0;  // a path field without its NUL ends here
    r.mode = get16(in + 128);
    r.size = get32(in + 130);
    r.time = get32(in + 134);
}

// Header, record table and data as the header declares them. It relies on ReadRecords having
// checked these numbers against the bytes that are really there.
unsigned long CSimpleArchive::ArchiveLength() const {
    if (!records_) return 0;
    return kHeaderSize + static_cast<unsigned long>(header_.count) * kRecordSize + header_.dataLength;
}

// The header was decoded; `available` bytes follow it. Count, data length and
// member sizes must all fit before anything is allocated.
bool CSimpleArchive::ReadRecords(const unsigned char* data, unsigned long available) {
    FreeRecords();
    uint64_t count = header_.count;
    // The count is compared by division first, so that count * kRecordSize is known to fit in
    // available before it is subtracted. In the other order the unsigned difference could wrap to
    // a huge number and let a false length through.
    if (count > available / kRecordSize || header_.dataLength > available - count * kRecordSize) {
        printf("Invalid archive file.\n");
        return false;
    }
    // An archive with no members still gets one element, which keeps records_ non-null, the mark
    // of a loaded archive.
    records_ = new (std::nothrow) Record[count ? count : 1];
    if (!records_) {
        printf("Unable to allocate memory for file reacord array.\n");
        return false;
    }
    // Summed in 64 bits because many 32-bit sizes together could wrap a 32-bit total back under
    // the limit.
    uint64_t total = 0;
    for (uint64_t i = 0; i < count; ++i) {
        DecodeRecord(data + i * kRecordSize, records_[i]);
        total += records_[i].size;
    }
    // A sum below the data length is accepted; only members reaching past the data are refused.
    if (total > header_.dataLength) {
        printf("Invalid archive file.\n");
        FreeRecords();
        return false;
    }
    return true;
}

bool CSimpleArchive::ReadMemoryArchive(const char* name) {
    if (!name || !image_) return false;
    archivePath_ = name;
    if (imageSize_ < kHeaderSize) {
        printf("Invalid archive file.\n");
        return false;
    }
    DecodeHeader(image_, header_);
    // This must come before the CRC check, which reads as many bytes as the header declares:
    // ReadRecords has by then shown that they lie within the image.
    if (!ReadRecords(image_ + kHeaderSize, imageSize_ - kHeaderSize)) return false;
    if (!ValidMemoryArchiveCRC(image_)) {
        printf("Invalid CRC.\n");
        FreeRecords();
        return false;
    }
    return true;
}

// Runs over the first 140 header bytes, then from the end of the header to ArchiveLength. Image
// bytes beyond that length are ignored.
bool CSimpleArchive::ValidMemoryArchiveCRC(const unsigned char* data) const {
    uint16_t crc = Crc(data, kCrcSpan);
    crc = Crc(data + kHeaderSize, ArchiveLength() - kHeaderSize, crc);
    return crc == header_.crc;
}

// Members lie back to back in record order, so a member's offset is the end of the table plus the
// sizes before it. With sizes 10, 20 and 5 the third starts 30 bytes after the table. The first of
// two equal paths wins. 0 can mean "not found" because no member starts inside the header; the
// outputs are then left untouched.
unsigned long CSimpleArchive::GetFileOffset(const char* member, unsigned long* size, unsigned* mode,
                                            uint32_t* time) const {
    if (!records_ || !member) return 0;
    unsigned long offset = kHeaderSize + static_cast<unsigned long>(header_.count) * kRecordSize;
    for (uint32_t i = 0; i < header_.count; ++i) {
        const Record& r = records_[i];
        if (strcmp(r.path, member) == 0) {
            if (size) *size = r.size;
            if (mode) *mode = r.mode;
            if (time) *time = r.time;
            return offset;
        }
        offset += r.size;
    }
    return 0;
}

// Makes the directories above the last part of an absolute path, not the last part itself:
// "/a/b/c" makes "/a" and "/a/b". The scan starts after the leading slash, so the root is never
// passed to mkdir as an empty name.
bool CSimpleArchive::CreateFilePath(const char* path) {
    if (!path || path[0] != '/') {
        Object::Trace(1, "Invalid file path.");
        return false;
    }
    printf("%s\n\n", path);
    std::string dir;
    for (const char* p = path + 1; *p; ++p) {
        if (*p != '/') continue;
        dir.assign(path, static_cast<size_t>(p - path));
        if (mkdir(dir.c_str(), 0755) == 0) continue;
        struct stat st;
        // An existing directory is fine, and so is a link to one, since stat follows it. Anything
        // else of that name ends the walk with false.
        if (errno == EEXIST && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            Object::Trace(0, "Directory \"%s\" exists.", dir.c_str());
            continue;
        }
        return false;
    }
    return true;
}

// Accepts only paths of the form the builder writes, "./" and then plain parts. "./a/b" passes;
// "/a", "./a/../b", "./a//b" and "./a/" are refused, the last because its final part is empty.
bool CSimpleArchive::SafeMemberPath(const char* path) {
    if (!path || strncmp(path, "./", 2) != 0 || !path[2]) return false;
    const char* part = path + 2;
    for (;;) {
        const char* end = strchr(part, '/');
        size_t n = end ? static_cast<size_t>(end - part) : strlen(part);
        if (n == 0 || (n == 1 && part[0] == '.') || (n == 2 && part[0] == '.' && part[1] == '.')) return false;
        // Control characters are refused; the cast keeps bytes from 0x80 up, as in UTF-8 names,
        // from counting as negative and failing the test.
        for (size_t i = 0; i < n; ++i)
            if (static_cast<unsigned char>(part[i]) < 0x20) return false;
        if (!end) return true;
        part = end + 1;
    }
}

// Turns a member path into an absolute target under the root, or under the working directory when
// no root is set: "./etc/x" under "/mnt" gives "/mnt/etc/x". An empty result means refusal, and
// callers must check for it.
std::string CSimpleArchive::RecordedTarget(const char* member) const {
    if (!SafeMemberPath(member)) {
        Object::Trace(1, "Refused archive member path \"%s\".", member ? member : "");
        return "";
    }
    std::string root = root_;
    if (root.empty()) {
        char here[PATH_MAX];
        if (!getcwd(here, sizeof here)) return "";
        root = here;
    }
    return root + "/" + (member + 2);
}

// Writes one member to its target, from the image or from the archive file.
// The member goes aside and replaces the target whole once it is on the disk:
// a short write or a cut leaves the old file, never a part of the new one.
bool CSimpleArchive::WriteMember(const char* target, int from, const unsigned char* bytes, unsigned long offset,
                                 unsigned long size, unsigned mode, uint32_t time, bool aside) {
    // Group and others never get write permission from an archive.
    FileReplacement out(aside ? nullptr : target, static_cast<mode_t>(mode & 0755), kUpgradeAside);
    // With aside set the target must already exist, since O_CREAT is not given, and it is emptied
    // and written directly. Its permissions stay as they are.
    int fd = aside ? open(target, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC) : out.Descriptor();
    if (fd < 0) return false;  // never a device, a pipe or a link
    auto put = [&](const unsigned char* data, size_t n) {
        if (!aside) return out.Write(data, n);
        for (size_t done = 0; done < n;) {
            ssize_t w = write(fd, data + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += static_cast<size_t>(w);
        }
        return true;
    };
    unsigned long written = 0;
    // An image member goes out in one piece, so written ends as 0 or the full size; a member from
    // the file is copied block by block.
    if (bytes) {
        if (put(bytes + offset, size)) written = size;
    } else if (lseek(from, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset)) {
        while (written < size) {
            // The last read asks only for what is left, so the bytes of the next member are not
            // taken along. For 10 bytes left it reads at most 10.
            size_t want = size - written < sizeof block_ ? size - written : sizeof block_;
            ssize_t n = read(from, block_, want);
            if (n <= 0 || !put(block_, static_cast<size_t>(n))) break;
            written += static_cast<unsigned long>(n);
        }
    } else {
        Object::Trace(1, "Unable read file\"%s\" from archive", target);
    }
    // A failed seek, an early end of file and a failed write all end here as a short count.
    // Leaving before Commit keeps the old target in place.
    if (written != size) {
        printf("Unable to extract the exact size of the file(FileSize:%lu,Written:%lu).\n", size, written);
        if (aside) close(fd);
        return false;
    }
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(time);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    // The time is set while the descriptor is still open and before the rename, so the file
    // appears with it. A failure is traced but does not fail the member.
    if (futimens(fd, times) != 0) Object::Trace(1, "Failed to set file time with errno:%d\n", errno);
    if (aside) return close(fd) == 0;  // its replacement syncs and renames it
    if (!out.Commit()) {
        Object::Trace(1, "Unable to put \"%s\" in place with errno:%d", target, errno);
        return false;
    }
    return true;
}

bool CSimpleArchive::ReadFileFromMemoryArchive(const char* member, const char* target, bool aside) {
    if (!image_) {
        printf("Invalid memory archive pointer.\n");
        return false;
    }
    if (!target) return false;
    unsigned long size = 0;
    unsigned mode = 0;
    uint32_t time = 0;
    unsigned long offset = GetFileOffset(member, &size, &mode, &time);
    // The member must end within the archive and the archive within the image; otherwise
    // WriteMember would read past the buffer.
    if (offset == 0 || offset + size > ArchiveLength() || ArchiveLength() > imageSize_) return false;
    if (!CreateFilePath(target)) {
        printf("Unable to create file path:%s\n", target);
        return false;
    }
    return WriteMember(target, -1, image_, offset, size, mode, time, aside);
}

bool CSimpleArchive::ExtractMemoryArchive(const char* name) {
    // The result tells only whether the archive itself was read and its CRC matched. A member that
    // is refused or cannot be written is printed, and the rest are still extracted.
    if (!ReadMemoryArchive(name)) return false;
    for (uint32_t i = 0; i < header_.count; ++i) {
        const char* path = records_[i].path;
        printf("Extracting file: %s\n", path);
        std::string target = RecordedTarget(path);
        if (target.empty() || !ReadFileFromMemoryArchive(path, target.c_str()))
            printf("Failed to read file \"%s\" from archive.\n", path);
    }
    return true;
}

bool CSimpleArchive::ReadDiskArchive(const char* path) {
    if (!path) return false;
    archivePath_ = path;
    FreeRecords();
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        printf("Failed to open the archive:%s\n", path);
        return false;
    }
    bool ok = false;
    struct stat st;
    unsigned char head[kHeaderSize];
    if (fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(kHeaderSize) || read(fd, head, sizeof head) != sizeof head) {
        printf("Invalid archive file.\n");
    } else {
        DecodeHeader(head, header_);
        unsigned long available = static_cast<unsigned long>(st.st_size) - kHeaderSize;
        // The records are read only when the file holds them all.
        uint64_t count = header_.count;
        if (count <= available / kRecordSize) {
            size_t bytes = static_cast<size_t>(count * kRecordSize);
            unsigned char* table = new (std::nothrow) unsigned char[bytes ? bytes : 1];
            if (!table) {
                printf("Unable to allocate memory for file reacord array.\n");
            } else if (read(fd, table, bytes) == static_cast<ssize_t>(bytes) && ReadRecords(table, available)) {
                // The CRC covers the bytes as stored, not as decoded.
                uint16_t crc = Crc(head, kCrcSpan);
                // The CRC goes on from the header through the table; ValidDiskArchiveCRC adds the
                // data and compares.
                ok = ValidDiskArchiveCRC(fd, Crc(table, bytes, crc));
                if (!ok) {
                    printf("Invalid CRC.\n");
                    FreeRecords();
                }
            }
            delete[] table;
        } else {
            printf("Invalid archive file.\n");
        }
    }
    close(fd);
    return ok;
}

// Reads on to the end of the file rather than to ArchiveLength, so bytes appended to a disk
// archive make the CRC fail, unlike in an image.
bool CSimpleArchive::ValidDiskArchiveCRC(int fd, uint16_t crc) const {
    if (lseek(fd, static_cast<off_t>(kHeaderSize + static_cast<uint64_t>(header_.count) * kRecordSize), SEEK_SET) < 0)
        return false;
    unsigned char block[5120];
    for (;;) {
        ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        crc = Crc(block, static_cast<size_t>(n), crc);
    }
    return crc == header_.crc;
}

// Needs the records of an earlier ReadDiskArchive and opens the archive again by its remembered
// path. If that path is relative, the working directory must not have changed in between.
bool CSimpleArchive::ReadFileFromDiskArchive(const char* member) {
    unsigned long size = 0;
    unsigned mode = 0;
    uint32_t time = 0;
    unsigned long offset = GetFileOffset(member, &size, &mode, &time);
    if (offset == 0) return false;
    std::string target = RecordedTarget(member);
    if (target.empty()) return false;
    int fd = open(archivePath_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        printf("Failed to open the archive:%s\n", archivePath_.c_str());
        return false;
    }
    bool ok = false;
    if (!CreateFilePath(target.c_str())) printf("Unable to create file path:%s\n", target.c_str());
    else ok = WriteMember(target.c_str(), fd, nullptr, offset, size, mode, time);
    close(fd);
    return ok;
}

bool CSimpleArchive::ExtractDiskArchive(const char* path) {
    // As with the image, true means the archive was valid, not that every member was written.
    if (!ReadDiskArchive(path)) return false;
    for (uint32_t i = 0; i < header_.count; ++i) {
        const char* member = records_[i].path;
        printf("Extracting file: %s\n", member);
        if (!ReadFileFromDiskArchive(member)) printf("Failed to read file \"%s\" from archive.\n", member);
    }
    return true;
}

// ---- building ----

bool CSimpleArchive::SurveyFileList(const std::string& prefix) {
    // Counts the regular files and their bytes, going into each directory by chdir. The scan is
    // always of ".", while prefix carries the name so far: in directory a the prefix is "./a/" and
    // entry b becomes "./a/b".
    struct dirent** names = nullptr;
    int n = scandir(".", &names, visible, alphasort);
    if (n < 0) return false;
    bool ok = true;
    for (int i = 0; i < n; ++i) {
        const char* entry = names[i]->d_name;
        std::string path = prefix + entry;
        struct stat st;
        // After a failure the loop still runs, only to free the remaining names. The archive and
        // the temporary file are left out only at the top level, where their paths are "./" plus
        // the name. lstat makes links neither file nor directory, so they are skipped.
        if (ok && path != "./" + archivePath_ && path != std::string("./") + kTempArchive && lstat(entry, &st) == 0) {
            if (S_ISREG(st.st_mode)) {
                ++header_.count;
                surveyBytes_ += static_cast<uint64_t>(st.st_size);
            } else if (S_ISDIR(st.st_mode)) {
                if (chdir(entry) != 0) {
                    printf("Attempt to change directory failed.\n");
                } else {
                    ok = SurveyFileList(path + "/");
                    // If the way back up fails, the walk is in the wrong directory and every later
                    // name would be wrong, so it is given up.
                    if (chdir("..") != 0) ok = false;
                }
            }
        }
        free(names[i]);
    }
    free(names);
    return ok;
}

// Returns the bytes copied, or -1 when the file cannot be opened, read or written. An empty file
// gives 0, which is a success.
long CSimpleArchive::WriteFile2File(const char* path, int dataFd) {
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    long total = 0;
    for (;;) {
        ssize_t n = read(fd, block_, sizeof block_);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0) total = -1;
            break;
        }
        if (!writeAll(dataFd, block_, static_cast<size_t>(n))) {
            total = -1;
            break;
        }
        total += n;
    }
    close(fd);
    return total;
}

// The second walk: it must meet exactly the files the survey counted.
bool CSimpleArchive::BuildFileRecordArray(const std::string& prefix, int dataFd) {
    struct dirent** names = nullptr;
    int n = scandir(".", &names, visible, alphasort);
    if (n < 0) return false;
    bool ok = true;
    for (int i = 0; i < n; ++i) {
        const char* entry = names[i]->d_name;
        std::string path = prefix + entry;
        struct stat st;
        if (ok && path != "./" + archivePath_ && path != std::string("./") + kTempArchive && lstat(entry, &st) == 0) {
            if (S_ISREG(st.st_mode)) {
                // The count test keeps the walk inside the array allocated for the survey. A path
                // must leave one byte for its NUL, and the size must fit its 32-bit field.
                if (static_cast<uint32_t>(recordsBuilt_) >= header_.count || path.size() >= kNameRoom ||
                    static_cast<uint64_t>(st.st_size) > UINT32_MAX) {
                    printf("Cannot archive \"%s\".\n", path.c_str());
                    ok = false;
                } else {
                    Record& r = records_[recordsBuilt_];
                    // Zeroing gives the path its NUL and clears the rest of the field, which is
                    // stored and covered by the CRC.
                    memset(&r, 0, sizeof r);
                    memcpy(r.path, path.c_str(), path.size());
                    r.mode = static_cast<uint16_t>(st.st_mode & 0777);
                    r.size = static_cast<uint32_t>(st.st_size);
                    r.time = static_cast<uint32_t>(st.st_mtime);
                    long got = WriteFile2File(entry, dataFd);
                    // A file that grew or shrank between lstat and the copy would shift every
                    // member after it, so a difference ends the build; -1 from a failed copy is
                    // caught here too.
                    if (got != static_cast<long>(r.size)) {
                        printf("Cannot archive \"%s\".\n", path.c_str());
                        ok = false;
                    }
                    ++recordsBuilt_;
                }
            } else if (S_ISDIR(st.st_mode) && chdir(entry) == 0) {
                ok = BuildFileRecordArray(path + "/", dataFd);
                if (chdir("..") != 0) ok = false;
            }
        }
        free(names[i]);
    }
    free(names);
    return ok;
}

// At this point the file under archivePath_ holds only the members' data. It is read twice: once
// to finish the CRC, which the header in front needs, and once to copy it behind the header and
// the table.
bool CSimpleArchive::BuildFinalArchive() {
    unsigned char head[kHeaderSize];
    EncodeHeader(header_, head);
    uint16_t crc = Crc(head, kCrcSpan);
    unsigned char rec[kRecordSize];
    for (uint32_t i = 0; i < header_.count; ++i) {
        EncodeRecord(records_[i], rec);
        crc = Crc(rec, kRecordSize, crc);
    }
    int data = open(archivePath_.c_str(), O_RDONLY | O_CLOEXEC);
    if (data < 0) return false;
    ssize_t n;
    while ((n = read(data, block_, sizeof block_)) > 0) crc = Crc(block_, static_cast<size_t>(n), crc);
    header_.crc = crc;
    // The header is encoded again to take in the CRC; the 140 bytes already counted stay the same.
    EncodeHeader(header_, head);
    // The finished archive replaces the data file whole.
    FileReplacement out(archivePath_.c_str(), 0644);
    bool ok = out.Write(head, sizeof head);
    for (uint32_t i = 0; ok && i < header_.count; ++i) {
        EncodeRecord(records_[i], rec);
        ok = out.Write(rec, sizeof rec);
    }
    // The first pass left the descriptor at the end of the file, so it is rewound before the copy.
    ok = ok && lseek(data, 0, SEEK_SET) == 0;
    while (ok && (n = read(data, block_, sizeof block_)) > 0) ok = out.Write(block_, static_cast<size_t>(n));
    if (n < 0) ok = false;
    close(data);
    // Commit is reached only when every write succeeded.
    return ok && out.Commit();
}

bool CSimpleArchive::CreateDiskArchive(const char* name) {
    // The name must be a plain one in the working directory, because both walks recognise the
    // archive by comparing with "./" plus this name.
    if (!name || !name[0] || strchr(name, '/')) return false;
    // From here on an earlier archive of this name is gone, even if the build then fails.
    unlink(name);
    FreeRecords();
    // The count must start at zero because the survey increments it in place.
    memset(&header_, 0, sizeof header_);
    memcpy(header_.magic, "ABCD", 4);
    snprintf(header_.name, sizeof header_.name, "%s", name);
    archivePath_ = name;
    surveyBytes_ = 0;
    if (!SurveyFileList("./")) return false;
    if (header_.count == 0) {
        printf("No files to archive.\n");
        return false;
    }
    // The survey adds up in 64 bits so that this test sees the true total before it is narrowed to
    // the header's 32-bit data length.
    if (surveyBytes_ > UINT32_MAX) {
        printf("Too much data to archive.\n");
        return false;
    }
    records_ = new (std::nothrow) Record[header_.count];
    if (!records_) {
        printf("Unable to allocate memory for file reacord array.\n");
        return false;
    }
    header_.dataLength = static_cast<uint32_t>(surveyBytes_);
    // The members' data is collected under the archive's own name. The second walk therefore meets
    // this file in the directory and has to pass over it.
    int data = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (data < 0) {
        FreeRecords();
        return false;
    }
    recordsBuilt_ = 0;
    bool ok = BuildFileRecordArray("./", data);
    if (close(data) != 0) ok = false;
    uint64_t built = 0;
    for (int i = 0; ok && i < recordsBuilt_; ++i) built += records_[i].size;
    // Offsets are worked out from the records, so the second walk must match the survey in both
    // count and bytes. If 3 files were counted and one vanished, recordsBuilt_ is 2 and the build
    // stops.
    if (!ok || static_cast<uint32_t>(recordsBuilt_) != header_.count || built != header_.dataLength) {
        printf("The files changed while the archive was built.\n");
        FreeRecords();
        return false;
    }
    ok = BuildFinalArchive();
    // The records go even after success; the new archive must be read before its members can be
    // looked up.
    FreeRecords();
    if (ok) printf("Done building archive.\n");
    return ok;
}
