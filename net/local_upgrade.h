// The software upgrade from a USB flash drive: an upgrade file on the drive
// holds, after a marker, a simple archive and its signature; the archive's
// script runs with the commands of the network upgrade, its GETF taking
// members of the archive.
#pragma once
#include <string>

#include "net/simple_archive.h"
#include "net/software_upgrade.h"

class LocalSoftwareUpgrade : public SoftwareUpgrade {
public:
    static constexpr int kMarkerLength = 15;
    static const char magic_id[kMarkerLength + 1];

    enum LocalError {
        kNoMemory = -86,
        kShortRead = -87,
        kNoUpgradeFile = -88,
        kNothingAfterMarker = -89,
        kInvalidArchive = -90,
    };

    explicit LocalSoftwareUpgrade(Snc* snc, UpgradeSource* source = nullptr) : SoftwareUpgrade(snc, source) {}
    // The file-transfer service is not used: the files come from the drive.
    LocalSoftwareUpgrade(Snc* snc, Fsu*) : SoftwareUpgrade(snc, static_cast<UpgradeSource*>(nullptr)) {}
    ~LocalSoftwareUpgrade() override;

    bool StartUSBUpgrade();
    int ProcessSwupUSBScript() { return ProcessScript(); }
    void StopUpgrade() override;

    // The position just after the first marker in the file, 0 without one.
    static int GetArchiveOffset(const char* path, char* buffer = nullptr, int size = 0);
    bool ReadUSBFileIntoMemory(unsigned char** data, unsigned long* size);

    // The archive and its signature as the tool writes them after the marker.
    static bool VerifySignedArchive(const unsigned char* data, unsigned long size, unsigned long archiveLength);

protected:
    bool FetchFile(const char* remote, const char* local, int size) override;
    int FetchError() const override { return fetchError_; }
    bool PrepareFolder(const char* target) override;
    bool SignedFile(const char*, const char*) override { return true; }  // the archive's signature covers it

private:
    CSimpleArchive* archive_ = nullptr;
    int fetchError_ = kMissing;
};
