/*
 * Deletes the hidden leftovers of interrupted upgrades from one folder, matching names such as
 * .a.upgrade and .a.upgrade.part.
 */
#include "net/upgrade_files.h"

#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

int RemoveUpgradeLeftovers(const std::string& folder) {
    int removed = 0;
    std::string base = (folder.empty() ? std::string(".") : folder) + "/.*" + kUpgradeAside;
    for (const std::string& pattern : {base, base + ".part"}) {
        glob_t g;
        if (glob(pattern.c_str(), GLOB_NOSORT, nullptr, &g) == 0) {
            for (size_t i = 0; i < g.gl_pathc; ++i) {
                struct stat st;
                // lstat does not follow links, so a symbolic link or a folder with a matching name
                // stays.
                if (lstat(g.gl_pathv[i], &st) == 0 && S_ISREG(st.st_mode) && unlink(g.gl_pathv[i]) == 0) ++removed;
            }
        }
        globfree(&g);
    }
    return removed;
}
