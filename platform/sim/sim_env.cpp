#include "platform/sim/sim_env.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/sim/sim_clock.h"

namespace plat::sim {
namespace {
std::mutex g_mutex;
std::string g_dir;

std::string initial_dir() {
    if (const char* e = getenv("CTRL_SIM_DIR"); e && *e) return e;
    char buf[PATH_MAX];
    if (getcwd(buf, sizeof buf)) return buf;
    return ".";
}
}  // namespace

std::string dir() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_dir.empty()) g_dir = initial_dir();
    return g_dir;
}

void set_dir(const std::string& d) {
    {
        // The block ends the lock before the calls below: the mutex is not recursive, so asking
        // dir() for the folder under it would deadlock.
        std::lock_guard<std::mutex> lock(g_mutex);
        g_dir = d;
    }
    // Child processes inherit this, so a simsys started later resolves the same folder.
    setenv("CTRL_SIM_DIR", d.c_str(), 1);
    clock_reopen();
}

bool make_dirs(const std::string& path) {
    std::string cur;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Searching from pos + 1 skips a leading slash: "/a/b" makes "/a", then "/a/b".
        pos = path.find('/', pos + 1);
        cur = path.substr(0, pos);
        if (cur.empty()) continue;
        if (mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

std::string sim_path(const char* rel) {
    std::string base = dir() + "/sim";
    make_dirs(base);
    return base + "/" + rel;
}

// "/mnt/../../etc" becomes root/etc: the second ".." finds no part left to drop.
std::string root_path(const char* abs) {
    // Keep the mapped path inside root/: drop empty, "." and ".." parts.
    std::vector<std::string> parts;
    std::string s = abs ? abs : "";
    size_t i = 0;
    while (i <= s.size()) {
        size_t j = s.find('/', i);
        if (j == std::string::npos) j = s.size();
        std::string part = s.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out = dir() + "/root";
    for (const auto& p : parts) out += "/" + p;
    return out;
}

std::string simsys_program() {
    if (const char* e = getenv("CTRL_SIMSYS"); e && *e) return e;
#ifdef CTRL_SIMSYS_DEFAULT
    if (access(CTRL_SIMSYS_DEFAULT, X_OK) == 0) return CTRL_SIMSYS_DEFAULT;
#endif
    char buf[PATH_MAX];
    // readlink adds no terminator, hence the byte kept free.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
        buf[n] = '\0';
        std::string self(buf);
        return self.substr(0, self.rfind('/')) + "/simsys";
    }
    return "simsys";
}

}  // namespace plat::sim
