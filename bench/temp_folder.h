// A benchmark's own stand-in folder: new under TMPDIR (or /tmp) for each
// run, removed at its end.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "core/log_writer.h"

namespace bench {

// "" when no folder could be made.
inline std::string MakeTempFolder(const char* tag) {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + tag + "-XXXXXX";
    return mkdtemp(tmpl.data()) ? tmpl : std::string();
}

// True when the folder is gone. Queued log records would land in it while it
// is removed, so they are written first.
inline bool RemoveTempFolder(const std::string& folder) {
    if (folder.size() < 8) return false;  // never "/" or "/tmp"
    std::error_code ec;
    for (int attempt = 0; attempt < 5; ++attempt) {
        LogWriter::Flush(10000);
        std::filesystem::remove_all(folder, ec);
        if (!std::filesystem::exists(folder, ec)) return true;
        usleep(20000);
    }
    return false;
}

}  // namespace bench
