// The board's side of the seam: plain system calls.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/reboot.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/child_start.h"
#include "platform/lock_rule.h"
#include "platform/plat.h"

namespace plat {

// Adding O_CLOEXEC here covers every caller, whatever flags it passes.
int open(const char* path, int flags, int mode) { return ::open(path, flags | O_CLOEXEC, mode); }
ssize_t read(int fd, void* buf, size_t n) { return ::read(fd, buf, n); }
ssize_t write(int fd, const void* buf, size_t n) { return ::write(fd, buf, n); }
off_t lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int ioctl(int fd, unsigned long request, unsigned long arg) { return ::ioctl(fd, request, arg); }
int close(int fd) { return ::close(fd); }
int fsync(int fd) {
    // Checked before the call, so a checked build stops before the thread waits for storage.
    check_flush("fsync");
    return ::fsync(fd);
}
void sync() {
    check_flush("sync");
    ::sync();
}

// Null becomes an empty string, because building a std::string from a null pointer is undefined.
std::string path(const char* absolute) { return absolute ? absolute : ""; }

// A failed fork returns -1 to the caller. A failed exec shows only later, as exit status 127 from
// waitpid; _exit keeps the child from flushing stdio buffers copied from the parent.
pid_t spawn(const char* const argv[]) {
    pid_t pid = ::fork();
    if (pid == 0) {
        start_child_clean();
        ::execv(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    return pid;
}
pid_t waitpid(pid_t pid, int* status, int options) { return ::waitpid(pid, status, options); }
int kill(pid_t pid, int sig) { return ::kill(pid, sig); }

void reboot(unsigned int command) {
    ::reboot(static_cast<int>(command));
    ::_exit(0);
}

int listen_port(int board_port) { return board_port; }

time_t time() { return ::time(nullptr); }
void gettimeofday(timeval* tv) { ::gettimeofday(tv, nullptr); }
uint64_t monotonic_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole milliseconds, cut down: 12 s and 345678901 ns give 12345.
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}
void sleep_us(uint64_t us) {
    timespec ts{static_cast<time_t>(us / 1000000u), static_cast<long>((us % 1000000u) * 1000u)};
    // nanosleep writes the time left back into ts, so after a signal only the remainder is slept,
    // not the full period again.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void lcd_controls(const char*) {}

}  // namespace plat
