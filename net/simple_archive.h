// The simple archive that USB upgrades carry: a header, fixed-size file
// records, then the contents of every file, under one CRC. Every count and
// length read from an archive is checked against the image before use.
#pragma once
#include <cstdint>
#include <string>

class CSimpleArchive {
public:
    static constexpr unsigned kHeaderSize = 142;
    static constexpr unsigned kRecordSize = 138;
    static constexpr unsigned kNameRoom = 128;

    struct Header {
        char magic[4];
        char name[kNameRoom];
        uint32_t count;
        uint32_t dataLength;
        uint16_t crc;
    };
    struct Record {
        char path[kNameRoom];
        uint16_t mode;
        uint32_t size;
        uint32_t time;
    };

    // Takes over the image (array new), which may be null for disk work.
    CSimpleArchive(unsigned char* image = nullptr, unsigned long* size = nullptr);
    ~CSimpleArchive();
    CSimpleArchive(const CSimpleArchive&) = delete;
    CSimpleArchive& operator=(const CSimpleArchive&) = delete;

    // From memory.
    bool ReadMemoryArchive(const char* name);
    // aside: target is already the temporary file of a replacement (an
    // upgrade's GETF), written into as it is, not replaced once more.
    bool ReadFileFromMemoryArchive(const char* member, const char* target, bool aside = false);
    bool ExtractMemoryArchive(const char* name);

    // From disk.
    bool ReadDiskArchive(const char* path);
    bool ReadFileFromDiskArchive(const char* member);
    bool ExtractDiskArchive(const char* path);

    // Building from the current directory tree.
    bool CreateDiskArchive(const char* name);

    // Where the extraction to recorded paths puts the files; the current
    // directory when empty.
    void SetExtractRoot(const std::string& root) { root_ = root; }

    // Position of the member's data in the archive, 0 when it is not there.
    unsigned long GetFileOffset(const char* member, unsigned long* size, unsigned* mode, uint32_t* time) const;
    static bool CreateFilePath(const char* path);
    static uint16_t crc_ccitt_update(uint16_t crc, uint8_t byte);
    static uint16_t Crc(const unsigned char* data, size_t n, uint16_t crc = 0xFFFF);

    // The archive's whole length as its header announces it (header, records,
    // data); 0 before an archive was read.
    unsigned long ArchiveLength() const;
    const Header& header() const { return header_; }
    int Records() const { return records_ ? static_cast<int>(header_.count) : 0; }
    const Record& record(int i) const { return records_[i]; }

    static void EncodeHeader(const Header& h, unsigned char* out);
    static void EncodeRecord(const Record& r, unsigned char* out);
    static void DecodeHeader(const unsigned char* in, Header& h);
    static void DecodeRecord(const unsigned char* in, Record& r);

    // A recorded path safe to place under a root: "./" then names, no "..",
    // no empty or hidden-dot components.
    static bool SafeMemberPath(const char* path);

private:
    bool ReadRecords(const unsigned char* data, unsigned long available);
    bool ValidMemoryArchiveCRC(const unsigned char* data) const;
    // Goes on from the CRC of the header and records over the rest of the file.
    bool ValidDiskArchiveCRC(int fd, uint16_t crc) const;
    std::string RecordedTarget(const char* member) const;
    bool WriteMember(const char* target, int from, const unsigned char* bytes, unsigned long offset,
                     unsigned long size, unsigned mode, uint32_t time, bool aside = false);
    bool SurveyFileList(const std::string& prefix);
    bool BuildFileRecordArray(const std::string& prefix, int dataFd);
    long WriteFile2File(const char* path, int dataFd);
    bool BuildFinalArchive();
    void FreeRecords();

    Record* records_ = nullptr;
    Header header_{};
    char pathBuffer_[1024] = {};
    unsigned char block_[5120] = {};
    int recordsBuilt_ = 0;
    uint64_t surveyBytes_ = 0;
    std::string archivePath_;
    unsigned char* image_ = nullptr;
    unsigned long imageSize_ = 0;
    std::string root_;
};
