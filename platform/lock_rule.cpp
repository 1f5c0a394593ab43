/*
 * Records for each thread which named locks it holds and whether it may flush; with
 * CTRL_LOCK_CHECK defined, check_flush uses this to abort on a forbidden flush, and otherwise it
 * does nothing.
 */
#include "platform/lock_rule.h"

#include <cstdio>
#include <cstdlib>

namespace plat {

namespace {
constexpr int kDepth = 8;
thread_local const char* t_held[kDepth];
thread_local int t_depth = 0;
thread_local const char* t_forbidden = nullptr;
}  // namespace

void lock_taken(const char* name) {
    // Beyond eight locks the name is dropped but the depth still counts, so releases stay
    // balanced; at depth 10 lock_held returns the eighth name.
    if (t_depth < kDepth) t_held[t_depth] = name;
    ++t_depth;
}

void lock_released(const char*) {
    if (t_depth > 0) --t_depth;
}

const char* lock_held() {
    if (t_depth <= 0) return nullptr;
    return t_held[(t_depth <= kDepth ? t_depth : kDepth) - 1];
}

void forbid_flush_here(const char* thread) { t_forbidden = thread; }

void check_flush(const char* what) {
#ifdef CTRL_LOCK_CHECK
    const char* lock = lock_held();
    if (!lock && !t_forbidden) return;
    if (lock) fprintf(stderr, "lock rule broken: %s while holding %s\n", what, lock);
    else fprintf(stderr, "lock rule broken: %s on the %s thread\n", what, t_forbidden);
    fflush(stderr);
    abort();
#else
    (void)what;
#endif
}

}  // namespace plat
