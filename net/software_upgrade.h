// The software upgrade engines: the network upgrade from the upgrade server
// (or through the master) and the shared upgrade-script language. The USB
// engine (local_upgrade.h) runs the same scripts from an archive.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "core/String.h"
#include "net/upgrade_signature.h"

class Fsu;
class Snc;

// Where a network upgrade takes its files from: the file-transfer client on
// the controller, a folder in the tests.
class UpgradeSource {
public:
    virtual ~UpgradeSource() = default;
    // Logs in: through the master's file transfer on a slave, otherwise to the
    // upgrade server.
    virtual bool Connect(bool slave) = 0;
    virtual bool GetCwd(char* directory, int size) = 0;
    virtual bool SetCwd(const char* directory) = 0;
    // Fetches into the local file; an expected size above 0 is checked.
    virtual bool GetFile(const char* remote, const char* local, int size) = 0;
    // Why the last GetFile failed, as an upgrade error (-30 missing, -31 a
    // short or cut transfer, -34 the local file could not be written).
    virtual int FetchError() const { return -30; }
    virtual bool TerminateSlaveUpgrade() = 0;
    virtual void Disconnect() = 0;
};

class SoftwareUpgrade {
public:
    static const char ftplog[];
    static const char real_upgrade_to[];
    static const char trial_upgrade_to[];
    static const char upgrade_script[];
    static constexpr int kCommands = 12;
    static const char* const commands[kCommands];

    enum Error {
        kOk = 0,
        kMissing = -30,
        kWrongSize = -31,
        kNoSectionOrKey = -32,
        kEmpty = -33,
        kCannotCreate = -34,
        kNoServer = -37,
        kNoSoftwareId = -38,
        kNoVersionValue = -39,
        kNoUpgradeTo = -40,
        kNoScript = -41,
        kNoCwd = -43,
        kNoVersionDir = -44,
        kNotSigned = -91,
        kFirmwareFailed = -92,
        kProgramFailed = -93,
    };

    SoftwareUpgrade(Snc* snc, UpgradeSource* source);
    // On the controller: the files come through the file-transfer service.
    SoftwareUpgrade(Snc* snc, Fsu* fsu);
    virtual ~SoftwareUpgrade();
    SoftwareUpgrade(const SoftwareUpgrade&) = delete;
    SoftwareUpgrade& operator=(const SoftwareUpgrade&) = delete;

    bool StartUpgrade();
    int ProcessScript();
    // Ends the upgrade and reboots (through `reboot`, the board's Exit unless
    // the upgrade threads give their own restart).
    virtual void StopUpgrade();
    static void (*reboot)(int16_t code);
    int ConnectToServer();
    // Marks the units of the sub-network with newer software on the server.
    bool CheckForUpgrade();

    // A copy: the status page reads it while the engine writes it.
    String Status() const;
    int PercentDone() const;
    int TotalBytes2Read() const { return bytesToRead_; }
    int TotalBytesRed() const { return bytesRead_; }
    int Error() const { return error_; }
    const char* NewVersion() const { return newVersion_; }

    void Trace(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    int ValidFile(const char* path);
    int ValidFileTrasfer(const char* path, int size);
    static long FileLength(int fd);
    int CopyFile(const char* from, const char* to);
    // One line without its line end; false at the end of the file (a last line
    // without a line end is not returned). A line longer than the buffer is
    // cut and its rest skipped; `cut` tells.
    static bool GetLine(char* buffer, int size, FILE* file, bool* cut = nullptr);
    static int Command(const char* word);
    int AcfFields(const char* line, const char* separators, char* section, char* key, char* value);
    bool ExecuteCommand(const char* program, const char* arguments);

    // The console and log form of a script line: a secret value is masked.
    static std::string MaskedLine(const char* line);

protected:
    // One attempt of GETF: the file into local (a path as the program opens
    // it), the temporary file of the target's replacement; why it failed.
    virtual bool FetchFile(const char* remote, const char* local, int size);
    virtual int FetchError() const { return source_ ? source_->FetchError() : kMissing; }
    // Clears the folder of what killed upgrades left, once per folder.
    void TidyFolderOf(const std::string& target);
    // Makes the folders a fetched file goes into, where the source would.
    virtual bool PrepareFolder(const char* target);
    // The signature check of a fetched file.
    virtual bool SignedFile(const char* remote, const char* local);
    void BeginTrace();
    bool ReadSoftwareId();
    bool ReadNewVersion(const char* path);
    bool OpenScript(const char* path);
    void DeclareUpgrade();

    std::set<std::string> tidied_;
    char status_[1024];
    // The status page reads the progress while the engine runs.
    std::atomic<int> bytesToRead_{1};
    std::atomic<int> bytesRead_{0};
    int error_ = 0;
    int mode_ = 1;
    char line_[1024];
    char softwareId_[8] = {};
    char currentVersion_[8] = {};
    char newVersion_[8] = {};
    FILE* script_ = nullptr;
    FILE* log_ = nullptr;
    Snc* snc_;
    UpgradeSource* source_;
    std::unique_ptr<UpgradeSource> ownSource_;
    UpgradeManifest manifest_;
    mutable std::mutex statusLock_;

private:
    // Runs one script line; false when the script stops there.
    bool RunLine(char* line);
    bool Getf(const char* remote, const char* local, const char* size);
    void Delf(const char* pattern);
    bool Renf(const char* from, const char* to);
    bool Copy(const char* from, const char* to);
    bool Upfm(const char* programmer, const char* firmware);
};

// A path of a script as this program opens it: absolute paths are the
// board's system paths.
std::string UpgradePath(const char* path);
