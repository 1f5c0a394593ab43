// Large-file interfaces: on the 32-bit board a directory entry or file whose
// inode number or size needs 64 bits would otherwise fail to list or stat.
#define _FILE_OFFSET_BITS 64
#include "net/software_upgrade.h"

#include <fcntl.h>
#include <glob.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "core/replace_file.h"
#include "core/sysutil.h"
#include "core/thread.h"
#include "net/fsu_source.h"
#include "net/object.h"
#include "net/service.h"
#include "net/snc.h"
#include "net/upgrade_files.h"
#include "platform/plat.h"
#include "platform/secret_names.h"

const char SoftwareUpgrade::ftplog[] = "swup.log";
const char SoftwareUpgrade::real_upgrade_to[] = "upgrade.to";
const char SoftwareUpgrade::trial_upgrade_to[] = "trial.to";
const char SoftwareUpgrade::upgrade_script[] = "upgrade.txt";
void (*SoftwareUpgrade::reboot)(int16_t) = Exit;
// The position of a word is its value in Cmd, so both lists must keep the same order.
const char* const SoftwareUpgrade::commands[kCommands] = {"TBTR", "GETF", "DELF", "RENF", "COPY", "REBT",
                                                          "ACST", "ACDL", "ACSV", "SREN", "EXSR", "UPFM"};

namespace {

enum Cmd { TBTR, GETF, DELF, RENF, COPY, REBT, ACST, ACDL, ACSV, SREN, EXSR, UPFM };

constexpr int kAttempts = 5;
constexpr int kArgumentRoom = 255;
// plainName enforces this length, and the strcpy calls into softwareId_, currentVersion_ and
// newVersion_ rely on it. Raising it needs arrays with room for one byte more than the new value.
constexpr int kIdRoom = 7;
constexpr unsigned long kDeclareWait = 30000;
constexpr int kProgramBound = 600;  // a script's program never holds the upgrade for ever
// Letters separate here as well as line ends, so neither the id nor the version can contain an s,
// v or b in either case.
constexpr char kSoftwareIdSeparators[] = "sSvVbB\r\n";
constexpr char kScriptSeparators[] = " \r\n";
// The blank is not a separator here, so a setting's value may contain blanks.
constexpr char kAcfSeparators[] = "[]=\r\n";
constexpr int kVersionDirRoom = 256;
// Every file an upgrade puts in place, fetched or copied: a program it
// installs must start after the reboot.
constexpr mode_t kInstalledMode = 0755;

// A software id or version as it goes into a directory name.
bool plainName(const char* s) {
    // The text becomes one level of a remote path, so nothing that could add or climb a level may
    // pass. "1.2.345" has seven characters and is accepted, "1.2.3456" is not; a null from a
    // missing token is refused as well.
    if (!s || !s[0] || strlen(s) > static_cast<size_t>(kIdRoom) || strcmp(s, ".") == 0 || strcmp(s, "..") == 0)
        return false;
    for (const char* p = s; *p; ++p)
        if (*p == '/' || *p == '\\' || static_cast<unsigned char>(*p) <= ' ') return false;
    return true;
}

}  // namespace

// Only absolute paths are mapped by plat::path; relative ones stay relative to the current
// directory, and null gives an empty path.
std::string UpgradePath(const char* path) {
    if (!path) return "";
    return path[0] == '/' ? plat::path(path) : std::string(path);
}

SoftwareUpgrade::SoftwareUpgrade(Snc* snc, UpgradeSource* source) : snc_(snc), source_(source) {
    strcpy(status_, " ");
    line_[0] = 0;
}

// Here the object owns the source it wraps around fsu, while a source handed to the other
// constructor stays the caller's.
SoftwareUpgrade::SoftwareUpgrade(Snc* snc, Fsu* fsu) : SoftwareUpgrade(snc, static_cast<UpgradeSource*>(nullptr)) {
    ownSource_.reset(new FsuSource(fsu));
    source_ = ownSource_.get();
}

SoftwareUpgrade::~SoftwareUpgrade() {
    if (script_) fclose(script_);
}

// Returns a copy made under the lock, because Trace may be replacing the text in another thread.
String SoftwareUpgrade::Status() const {
    std::lock_guard<std::mutex> hold(statusLock_);
    return String(status_);
}

int SoftwareUpgrade::PercentDone() const {
    // Read once, so that the test for zero and the division use the same total even if a TBTR line
    // changes it in between.
    int total = bytesToRead_;
    if (total <= 0) return 0;
    // The division in double keeps the fraction and cannot overflow: 512 of 2048 gives 25. The
    // result is not capped, so it passes 100 when more is fetched than TBTR announced.
    return static_cast<int>(static_cast<double>(bytesRead_) / total * 100.0);
}

// Each message becomes the current status, a line of the log and a line on standard output. The
// lock covers the status alone, and the first argument is not used.
void SoftwareUpgrade::Trace(int, const char* format, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    {
        std::lock_guard<std::mutex> hold(statusLock_);
        memcpy(status_, text, sizeof status_);
    }
    // Opened and closed for each line, so earlier messages are already handed to the system when a
    // later step ends the process.
    if ((log_ = fopen(ftplog, "ae"))) {
        fprintf(log_, "%s\r\n", text);
        fclose(log_);
        log_ = nullptr;
    }
    printf("%s\r\n", text);
}

// Prepares a script line for the log. In "ACST [Communications]PrimaryPIN=1234" the key is what
// lies between the last bracket and the equals sign, "PrimaryPIN"; if IsSecretName accepts it,
// everything after the sign is replaced by the mask. A line without an equals sign is returned as
// it is.
std::string SoftwareUpgrade::MaskedLine(const char* line) {
    std::string text = line ? line : "";
    size_t eq = text.find('=');
    if (eq == std::string::npos) return text;
    size_t start = text.find_last_of("] \t[", eq == 0 ? 0 : eq - 1);
    std::string key = text.substr(start == std::string::npos ? 0 : start + 1, eq - (start == std::string::npos ? 0 : start + 1));
    if (IsSecretName(key.c_str())) text = text.substr(0, eq + 1) + kSecretMask;
    return text;
}

// Leaves its verdict in error_ as well as returning it; Renf, Copy and Upfm go on to read error_
// from there.
int SoftwareUpgrade::ValidFile(const char* path) {
    struct stat st;
    if (!path || stat(path, &st) != 0) return error_ = kMissing;
    return error_ = st.st_size > 0 ? kOk : kEmpty;
}

int SoftwareUpgrade::ValidFileTrasfer(const char* path, int size) {
    struct stat st;
    if (!path || stat(path, &st) != 0) return error_ = kMissing;
    return error_ = st.st_size == static_cast<off_t>(size) ? kOk : kWrongSize;
}

// Leaves the position at the start of the file, wherever it was before; a descriptor that cannot
// seek gives 0.
long SoftwareUpgrade::FileLength(int fd) {
    off_t end = lseek(fd, 0, SEEK_END);
    lseek(fd, 0, SEEK_SET);
    return end < 0 ? 0 : static_cast<long>(end);
}

// The copy goes aside and replaces `to` whole once it is on the disk, so a
// cut in the middle leaves the old file, never a part of the new one.
int SoftwareUpgrade::CopyFile(const char* from, const char* to) {
    // The source is opened first, so a missing one is reported before anything is created beside
    // the target.
    int in = open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) return kMissing;
    // Whatever the process's file-creation mask, a copied program can run.
    TidyFolderOf(to);
    // Opened after the tidying above, so that the sweep for leftovers cannot meet the file now
    // being written.
    FileReplacement out(to, kInstalledMode, kUpgradeAside);
    if (!out.Ready()) {
        close(in);
        return kCannotCreate;
    }
    char block[1024];
    long total = 0;
    int result = kOk;
    for (;;) {
        ssize_t n = read(in, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        // A read error is reported with the same code as a missing source, and the commit below is
        // then skipped.
        if (n < 0) result = kMissing;
        if (n <= 0) break;
        if (!out.Write(block, static_cast<size_t>(n))) {
            result = kCannotCreate;
            break;
        }
        total += n;
        printf("%s : %ld write\r", to, total);
    }
    printf("Bytes written to file = %ld\n", total);
    close(in);
    if (result == kOk && !out.Commit()) result = kCannotCreate;
    return result;
}

// Reads one line without its end; carriage returns are dropped wherever they stand, and a byte of
// value 4 ends a line like a newline. Of an overlong line the first size - 1 characters are kept
// and the rest is consumed, so the next call starts on a new line. False means the end of the
// file, but the buffer may still hold a last line without a newline.
bool SoftwareUpgrade::GetLine(char* buffer, int size, FILE* file, bool* cut) {
    if (cut) *cut = false;
    int n = 0;
    for (;;) {
        int c = fgetc(file);
        if (c == EOF) {
            buffer[n] = 0;
            return false;
        }
        if (c == '\r') continue;
        if (c == '\n' || c == 4) break;
        if (n < size - 1) {
            buffer[n++] = static_cast<char>(c);
        } else if (cut) {
            *cut = true;
        }
    }
    buffer[n] = 0;
    return true;
}

// Case does not matter; kCommands, one past the last index, stands for an unknown or null word.
int SoftwareUpgrade::Command(const char* word) {
    for (int i = 0; i < kCommands; ++i)
        if (word && strcasecmp(word, commands[i]) == 0) return i;
    return kCommands;
}

// Splits "ACST [Hardware]RunAs=M" into "Hardware", "RunAs" and "M". Each output must have room for
// kArgumentRoom + 1 bytes. A missing value is accepted and left empty, while a missing section or
// key is an error.
int SoftwareUpgrade::AcfFields(const char* line, const char* separators, char* section, char* key, char* value) {
    section[0] = key[0] = value[0] = 0;
    char work[1024];
    snprintf(work, sizeof work, "%s", line ? line : "");
    Tokenize t;
    t.Set(work, separators);
    t.First();  // the command word
    char* out[3] = {section, key, value};
    for (char* o : out) {
        char* token = t.Next();
        if (!token) break;
        snprintf(o, kArgumentRoom + 1, "%s", token);
    }
    return section[0] && key[0] ? kOk : kNoSectionOrKey;
}

// The program gets no arguments besides its own name, and the second parameter is not used.
bool SoftwareUpgrade::ExecuteCommand(const char* program, const char*) {
    const char* argv[] = {program, nullptr};
    if (RunProgram(argv, kProgramBound)) {
        error_ = kOk;
        Trace(1, "Command execution success.");
    } else {
        error_ = kProgramFailed;
        Trace(1, "Command execution failed.");
    }
    return error_ == kOk;
}

int SoftwareUpgrade::ConnectToServer() {
    error_ = kOk;
    // Without settings the controller connects as if it were no slave.
    if (!source_ || !source_->Connect(snc_ && snc_->IsSlave())) error_ = kNoServer;
    return error_;
}

void SoftwareUpgrade::TidyFolderOf(const std::string& target) {
    size_t slash = target.rfind('/');
    // The folder of "a/b" is "a", that of "/b" is "/" and that of "b" is the current directory.
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    // insert reports whether the folder is new, so each folder is swept once in a run however many
    // files go into it.
    if (!tidied_.insert(folder).second) return;
    if (int n = RemoveUpgradeLeftovers(folder)) Trace(1, "Removed %d files left by an earlier upgrade in %s.", n, folder.c_str());
}

void SoftwareUpgrade::BeginTrace() {
    // The old log goes before the first possible Trace, which the tidying below can already cause.
    unlink(ftplog);
    tidied_.clear();
    TidyFolderOf("./" + std::string(ftplog));
    TidyFolderOf(plat::path("/home/varotek/controller"));
    {
        std::lock_guard<std::mutex> hold(statusLock_);
        strcpy(status_, " ");
    }
    char date[16], time[16];
    Trace(1, "Starting the Software upgrade utility on %s at %s\n", strdate(date), strtime(time));
    // A total of one with nothing read keeps PercentDone at 0 until a TBTR line brings the real
    // total.
    bytesToRead_ = 1;
    bytesRead_ = 0;
}

bool SoftwareUpgrade::ReadSoftwareId() {
    Trace(1, "Reading the current software version");
    char text[64] = {};
    // Code 56 is the SoftwareID setting of the Hardware section.
    if (snc_) snc_->GetACFString(text, 56, sizeof text);
    Tokenize t;
    t.Set(text, kSoftwareIdSeparators);
    const char* id = t.First();
    const char* version = t.Next();
    if (!plainName(id) || !plainName(version)) {
        error_ = kNoSoftwareId;
        Trace(1, "The software id \"%s\" does not name a software and a version.", text);
        return false;
    }
    strcpy(softwareId_, id);
    strcpy(currentVersion_, version);
    return true;
}

// Looks for "Version=" lines, skipping comments, empty lines and lines too long for the buffer.
// When there are several, the last one counts.
bool SoftwareUpgrade::ReadNewVersion(const char* path) {
    FILE* f = fopen(path, "re");
    if (!f) {
        error_ = kNoUpgradeTo;
        return false;
    }
    char line[1024];
    bool more = true;
    while (more) {
        bool cut = false;
        // The end of the file is tested only after the line was used, so a last line without a
        // newline still counts.
        more = GetLine(line, sizeof line, f, &cut);
        if (line[0] == ';' || cut || !line[0]) continue;
        Tokenize t;
        t.Set(line, "=\r\n");
        const char* key = t.First();
        if (!key || strcasecmp(key, "Version") != 0) continue;
        const char* value = t.Next();
        if (!value) {
            fclose(f);
            error_ = kNoVersionValue;
            return false;
        }
        if (!plainName(value)) {
            fclose(f);
            error_ = kNoVersionValue;
            Trace(1, "The new version \"%.32s\" is not a version name.", value);
            return false;
        }
        strcpy(newVersion_, value);
    }
    fclose(f);
    return true;
}

bool SoftwareUpgrade::OpenScript(const char* path) {
    script_ = fopen(path, "re");
    if (!script_) error_ = kNoScript;
    return script_ != nullptr;
}

// Returns only after the wait, and StartUpgrade fetches the script after that, so the message has
// gone out well before any script line runs.
void SoftwareUpgrade::DeclareUpgrade() {
    service_mgr.Message(ServiceMgr::kManager, ServiceMgr::kOutsideKind, ServiceMgr::kUpgradeDeclared, 1);
    Sleep(kDeclareWait);
}

// Does everything that must succeed before a script line may run. The server directory of the
// current version supplies the new version's name, the script and the manifest; the directory of
// the new version is then entered for the files themselves. False means that no script is open,
// with the reason in error_.
bool SoftwareUpgrade::StartUpgrade() {
    BeginTrace();
    char setting[64] = {};
    // Code 57 is the Upgrade setting; a text beginning with a capital T selects the trial version
    // file, and anything else, an empty one included, the real one.
    if (snc_) snc_->GetACFString(setting, 57, sizeof setting);
    if (setting[0] == 'T') {
        Trace(1, "Upgrade running in test mode.!!!");
        mode_ = 0;
    } else {
        Trace(1, "Upgrade is running in the background..please wait.!!!");
        mode_ = 1;
    }
    if (ConnectToServer() != kOk) {
        Trace(1, "Unable to connect to the upgrade server.");
        return false;
    }
    if (!ReadSoftwareId()) return false;
    char home[kVersionDirRoom] = {};
    // Remembered because the directories below are relative to it: the second one can be reached
    // only after going back here.
    if (!source_->GetCwd(home, sizeof home)) {
        error_ = kNoCwd;
        Trace(1, "Unable to read the remote working directory.");
        return false;
    }
    Trace(1, "Current Remote Working Directory: %s", home);
    char dir[kVersionDirRoom];
    snprintf(dir, sizeof dir, "k340/upgrade/%s/%s", softwareId_, currentVersion_);
    Trace(1, "Remote Working Directory: %s", dir);
    if (!source_->SetCwd(dir)) {
        error_ = kNoVersionDir;
        Trace(1, "Unable to enter the remote directory %s.", dir);
        return false;
    }
    Trace(1, "New Current Remote Working Directory: %s", dir);
    // Both variants are stored under the same local name, so the reading that follows does not
    // depend on the mode.
    if (!source_->GetFile(mode_ ? real_upgrade_to : trial_upgrade_to, real_upgrade_to, 0) ||
        !ReadNewVersion(real_upgrade_to)) {
        // A bad version value found by ReadNewVersion keeps its own code; other failures here are
        // reported as kNoUpgradeTo.
        if (error_ != kNoVersionValue) error_ = kNoUpgradeTo;
        Trace(1, "Unable to read the new version from %s.", mode_ ? real_upgrade_to : trial_upgrade_to);
        return false;
    }
    DeclareUpgrade();
    for (int i = 0; i < kAttempts; ++i) {
        source_->GetFile(upgrade_script, upgrade_script, 0);
        // The file on disk decides, not the result of GetFile; a success also clears error_, which
        // the test after the loop relies on.
        if (ValidFile(upgrade_script) == kOk) break;
        error_ = kNoScript;
    }
    if (error_ != kOk) {
        Trace(1, "Unable to fetch the upgrade script.");
        return false;
    }
    std::string why;
    // Checked before the script is opened, so no line of it can run unless the manifest loads and
    // accepts it. The manifest also has to be loaded by now for Getf, which checks each fetched
    // file against it.
    if (!source_->GetFile(kUpgradeManifest, kUpgradeManifest, 0) ||
        !manifest_.Load(kUpgradeManifest, kUpgradeKeyFile, why) || !manifest_.CheckScript(upgrade_script)) {
        error_ = kNotSigned;
        Trace(1, "%s Nothing of the upgrade runs.", why.empty() ? "Upgrade script is not the one signed." : why.c_str());
        return false;
    }
    if (!OpenScript(upgrade_script)) {
        Trace(1, "Unable to open the upgrade script.");
        return false;
    }
    snprintf(dir, sizeof dir, "k340/upgrade/%s/%s", softwareId_, newVersion_);
    Trace(1, "Remote current working directory is %s .", dir);
    if (!source_->SetCwd(home) || !source_->SetCwd(dir)) {
        error_ = kNoVersionDir;
        Trace(1, "Unable to enter the remote directory %s.", dir);
        fclose(script_);  // a script whose files cannot be reached never runs
        // Cleared so that the destructor does not close it again and ProcessScript returns at
        // once.
        script_ = nullptr;
        return false;
    }
    return true;
}

bool SoftwareUpgrade::FetchFile(const char* remote, const char* local, int size) {
    return source_ && source_->GetFile(remote, local, size);
}

// Nothing to prepare here; Getf asks before every attempt and treats false as a target that cannot
// be written.
bool SoftwareUpgrade::PrepareFolder(const char*) { return true; }

bool SoftwareUpgrade::SignedFile(const char* remote, const char* local) { return manifest_.CheckFile(remote, local); }

// Runs the script line by line until its end or until RunLine returns false. The result is 0 in
// every case; how it went is left in error_.
int SoftwareUpgrade::ProcessScript() {
    if (!script_) return 0;
    for (;;) {
        bool cut = false;
        if (!GetLine(line_, sizeof line_, script_, &cut)) {
            Trace(1, "Reached end of script ..exiting");
            break;
        }
        // A shortened line could name a different file or value, so the script stops instead of
        // running it.
        if (cut) {
            Trace(1, "Script line longer than %d characters: script stopped.", static_cast<int>(sizeof line_) - 1);
            break;
        }
        if (!RunLine(line_)) break;
    }
    return 0;
}

// True goes on with the next line, false ends the script. Empty lines, unknown words and commands
// short of a needed argument are passed over; a failing GETF, RENF, COPY or UPFM stops everything,
// because later lines may build on it.
bool SoftwareUpgrade::RunLine(char* line) {
    char work[1024];
    // The words are taken from a copy, since the ACST and ACDL cases split the original line again
    // with other separators.
    snprintf(work, sizeof work, "%s", line);
    Tokenize t;
    t.Set(work, kScriptSeparators);
    const char* word = t.First();
    if (!word) return true;
    Trace(1, "COMMAND=>{%s}", MaskedLine(line).c_str());
    int command = Command(word);
    if (command == kCommands) return true;
    const char* arg[3] = {nullptr, nullptr, nullptr};
    for (const char*& a : arg) {
        a = t.Next();
        // Checked for every known command before it acts, so an overlong argument stops the script
        // without being used.
        if (a && strlen(a) > static_cast<size_t>(kArgumentRoom)) {
            Trace(1, "Argument longer than %d characters: script stopped.", kArgumentRoom);
            return false;
        }
    }
    char section[kArgumentRoom + 1], key[kArgumentRoom + 1], value[kArgumentRoom + 1];
    switch (command) {
        case TBTR:
            if (arg[0]) bytesToRead_ = DecimalInt(arg[0]);
            return true;
        case GETF:
            return !arg[1] || Getf(arg[0], arg[1], arg[2]);
        case DELF:
            if (arg[0]) Delf(arg[0]);
            return true;
        case RENF:
            return !arg[1] || Renf(arg[0], arg[1]);
        case COPY:
            return !arg[1] || Copy(arg[0], arg[1]);
        // Only warns and ends the script; the restart itself comes from StopUpgrade.
        case REBT:
            UpgradeRebootWarn();
            Trace(1, "Rebooting...");
            error_ = kOk;
            return false;
        case ACST:
            // A malformed line leaves its code in error_ but does not stop the script.
            if ((error_ = AcfFields(line, kAcfSeparators, section, key, value)) == kOk && snc_)
                snc_->AcfSet(section, key, value);
            return true;
        case ACDL:
            if ((error_ = AcfFields(line, kAcfSeparators, section, key, value)) == kOk && snc_)
                snc_->AcfDel(section, key);
            return true;
        case ACSV:
            if (snc_) snc_->AcfSave();
            return true;
        case SREN:
            error_ = kOk;
            Trace(1, "Reached end of script ..exiting");
            return false;
        case EXSR:
            if (arg[0] && ValidFile(UpgradePath(arg[0]).c_str()) == kOk) ExecuteCommand(arg[0], nullptr);
            return true;
        case UPFM:
            return !arg[1] || Upfm(arg[0], arg[1]);
    }
    return true;
}

// Each attempt fetches beside the target; only a copy of the right size and
// signature replaces it, so a refused or broken transfer leaves the installed
// file as it was.
bool SoftwareUpgrade::Getf(const char* remote, const char* local, const char* sizeText) {
    // The script must give the size of any file with content: without it 0 is expected, and such a
    // file is refused as kWrongSize.
    int size = sizeText ? DecimalInt(sizeText) : 0;
    std::string target = UpgradePath(local);
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        bool folder = PrepareFolder(target.c_str());
        if (folder) TidyFolderOf(target);
        // One aside name per target, which this attempt overwrites; the
        // source writes into it and nothing else is made beside it.
        FileReplacement fetched(target.c_str(), kInstalledMode, kUpgradeAside);
        if (!folder || !fetched.Ready()) {
            error_ = kCannotCreate;
            Trace(1, "File \"%s\" cannot be written: %s", local, strerror(errno));
        } else {
            const char* temp = fetched.TempPath().c_str();
            struct stat st;
            if (!FetchFile(remote, temp, size)) {
                // A source that keeps what came: a part of the file is a cut
                // transfer, not a missing one.
                error_ = FetchError();
                // If 300 of 1000 bytes arrived, the file does exist on the server, so the code
                // changes from kMissing to kWrongSize.
                if (error_ == kMissing && stat(temp, &st) == 0 && st.st_size > 0) error_ = kWrongSize;
            } else if (ValidFileTrasfer(temp, size) == kOk && !SignedFile(remote, temp)) error_ = kNotSigned;
            // error_ is still kOk only if the fetch, the size and the signature all passed, and
            // nothing reaches the target before this.
            if (error_ == kOk && !fetched.Commit()) {
                error_ = kCannotCreate;
                Trace(1, "File \"%s\" cannot be put in place: %s", local, strerror(errno));
            }
        }
        if (error_ == kOk) {
            // Counted on success alone, so repeated attempts do not push PercentDone ahead.
            bytesRead_ += size;
            Trace(1, "File \"%s\" transfer is complete with attempt %d.", remote, attempt);
            return true;
        }
        Trace(1, "File \"%s\" transfer has failed with error code %d on attempt %d", remote, error_, attempt);
    }
    return false;
}

// Deletes every file the pattern matches, with up to kAttempts tries for each. A pattern without a
// match, or a file that will not go, is only traced, and the script continues.
void SoftwareUpgrade::Delf(const char* pattern) {
    glob_t g;
    std::string mapped = UpgradePath(pattern);
    if (glob(mapped.c_str(), 0, nullptr, &g) != 0 || g.gl_pathc == 0) {
        Trace(1, "File \"%s\" to delete does not exist", pattern);
        globfree(&g);
        return;
    }
    for (size_t i = 0; i < g.gl_pathc; ++i) {
        for (int attempt = 1; attempt <= kAttempts; ++attempt) {
            if (delete_file(g.gl_pathv[i])) {
                error_ = kOk;
                Trace(1, "Deleting file \"%s\" is complete with attempt %d.", g.gl_pathv[i], attempt);
                break;
            }
            Trace(1, "Deleting file \"%s\" has failed,Doing retry[%d]", g.gl_pathv[i], attempt);
        }
    }
    globfree(&g);
}

// The rename replaces `to` in one step, so a failed one leaves it as it was.
// A source that is missing or empty is a failure, traced like one.
bool SoftwareUpgrade::Renf(const char* from, const char* to) {
    std::string src = UpgradePath(from), dst = UpgradePath(to);
    if (ValidFile(src.c_str()) != kOk) {
        Trace(1, "Renaming file \"%s\" has failed: it is %s.", from, error_ == kMissing ? "missing" : "empty");
        return false;
    }
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (RenameSynced(src.c_str(), dst.c_str())) {
            error_ = kOk;
            Trace(1, "Renaming file \"%s\" is complete with attempt %d.", from, attempt);
            return true;
        }
        Trace(1, "Renaming file \"%s\" has failed (%s),Doing retry[%d]", to, strerror(errno), attempt);
    }
    error_ = kCannotCreate;
    return false;
}

// A missing or empty source is a failure like a failed copy.
bool SoftwareUpgrade::Copy(const char* from, const char* to) {
    std::string src = UpgradePath(from), dst = UpgradePath(to);
    // If the source fails the test, its code stays in error_ and the copy is not tried, so the
    // lines below report both kinds of failure.
    if (ValidFile(src.c_str()) == kOk) error_ = CopyFile(src.c_str(), dst.c_str());
    if (error_ != kOk) Trace(1, "File copy of \"%s\" as \"%s\" has failed.", from, to);
    else Trace(1, "File copy of \"%s\" as \"%s\" was success.", from, to);
    return error_ == kOk;
}

bool SoftwareUpgrade::Upfm(const char* programmer, const char* firmware) {
    // ValidFile has just set error_, so after this line kOk means that the firmware file was there
    // and firmware_upgrade succeeded.
    if (ValidFile(UpgradePath(firmware).c_str()) == kOk && !firmware_upgrade(programmer, firmware))
        error_ = kFirmwareFailed;
    if (error_ != kOk) Trace(1, "Firmware upgrade failed.");
    else Trace(1, "Firmware upgrade was success.");
    return error_ == kOk;
}

// Ends the run, whether it succeeded or failed. The slave's notice must go out before the
// disconnect, as it needs the connection.
void SoftwareUpgrade::StopUpgrade() {
    Trace(1, "Stopping upgrade..");
    if (error_ < kNoScript) Trace(1, "%d", error_);
    printf("pFsu->TerminateSlaveUpgrade();\n");
    if (source_) source_->TerminateSlaveUpgrade();  // only a slave has a master to tell
    printf("pFsu->DisconnectFromServer();\n");
    if (source_) source_->Disconnect();
    printf("Exit(ErrSWUpgradeComplete);\n");
    // Standard output is flushed first, since the call through reboot may not come back to do it.
    fflush(stdout);
    reboot(2);
}
