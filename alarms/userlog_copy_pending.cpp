#include <cstdio>

#include "alarms/userlog_copy.h"
#include "core/file2.h"
#include "platform/plat.h"

// Until the user log with its header is built, the export carries the
// records file as it stands.
bool CopyUserLogTo(const char* path) {
    FILE* out = path ? fopen(path, "w") : nullptr;
    if (!out) return false;
    File2 records("User");
    records.CopyFileTo(out);  // no records file: an empty export
    bool ok = !ferror(out) && fflush(out) == 0 && plat::fsync(fileno(out)) == 0;
    return fclose(out) == 0 && ok;
}
