/*
 * Finds the file list, resolves the program's file names from it and loads the configuration store
 * at start-up. initQuellmark drives this: readFileListNameFromFRAM picks the list,
 * readMasterFileList loads it into fileLists, and the names go into gData before the first
 * configuration copy is read. The two helpers report failure through gFlags.fileListStatus, which
 * is checked once after both. The main, backup and default copies are then tried in turn, and only
 * a successful read starts the network, the data log and the sessions.
 */
#include "web/network_data_manager.h"

#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "alarms/alarm_texts.h"
#include "alarms/datalog.h"
#include "core/access_code.h"
#include "core/acf_archive.h"
#include "core/acf_copy_check.h"
#include "core/globals.h"
#include "core/netutil.h"
#include "core/section.h"
#include "core/sysutil.h"
#include "core/trace.h"
#include "web/basic_record.h"
#include "web/file_list.h"
#include "web/file_list_name.h"
#include "web/http_text.h"
#include "web/ndm_exit.h"
#include "web/session_requests.h"
#include "web/uri.h"
#include "web/web_login.h"

NetworkDataManager gNDM;

namespace {

// Page modules call these and nothing in the program does: the references
// keep them in the program, whose symbols are exported to the modules.
__attribute__((used)) const struct {
    String (*getData)(URI&, BasicRecordList&, BasicRecordList&);
    void (URI::*parseURI)();
    int (*webLoginLevel)(IniSection&, const char*);
    int (*createSession)(REQ_INPUTS*, const char*, AccessLevel, char*, char*);
    const char* (*setSessionID)(int, const char*);
    bool (*systemLockout)(bool, bool);
    bool (*validSessionID)(AssocArray&, REQ_INPUTS*);
    bool (*endSession)(AssocArray&, REQ_INPUTS*);
    bool (*loginDelayed)(REQ_INPUTS*);
    LoginHold (*loginHeldBack)(REQ_INPUTS*);
    void (*trackLogin)(REQ_INPUTS*, bool);
} kPageModuleCalls = {&getData,        &URI::parseURI, &WebLoginLevel, &CreateSession, &SetSessionID, &SystemLockout,
                      &ValidSessionID, &EndSession,    &LoginDelayed,  &LoginHeldBack, &TrackLogin};

constexpr int kLineRoom = 80;
// Names from the file list and the folder reach fopen and dlopen("./" ...):
// only bare names of this folder.
bool isBareName(const char* s) {
    // With no slash allowed, a name cannot leave the folder, and refusing a leading dot excludes
    // ".." and hidden files. At most 31 characters pass, which with the NUL fill
    // kFileListNameRoom; the strcpy in readFileListNameFromFRAM relies on that.
    size_t n = 0;
    for (; s[n]; ++n) {
        char c = s[n];
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '.' || c == '-';
        if (!ok) return false;
    }
    return n >= 1 && n < static_cast<size_t>(NetworkDataManager::kFileListNameRoom) && s[0] != '.';
}

// A file list names the plug-ins the program loads: only a plain file of
// this program's user that nobody else may change counts.
bool isPrivateFile(const char* path) {
    // stat follows links, so a link is judged by its target. An own file with mode 0644 passes,
    // while 0664 is refused and traced; a missing file is refused without a trace.
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH))) {
        Trace(1, "FileList %s refused: not a private file of this program", path);
        return false;
    }
    return true;
}

// 0 when the file opened, a first line was read whole and it names the file
// list; 1 when it opened and failed; -1 when it did not open.
int testFileList(const char* path) {
    // A refused name gives -1 too, just like a file that cannot be opened.
    if (!isBareName(path) || !isPrivateFile(path)) return -1;
    FILE* f = fopen(path, "re");
    if (!f) return -1;
    char line[kLineRoom];
    int eof = NetworkDataManager::getline(line, kLineRoom, f);
    fclose(f);
    return !eof && strstr(line, "FileList.txt=") ? 0 : 1;
}

// One name to look up in the file list: its key, the gData field that receives the result, and
// whether that result must be a plug-in. A new file needs only another row in kResolved.
struct Resolved {
    const char* key;
    String GlobalData::*field;
    bool plugin;
};

const Resolved kResolved[] = {
    {"acf.ini", &GlobalData::acfFile, false},         {"bacf.ini", &GlobalData::bacfFile, false},
    {"dacf.ini", &GlobalData::dacfFile, false},       {"ucf.ini", &GlobalData::ucfFile, false},
    {"almemail.so", &GlobalData::almEmailDll, true},  {"email.so", &GlobalData::emailDll, true},
    {"supgrade.so", &GlobalData::upgradeDll, true},   {"proclog.so", &GlobalData::procLogDll, true},
    {"ftpsrv.so", &GlobalData::ftpDll, true},         {"almlimit.so", &GlobalData::almLimitDll, true},
};

// Start-up goes on with an empty store rather than none.
IniSection* freshStore() {
    // The new store is made before the old one is deleted, so a failed allocation leaves the old
    // one in use. The result is null only when there was no earlier store either. After a success,
    // pointers into the old store are dead.
    IniSection* acf = new (std::nothrow) IniSection;
    if (!acf) {
        Trace(1, "NDM: no memory for the configuration store");
        return gData.acf;
    }
    delete gData.acf;
    gData.acf = acf;
    return acf;
}

}  // namespace

NetworkDataManager::NetworkDataManager() : uri(nullptr), fileLists(nullptr) {
    if (gFlags.started.load() == 0) return;
    networkInitialization();
}

NetworkDataManager::~NetworkDataManager() {
    delete uri;
    uri = nullptr;
    delete fileLists;
    fileLists = nullptr;
}

int NetworkDataManager::networkInitialization() { return 1; }

int NetworkDataManager::getline(char* buffer, int room, FILE* file) {
    return ReadTextLine(buffer, room, file, 0x04) == kIniLineEof ? 1 : 0;
}

const char* NetworkDataManager::readFileListNameFromFRAM(char* name) {
    if (!name) return nullptr;
    // Stays at failure until a list has passed the test, so each way out below leaves the right
    // value for initQuellmark.
    gFlags.fileListStatus = 1;
    String fram = FramFileListName();
    snprintf(name, kFileListNameRoom, "%s", fram.c_str());
    int tested = testFileList(name);
    if (tested == 0) gFlags.fileListStatus = 0;
    else if (tested < 0) Trace(3, "FileList Name in FRAM is wrong or does not exist.");
    if (gFlags.fileListStatus == 0) return name;

    Trace(3, "Searching for the FileList the hardway.");
    glob_t found;
    if (glob("*.txt", 0, nullptr, &found) != 0) {
        globfree(&found);
        // glob also fails when nothing matches, so a folder without any .txt file ends in this
        // reboot, which does not return.
        RebootForGood(21);
    }
    // glob sorts its results, so with several valid lists the first by name wins. When none
    // passes, name keeps what the FRAM gave and the status stays at failure.
    for (size_t i = 0; i < found.gl_pathc; ++i) {
        const char* candidate = found.gl_pathv[i];
        if (testFileList(candidate) != 0) continue;
        // The copy has to be made before globfree, which releases the strings candidate points
        // into.
        strcpy(name, candidate);  // bare names fit the room
        gFlags.fileListStatus = 0;
        // Stored so that a later start can try this name before searching.
        FramStoreFileListName(String(name));
        break;
    }
    globfree(&found);
    return name;
}

int NetworkDataManager::readMasterFileList(const char* path) {
    // Lists handed out earlier are gone after this; a reload replaces them and does not add to
    // them.
    delete fileLists;
    fileLists = new (std::nothrow) UniqueFileList;
    if (!fileLists) return 0;
    FILE* f = path ? fopen(path, "re") : nullptr;
    if (!f) {
        gFlags.fileListStatus = 1;
        printf("The file list file '%s' does not exist.\n", path ? path : "");
        return 0;
    }
    String text("");
    char line[kLineRoom];
    while (!getline(line, kLineRoom, f)) text += line;
    fclose(f);
    fileLists->addFileList(String("0"), text);
    return 1;
}

int NetworkDataManager::initQuellmark(short started) {
    if (!started) return 0;
    char name[kFileListNameRoom];
    readFileListNameFromFRAM(name);
    readMasterFileList(name);
    // Tested after both calls because either may set it: the first when no list qualifies, the
    // second when the chosen one cannot be opened.
    if (gFlags.fileListStatus) {
        Trace(1, "NDM: no valid file list, running on an empty configuration");
        freshStore();
        return 0;
    }
    gData.fileListName = name;

    String base("0");
    for (const Resolved& r : kResolved) {
        String key(r.key);
        String file = fileLists->getFile(base, key);
        // An empty name is accepted and means the list has no entry. Otherwise the ending must fit
        // the row: "email.so" needs a name ending in .so, and "acf.ini" must not get one. A
        // refused name is stored as empty and the load goes on.
        bool ok = file.length == 0 ||
                  (isBareName(file.c_str()) && endsWith(file.c_str(), ".so") == r.plugin);
        if (!ok) {
            Trace(1, "FileList: refused file name for %s", r.key);
            file = "";
        }
        gData.*r.field = file;
    }

    Trace(3, "Started reading ACF");
    gFlags.acfReadState = 0;
    IniSection* acf = freshStore();
    if (!acf) return 1;

    bool exists = false;
    int acfFlag = ReadAcfFlag(kAcfFlagFile, &exists);
    if (exists) printf("NDM: ACF read. WriteFlag=%d\n", acfFlag);
    int got = 0;
    // A marked flag file rules out the main copy, and AcfMainCopyTrusted can reject it as well,
    // knowing whether the backup is marked. With the main copy marked and the backup not, acf.ini
    // is skipped and bacf.ini is read. The default copy is tried without any flag check.
    if (acfFlag != kAcfFlagMark &&
        AcfMainCopyTrusted(gData.acfFile.c_str(), gData.bacfFile.c_str(),
                           ReadAcfFlag(kBacfFlagFile, nullptr) == kBacfFlagMark))
        got = acf->readAllSections(gData.acfFile);
    // Updated after each attempt, so it ends up with the result of the last copy tried.
    gFlags.acfReadState = static_cast<int16_t>(got);
    if (!got) {
        printf("WARNING:  Reading BACF. AcfWriteFlag=%d\n", acfFlag);
        int bacfFlag = ReadAcfFlag(kBacfFlagFile, &exists);
        if (exists) printf("NDM: BACF read. WriteFlag=%d\n", bacfFlag);
        if (bacfFlag != kBacfFlagMark) got = acf->readAllSections(gData.bacfFile);
        gFlags.acfReadState = static_cast<int16_t>(got);
        if (!got) {
            printf("WARNING: Reading default ACF. BAcfWriteFlag=%d\n", bacfFlag);
            got = acf->readAllSections(gData.dacfFile);
            gFlags.acfReadState = static_cast<int16_t>(got);
            if (!got) Trace(3, "ERROR: ACF does not exist. Without ACF device will not work properly.");
        }
    }
    // Still 1, since the load ran, but none of the steps below happen on an empty store.
    if (!got) return 1;

    Acf.init();
    printf("Finished reading ACF\n");
    // Access codes found in the clear are kept hashed from now on.
    if (access_code::HashPlainCodes(*acf) > 0) Acf.waitnflush_acf(2, acf);
    ValidateSensorInputs(*acf);
    BringEthernetUp();
    Datalog.Init(DecimalInt(acf->getFieldValue(String("Log Data"), String("ActiveLogPeriod")).c_str()));
    gData.sessions.ReadACF();
    gData.changeBytes = gFlags.change;
    update_eth_configuration(*acf);
    update_razu_ppp_configuration(*acf);
    return 1;
}
