// The configuration kept in two copies (acf.ini, then bacf.ini) with a flag
// file marking the copy being written, and the delayed writer that folds a
// burst of change requests into one write of both copies.
#pragma once
#include <cstdint>
#include <cstdio>

#include "core/critsec.h"

class IniSection;

constexpr char const kAcfFlagFile[] = "ACFflag";
constexpr char const kBacfFlagFile[] = "BACFflag";
constexpr int kAcfFlagMark = 3363;   // ACFflag: the main copy may be incomplete
constexpr int kBacfFlagMark = 6333;  // BACFflag: the second copy may be incomplete

// The number in a flag file, read as "%d\n" does (0 when there is none);
// *exists tells whether the file could be opened.
int ReadAcfFlag(char const* path, bool* exists);

// Ends a second-copy write on its open stream: flush to the device, close,
// sync, remove BACFflag and sync again. The flag stays when the copy did not
// reach the disk whole (written false or a failing flush), so that the next
// write repairs it. True when the copy is complete.
bool AcfCompleteSecondCopy(FILE* stream, bool written);

// Steps of the two-copy write, reported to the test hook below.
enum AcfWriteStep : int {
    kAcfStepBegin = 0,
    kAcfStepRepairOpened,     // bacf.ini opened to repair it first
    kAcfStepMainMarked,       // ACFflag written
    kAcfStepMainMarkSynced,
    kAcfStepMainOpened,       // acf.ini truncated
    kAcfStepSection,          // one section written to the open copy
    kAcfStepMainClosed,
    kAcfStepMainSynced,
    kAcfStepMainUnmarked,     // ACFflag removed
    kAcfStepBackupMarked,     // BACFflag written
    kAcfStepBackupMarkSynced,
    kAcfStepBackupOpened,     // bacf.ini truncated
    kAcfStepBackupFsynced,
    kAcfStepBackupClosed,
    kAcfStepBackupSynced,
    kAcfStepBackupUnmarked,   // BACFflag removed
    kAcfStepEnd,
};

// Null in the program; tests set it to watch the order of the steps or to
// stop the process at one of them.
extern void (*acf_write_step_hook)(int step);
inline void AcfStep(int step) {
    if (acf_write_step_hook) acf_write_step_hook(step);
}

class CAcfArchive {
public:
    CAcfArchive();

    int32_t requests;   // requests since the writer began its last write
    int32_t delay;      // ms the pending writer sleeps before it writes
    uint8_t pending;    // 1 while a writer thread is waiting or writing
    IniSection* store;  // what the pending writer writes

    void init();
    // Asks for one write of the store in `seconds` (10 s for 0 or less);
    // folded into the pending write when there is one.
    void waitnflush_acf(int seconds, IniSection* store);
    // Whether a writer is waiting or writing (taken under cs_acf_flush).
    bool busy();
};

// Seconds between attempts while the configuration cannot be written.
constexpr int kAcfRetrySeconds = 60;

// Writes the store as the live configuration's two copies; false when the
// write failed and a later attempt may succeed.
bool WriteAcfCopies(IniSection* store);
// Returns once the save being written, if any, has ended.
void WaitForSaveInProgress();

extern CAcfArchive Acf;
extern CritSec cs_acf_flush;

// The writer thread's body; the argument is the archive.
void delayed_acf_flush(void* archive);
