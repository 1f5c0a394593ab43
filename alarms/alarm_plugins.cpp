#include "alarms/alarm_plugins.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/globals.h"
#include "core/live_data.h"
#include "core/section.h"

namespace {

using EMailPage = int (*)(IniSection&, String&, DynamicData&, StatusData&, SystemAlarms*, SystemAlarms*);
using AlarmLimitString = int (*)(IniSection&, String&);

const char kEMailEntry[] = "_Z12getEMailPageR10IniSectionR6StringR11DynamicDataR10StatusDataP12SystemAlarmsS8_";
const char kLimitEntry[] = "_Z19getAlarmLimitStringR10IniSectionR6String";

// An opened plug-in: the file is checked through its descriptor and loaded
// from that same descriptor, so what was checked is what runs.
class Plugin {
public:
    Plugin(const char* name, const char* entry) {
        if (!PluginNameAllowed(name)) {
            snprintf(error_, sizeof error_, "plug-in name refused");
            return;
        }
        char path[256];
        if (snprintf(path, sizeof path, "./%s", name) >= static_cast<int>(sizeof path)) return;
        printf("Loading email body dll %s \n", path);
        fd_ = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        struct stat st;
        if (fd_ < 0 || fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IWOTH)) {
            snprintf(error_, sizeof error_, "missing, not a regular file or writable by anyone");
            return;
        }
        char byFd[64];
        snprintf(byFd, sizeof byFd, "/proc/self/fd/%d", fd_);
        handle_ = dlopen(byFd, RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            Keep(dlerror());
            return;
        }
        fn_ = dlsym(handle_, entry);
        if (!fn_) Keep(dlerror());
        else printf("getHtmlPage pointer is fine in dll (%s)\n", path);
    }
    ~Plugin() {
        if (handle_) dlclose(handle_);
        if (fd_ >= 0) ::close(fd_);
    }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    void* Entry() const { return fn_; }
    void Report(const char* name) const {
        printf("Error from dll:./%s is %s\n", name ? name : "", error_[0] ? error_ : "(none)");
    }

private:
    void Keep(const char* e) { snprintf(error_, sizeof error_, "%s", e ? e : "(none)"); }
    int fd_ = -1;
    void* handle_ = nullptr;
    void* fn_ = nullptr;
    char error_[256] = {};
};

}  // namespace

bool PluginNameAllowed(const char* name) {
    if (!name) return false;
    size_t n = strlen(name);
    if (n < 4 || n > 64 || strcmp(name + n - 3, ".so") != 0 || strstr(name, "..")) return false;
    for (const char* p = name; *p; ++p) {
        char c = *p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

int loadEMailDll(const char* name, SystemAlarms* first, SystemAlarms* second, String& out) {
    Plugin p(name, kEMailEntry);
    int result = 0;
    if (p.Entry() && gData.acf)
        result = (reinterpret_cast<EMailPage>(p.Entry())(*gData.acf, out, DD, SV, first, second) & 0xffff) != 0;
    if (!result) p.Report(name);
    return result;
}

int loadAlarmLimitsDll(const char* name, String& out) {
    Plugin p(name, kLimitEntry);
    int result = -1;
    if (p.Entry() && gData.acf) result = reinterpret_cast<AlarmLimitString>(p.Entry())(*gData.acf, out);
    if (result <= 0) p.Report(name);
    return result;
}
