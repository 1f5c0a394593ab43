// The lock rule's bookkeeping: which of the named locks (the ones the control
// scan, the panel and the request layer take) the calling thread holds, and
// whether the thread is one that must never wait for storage. A flush made
// against the rule ends a checked build at once (see core/LOCKS.md).
#pragma once

namespace plat {

// Called by a named lock right after it is taken and right before it is let go.
void lock_taken(const char* name);
void lock_released(const char* name);
// The innermost named lock the calling thread holds, or null.
const char* lock_held();
// Marks the calling thread as one that never flushes (the control scan).
void forbid_flush_here(const char* thread);

// Called by plat::fsync and plat::sync before they flush. In a checked build a
// flush under a named lock or on a forbidden thread prints both and aborts.
void check_flush(const char* what);

}  // namespace plat
