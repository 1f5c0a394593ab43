// Replacing a file whole: the new bytes go into a temporary file in the
// target's own folder, are checked and synced there, and only then renamed
// over the target and the folder synced. Whatever step a power cut or a kill
// interrupts, the target holds its old bytes or all of the new ones; a failure
// removes only the temporary file.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>

class FileReplacement {
public:
    // Creates the temporary file; the target gets `mode` whatever made the
    // temporary file's bytes. A target that exists and is no regular file (a
    // link, a device, a folder) is refused.
    FileReplacement(const char* target, mode_t mode);
    // The temporary file is ".<name><aside>" beside the target, one name that
    // the next replacement of the target overwrites: what a killed writer
    // left stays one file. Only for a target no other thread replaces.
    FileReplacement(const char* target, mode_t mode, const char* aside);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    bool Ready() const { return fd_ >= 0; }
    // The temporary file, for a writer that opens it by its name.
    const std::string& TempPath() const { return temp_; }
    int Descriptor() const { return fd_; }
    bool Write(const void* data, size_t size);
    // Syncs the temporary file (its mode set), renames it over the target and
    // syncs the folder; false, with the temporary file removed, on any failure.
    bool Commit();
    // Removes the temporary file; the target is left as it was.
    void Abandon();

private:
    std::string target_;
    std::string temp_;
    mode_t mode_;
    int fd_ = -1;
    bool open_ = false;
};

// A small file's whole text replaced the same way.
bool ReplaceFile(const std::string& path, const std::string& text, mode_t mode);

// A rename that is on the disk when it returns: both folders synced.
bool RenameSynced(const char* from, const char* to);

// Steps of a replacement, for the kill tests: each written block, the sync of
// the temporary file, the rename and the folder's sync.
enum ReplaceStep { kReplaceOpened, kReplaceWritten, kReplaceSynced, kReplaceRenamed, kReplaceFolderSynced };
extern void (*replace_step_hook)(int step);
