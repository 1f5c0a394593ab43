// What a started program gets of this process: its standard descriptors and
// default signal handling, nothing else. Called in the child between fork
// and exec, so only async-signal-safe calls.
#pragma once
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plat {

inline void start_child_clean() {
    // An ignored SIGPIPE or a blocked SIGUSR2 would outlive the exec.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGPIPE, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Descriptors a library or a stream opened without close-on-exec.
#ifdef SYS_close_range
    if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0) return;
#endif
    long most = sysconf(_SC_OPEN_MAX);
    if (most < 0 || most > 65536) most = 65536;
    for (int fd = 3; fd < most; ++fd) close(fd);
}

}  // namespace plat
