// The least form of the upgrade engines until their own module is in: each
// start is recorded in "upgrade_engine.log" and the controller restarts
// with code 2, as every upgrade ends. An upgrade file is one that holds the
// archive marker.
#include <cstdio>
#include <cstring>

#include "core/sysutil.h"
#include "core/trace.h"
#include "web/upgrade_engine.h"
#include "web/upgrade_start.h"

namespace {
void record(const char* engine) {
    if (FILE* f = fopen("upgrade_engine.log", "a")) {
        fprintf(f, "%s\n", engine);
        fclose(f);
    }
    Trace(1, "SWup %s started", engine);
    UpgradeRestart(2);
}
}  // namespace

void RunSoftwareUpgrade() { record("SoftwareUpgrade"); }
void RunLocalSoftwareUpgrade() { record("LocalSoftwareUpgrade"); }

bool SoftwareUpgradeStatus(String&, int&) { return false; }
bool LocalSoftwareUpgradeStatus(String&) { return false; }

int UpgradeArchiveOffset(const char* path) {
    static const char kMarker[] = "SIMPLE-ARCHIVE";
    FILE* f = fopen(path, "rb");
    if (!f) return 0;
    char buf[2048];
    size_t n = fread(buf, 1, sizeof buf, f);
    fclose(f);
    size_t m = strlen(kMarker);
    for (size_t i = 0; i + m <= n; ++i)
        if (memcmp(buf + i, kMarker, m) == 0) return static_cast<int>(i + m);
    return 0;
}
