// Child processes and file housekeeping.
#include <glob.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/sysutil.h"
#include "core/thread.h"
#include "core/timer.h"
#include "core/trace.h"
#include "platform/plat.h"

namespace {
// A child that outlives its time-out is ended, so it can hold nothing up.
void EndChild(pid_t pid) {
    // SIGTERM gives the child about two seconds, 20 polls of 100 ms, to finish by itself. SIGKILL
    // cannot be ignored, so the blocking wait after it can collect the child and leave no zombie.
    plat::kill(pid, SIGTERM);
    for (int i = 0; i < 20; ++i) {
        int st;
        if (plat::waitpid(pid, &st, WNOHANG) == pid) return;
        Sleep(100);
    }
    plat::kill(pid, SIGKILL);
    int st;
    plat::waitpid(pid, &st, 0);
}
}  // namespace

bool WaitForChild(pid_t pid, int& status, int seconds) {
    // The run-time clock is used because RunProgram also waits here for date, whose change of the
    // wall clock would stretch or cut the time-out.
    long start = rtime();
    for (;;) {
        int st = 0;
        pid_t r = plat::waitpid(pid, &st, WNOHANG);
        if (r == pid) {
            status = st;
            return true;
        }
        if (r < 0) {
            if (errno == EINTR) continue;
            // ECHILD means there is no such child left to wait for. That counts as finished, and
            // status keeps the caller's value.
            return errno == ECHILD;
        }
        if (rtime() - start >= seconds) {
            Trace(1, "process %d still running after %d s: ended", static_cast<int>(pid), seconds);
            EndChild(pid);
            return false;
        }
        Sleep(500);
    }
}

bool RunProgram(const char* const argv[], int seconds) {
    pid_t pid = plat::spawn(argv);
    if (pid < 0) {
        printf("Unable to fork() process: %d\n", errno);
        return false;
    }
    int status = 0;
    if (!WaitForChild(pid, status, seconds)) return false;
    // A child ended by a signal has no exit status and counts as a failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void create_dir(const char* path) {
    for (int i = 0; i < 3; ++i) {
        if (mkdir(path, 01750) == 0 || errno == EEXIST) return;
        printf("\"%s\" directory creation failed.\n", path);
    }
}

void clear_mbox() {
    printf("Attempting to clear mbox..");
    glob_t g;
    if (glob("./mbox/msg.*", 0, nullptr, &g) == 0) {
        for (size_t i = 0; i < g.gl_pathc; ++i) delete_file(g.gl_pathv[i]);
    }
    // The list glob allocated is released whether or not a file matched.
    globfree(&g);
}
