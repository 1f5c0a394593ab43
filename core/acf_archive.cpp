#include "core/acf_archive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/delete_file.h"
#include "core/globals.h"
#include "core/section.h"
#include "core/sysutil.h"
#include "core/thread.h"
#include "core/trace.h"
#include "platform/plat.h"

void (*acf_write_step_hook)(int step) = nullptr;

static_assert(kAcfStepMainMarkSynced == kAcfStepMainMarked + 1 && kAcfStepMainOpened == kAcfStepMainMarked + 2 &&
                  kAcfStepBackupMarkSynced == kAcfStepBackupMarked + 1 &&
                  kAcfStepBackupOpened == kAcfStepBackupMarked + 2,
              "markAndOpen reports a mark's three steps in a row");

CritSec cs_acf_flush;
CAcfArchive Acf;
// One save at a time, in the order they came; taken before csACF, and the
// flushes happen under it alone.
static CritSec cs_acf_save;

int ReadAcfFlag(char const* path, bool* exists) {
    FILE* f = path ? fopen(path, "re") : nullptr;
    if (exists) *exists = f != nullptr;
    if (!f) return 0;
    char text[32];
    size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = '\0';
    return DecimalInt(text);
}

namespace {

// A flag counts only when it holds its whole number on the disk's way.
bool writeFlag(char const* path, int mark) {
    FILE* f = OpenSecretFile(path);
    if (!f) return false;
    bool ok = fprintf(f, "%d\n", mark) > 0 && fflush(f) == 0 && !ferror(f);
    if (fclose(f) != 0) ok = false;
    return ok;
}

void printNotOpened(char const* path) {
    int e = errno;
    printf("The requested file: %s does not exist and the error code is %d.\n", path, e);
    Trace(1, "ACF: cannot open %s: %s", path, strerror(e));
}

// Marks a copy with its flag, syncs, and opens the copy for writing; null
// when the copy must not be written. A mark left by an unfinished write stays
// as it is: rewriting it would unmark that incomplete copy for a moment. The
// three steps reported are markedStep and the two after it.
FILE* markAndOpen(char const* flag, int mark, char const* copy, int markedStep) {
    bool exists = false;
    if (ReadAcfFlag(flag, &exists) != mark || !exists) {
        if (!writeFlag(flag, mark)) {
            int e = errno;
            printf("section: error opening %s file for writing\n", flag);
            Trace(1, "ACF: cannot write %s: %s", flag, strerror(e));
            return nullptr;
        }
        AcfStep(markedStep);
    }
    plat::sync();
    AcfStep(markedStep + 1);
    FILE* f = OpenSecretFile(copy);
    if (!f) {
        printNotOpened(copy);
        return nullptr;
    }
    AcfStep(markedStep + 2);
    return f;
}

// The store as writeLines writes it, one piece per section.
using AcfText = std::vector<std::string>;

bool writePieces(FILE* stream, const AcfText& text) {
    for (const std::string& piece : text) {
        fwrite(piece.data(), 1, piece.size(), stream);
        AcfStep(kAcfStepSection);
    }
    return !ferror(stream);
}

}  // namespace

bool AcfCompleteSecondCopy(FILE* stream, bool written) {
    bool ok = written && fflush(stream) == 0;
    if (plat::fsync(fileno(stream)) != 0) ok = false;
    AcfStep(kAcfStepBackupFsynced);
    if (fclose(stream) != 0) ok = false;
    AcfStep(kAcfStepBackupClosed);
    plat::sync();
    AcfStep(kAcfStepBackupSynced);
    if (!ok) {
        printf("section: BACF write incomplete, BACFflag kept\n");
        return false;
    }
    if (!delete_file(kBacfFlagFile)) {
        printf("section: error removing BACF write flag file\n");
        return true;
    }
    AcfStep(kAcfStepBackupUnmarked);
    plat::sync();
    return true;
}

// Whatever step a power loss interrupts, one copy stays complete and
// unmarked: a copy is only truncated after its flag is on the disk, and a
// flag is only removed once its copy is.
bool IniSection::writeToFile(char const* mainPath, char const* backupPath) {
    if (!mainPath || !*mainPath || !backupPath || !*backupPath) {
        bool mainBad = !mainPath || !*mainPath;
        errno = ENOENT;
        printNotOpened(mainBad ? (mainPath ? mainPath : "") : (backupPath ? backupPath : ""));
        return false;
    }
    // Readers (the scan among them) wait only for the copy in memory, never
    // for the flushes.
    CritLock saving(cs_acf_save);
    AcfText text;
    {
        CritLock lock(csACF);
        for (SectionNode* s = first; s; s = s->next) {
            std::string piece = "[" + std::string(s->name.c_str()) + "]\r\n";
            for (FieldNode* f = s->fields; f; f = f->next)
                piece += std::string(f->key.c_str()) + "=" + f->value.c_str() + "\r\n";
            piece += "\r\n";
            text.push_back(std::move(piece));
        }
    }
    AcfStep(kAcfStepBegin);

    // 1. A second copy left unfinished is repaired before the main copy is
    //    touched, since until then the main copy is the only complete one.
    bool backupDone = false;
    bool flagged = false;
    if (ReadAcfFlag(kBacfFlagFile, &flagged) == kBacfFlagMark && flagged) {
        printf("section: BACF write file exists -> BAD BACF?, write BACF FIRST!\n");
        FILE* f = OpenSecretFile(backupPath);
        if (!f) {
            printNotOpened(backupPath);
            printf("section: ACF not written, BACF could not be repaired\n");
            return false;
        }
        AcfStep(kAcfStepRepairOpened);
        bool written = writePieces(f, text);
        if (!AcfCompleteSecondCopy(f, written)) {
            printf("section: ACF not written, BACF could not be repaired\n");
            return false;
        }
        backupDone = true;
    }

    // 2.-4. Mark and write the main copy.
    FILE* f = markAndOpen(kAcfFlagFile, kAcfFlagMark, mainPath, kAcfStepMainMarked);
    if (!f) return false;  // an unmarked main copy must not be rewritten
    bool ok = writePieces(f, text);
    long bytes = ftell(f);
    if (bytes < 0) ok = false;
    if (fclose(f) != 0) ok = false;
    AcfStep(kAcfStepMainClosed);
    plat::sync();
    AcfStep(kAcfStepMainSynced);

    // 5. Unmark it only when it is whole on the disk; otherwise the start-up
    //    keeps reading the second copy.
    struct stat st;
    if (!ok || stat(mainPath, &st) != 0 || st.st_size != bytes) {
        printf("section: ACF write incomplete, ACFflag kept\n");
        return false;
    }
    if (!delete_file(kAcfFlagFile)) {
        printf("section: error removing ACF write flag file\n");
        return false;  // the start-up reads the second copy: leave it intact
    }
    AcfStep(kAcfStepMainUnmarked);

    // 6. The second copy.
    if (bytes == 0 || backupDone) {
        AcfStep(kAcfStepEnd);
        return true;
    }
    FILE* b = markAndOpen(kBacfFlagFile, kBacfFlagMark, backupPath, kAcfStepBackupMarked);
    if (!b) return false;
    bool done = AcfCompleteSecondCopy(b, writePieces(b, text));
    AcfStep(kAcfStepEnd);
    return done;
}

// ---- delayed writer ----------------------------------------------------------

CAcfArchive::CAcfArchive() { init(); }

void CAcfArchive::init() {
    CritLock lock(cs_acf_flush);
    requests = 0;
    delay = 5;
    pending = 0;
    store = nullptr;
}

bool CAcfArchive::busy() {
    CritLock lock(cs_acf_flush);
    return pending != 0;
}

void WaitForSaveInProgress() { CritLock saving(cs_acf_save); }

bool WriteAcfCopies(IniSection* s) {
    if (!s) return true;
    String mainName(gData.acfFile);
    String backupName(gData.bacfFile);
    if (s->writeToFile(mainName.c_str(), backupName.c_str())) return true;
    // Without names no later attempt could do better.
    return mainName.length == 0 || backupName.length == 0;
}

void CAcfArchive::waitnflush_acf(int seconds, IniSection* s) {
    bool notStarted = false;
    {
        CritLock lock(cs_acf_flush);
        ++requests;
        if (!pending) {
            store = s;
            pending = 1;
            if (seconds <= 0) delay = 10000;
            else delay = seconds > INT_MAX / 1000 ? INT_MAX : seconds * 1000;
            if (_beginthread(delayed_acf_flush, 4096, this) != 0) {
                pending = 0;
                requests = 0;
                notStarted = true;
            }
        }
    }
    if (notStarted) {
        // Without a writer thread the change would never reach the disk.
        Trace(1, "ACF flush thread not started: writing now");
        WriteAcfCopies(s);
    }
}

void delayed_acf_flush(void* arg) {
    CAcfArchive* a = static_cast<CAcfArchive*>(arg);
    for (;;) {
        int wait;
        {
            CritLock lock(cs_acf_flush);
            wait = a->delay;
        }
        Sleep(static_cast<unsigned long>(wait));
        IniSection* s;
        {
            CritLock lock(cs_acf_flush);
            a->requests = 0;
            s = a->store;
        }
        bool written = WriteAcfCopies(s);
        // A request that came while the copies were written may carry an edit
        // that waited for the write: write once more for it. A write that
        // failed (a full disk) is tried again later, or the change it carried
        // would live only in memory.
        bool again;
        {
            CritLock lock(cs_acf_flush);
            again = a->requests != 0 || !written;
            if (!written) a->delay = kAcfRetrySeconds * 1000;
            if (!again) a->pending = 0;
        }
        if (!again) break;
    }
    _endthread();
}
