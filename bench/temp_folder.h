// A benchmark's own stand-in folder: new under TMPDIR (or /tmp) for each
// run, removed at its end.
#pragma once
#include <stdlib.h>

#include <string>

#include "tests/support/run_folder.h"

namespace bench {

// "" when no folder could be made.
inline std::string MakeTempFolder(const char* tag) {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + tag + "-XXXXXX";
    return mkdtemp(tmpl.data()) ? tmpl : std::string();
}

// True when the folder (and the queue a controller kept there) is gone.
inline bool RemoveTempFolder(const std::string& folder) { return testsupport::remove_run_folder(folder); }

}  // namespace bench
