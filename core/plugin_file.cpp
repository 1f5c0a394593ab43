/*
 * Opens a shared object by name, checks the open file, loads it and looks up one entry symbol, all
 * in the constructor. A failed step leaves the entry null, so Entry() tells whether loading
 * worked, and Report prints the error text kept. The destructor unloads the code, so an entry
 * pointer must not outlive its object.
 */
#include "core/plugin_file.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

PluginFile::PluginFile(const char* name, const char* entry, const char* what) {
    if (!PluginNameAllowed(name)) {
        snprintf(error_, sizeof error_, "plug-in name refused");
        return;
    }
    char path[256];
    if (snprintf(path, sizeof path, "./%s", name) >= static_cast<int>(sizeof path)) return;
    if (what) printf("Loading %s %s \n", what, path);
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IWOTH)) {
        snprintf(error_, sizeof error_, "missing, not a regular file or writable by anyone");
        return;
    }
    char byFd[64];
    snprintf(byFd, sizeof byFd, "/proc/self/fd/%d", fd_);
    // RTLD_NOW makes an unresolved function fail here, not at its first call.
    handle_ = dlopen(byFd, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        Keep(dlerror());
        return;
    }
    fn_ = dlsym(handle_, entry);
    if (!fn_) Keep(dlerror());
    else printf("getHtmlPage pointer is fine in dll (%s)\n", path);
}

PluginFile::~PluginFile() {
    if (handle_) dlclose(handle_);
    if (fd_ >= 0) ::close(fd_);
}

void PluginFile::Report(const char* name) const {
    printf("Error from dll:./%s is %s\n", name ? name : "", error_[0] ? error_ : "(none)");
}

// Copies the text at once, since a later dl call may overwrite what dlerror returned.
void PluginFile::Keep(const char* e) { snprintf(error_, sizeof error_, "%s", e ? e : "(none)"); }

bool PluginNameAllowed(const char* name) {
    if (!name) return false;
    size_t n = strlen(name);
    // The length test comes first because name + n - 3 needs three characters; "a.so" has the
    // shortest length accepted.
    if (n < 4 || n > 64 || strcmp(name + n - 3, ".so") != 0 || strstr(name, "..")) return false;
    for (const char* p = name; *p; ++p) {
        char c = *p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}
