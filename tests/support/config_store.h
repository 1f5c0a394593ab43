// Swapping the program's configuration store in a test.
#pragma once
#include "core/globals.h"
#include "core/log_writer.h"

class IniSection;

namespace testsupport {

// The log writer reads the configuration while it starts a log, so the store
// is swapped only once what is queued has run: never under a running job, and
// never one that a job still reads after the test dropped it.
inline void use_store(IniSection* store) {
    LogWriter::Flush(10000);
    gData.acf = store;
}

}  // namespace testsupport
