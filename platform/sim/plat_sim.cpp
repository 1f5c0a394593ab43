// The host's side of the seam: devices reach the stand-in board, system
// programs run the recording stand-in, system paths live under <dir>/root and
// the clock is the simulated one. Nothing here touches the host's own state.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

#include "platform/child_start.h"
#include "platform/lock_rule.h"
#include "platform/plat.h"
#include "platform/sim/board/sim_board.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_devices.h"
#include "platform/sim/sim_env.h"

namespace plat::sim {

int Device::ioctl(unsigned long, unsigned long) {
    errno = ENOTTY;
    return -1;
}

namespace {
std::mutex g_mutex;
DeviceOpener g_opener;
std::map<int, std::shared_ptr<Device>> g_open;
std::atomic<void (*)(int)> g_syncObserver{nullptr};

std::shared_ptr<Device> device_for(int fd) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_open.find(fd);
    return it == g_open.end() ? nullptr : it->second;
}
}  // namespace

void set_device_opener(DeviceOpener opener) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_opener = std::move(opener);
}

void set_sync_observer(void (*observer)(int fd)) { g_syncObserver = observer; }

}  // namespace plat::sim

namespace plat {
using namespace plat::sim;

int open(const char* path, int flags, int mode) {
    if (path && strncmp(path, "/dev/", 5) == 0) {
        // A stand-in that is a real terminal (the simulated modem's
        // pseudo-terminal) is linked under root/dev and opened as it is.
        std::string linked = root_path(path);
        if (::access(linked.c_str(), F_OK) == 0) return ::open(linked.c_str(), flags | O_CLOEXEC, mode);
        DeviceOpener opener;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            opener = g_opener;
        }
        std::shared_ptr<Device> dev = opener ? opener(path) : board_device(path);
        if (!dev) {
            errno = ENODEV;
            return -1;
        }
        // A real descriptor number keeps fds unique and never 0.
        int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (fd < 0) return -1;
        std::lock_guard<std::mutex> lock(g_mutex);
        g_open[fd] = dev;
        return fd;
    }
    if (path && path[0] == '/') return ::open(root_path(path).c_str(), flags | O_CLOEXEC, mode);
    return ::open(path, flags | O_CLOEXEC, mode);
}

ssize_t read(int fd, void* buf, size_t n) {
    if (auto dev = device_for(fd)) return dev->read(buf, n);
    return ::read(fd, buf, n);
}
ssize_t write(int fd, const void* buf, size_t n) {
    if (auto dev = device_for(fd)) return dev->write(buf, n);
    return ::write(fd, buf, n);
}
off_t lseek(int fd, off_t offset, int whence) {
    if (device_for(fd)) return 0;  // registers ignore the offset
    return ::lseek(fd, offset, whence);
}
int ioctl(int fd, unsigned long request, unsigned long arg) {
    if (auto dev = device_for(fd)) return dev->ioctl(request, arg);
    errno = ENOTTY;
    return -1;
}
int close(int fd) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_open.erase(fd);
    }
    return ::close(fd);
}
namespace {
// The board's flash takes its time over every flush; CTRL_FLUSH_MS gives the
// development host the same cost (0, the default, adds nothing).
void flash_delay() {
    static const long ms = [] {
        const char* text = getenv("CTRL_FLUSH_MS");
        long v = text ? strtol(text, nullptr, 10) : 0;
        return v > 0 && v <= 10000 ? v : 0L;
    }();
    if (ms == 0) return;
    timespec left{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
}  // namespace

int fsync(int fd) {
    if (device_for(fd)) return 0;
    check_flush("fsync");
    int r = ::fsync(fd);
    flash_delay();
    if (auto observe = g_syncObserver.load(); r == 0 && observe) observe(fd);
    return r;
}
void sync() {
    check_flush("sync");
    int fd = ::open(dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        syncfs(fd);
        ::close(fd);
    }
    flash_delay();
    if (auto observe = g_syncObserver.load()) observe(-1);
}

std::string path(const char* absolute) {
    if (!absolute || absolute[0] != '/') return absolute ? absolute : "";
    std::string mapped = root_path(absolute);
    make_dirs(mapped.substr(0, mapped.rfind('/')));
    return mapped;
}

pid_t spawn(const char* const argv[]) {
    if (!argv || !argv[0]) {
        errno = EINVAL;
        return -1;
    }
    std::string program = simsys_program();
    std::string d = dir();
    pid_t pid = ::fork();
    if (pid == 0) {
        start_child_clean();
        setenv("CTRL_SIM_DIR", d.c_str(), 1);
        ::execv(program.c_str(), const_cast<char* const*>(argv));
        ::_exit(127);
    }
    return pid;
}
pid_t waitpid(pid_t pid, int* status, int options) { return ::waitpid(pid, status, options); }
int kill(pid_t pid, int sig) {
    if (pid <= 0) {  // never signal a process group or every process
        errno = EPERM;
        return -1;
    }
    return ::kill(pid, sig);
}

void reboot(unsigned int command) {
    std::string file = sim_path("reboot.log");
    if (FILE* f = fopen(file.c_str(), "a")) {
        fprintf(f, "%lld reboot 0x%08X\n", static_cast<long long>(clock_calendar_ns() / 1000000000LL), command);
        fclose(f);
    }
    fflush(stdout);
    ::_exit(kRebootExit);
}

// 80 becomes 8080 and 502 5020; other privileged ports move up by 10000.
// CTRL_PORTS_AS_IS=1 keeps every port, for a test in a network namespace
// of its own.
int listen_port(int board_port) {
    const char* as_is = getenv("CTRL_PORTS_AS_IS");
    if ((as_is && strcmp(as_is, "1") == 0) || board_port <= 0 || board_port >= 1024) return board_port;
    if (board_port == 80) return 8080;
    if (board_port == 502) return 5020;
    return board_port + 10000;
}

time_t time() { return static_cast<time_t>(clock_calendar_ns() / 1000000000LL); }
void gettimeofday(timeval* tv) {
    int64_t ns = clock_calendar_ns();
    tv->tv_sec = static_cast<time_t>(ns / 1000000000LL);
    tv->tv_usec = static_cast<suseconds_t>((ns % 1000000000LL) / 1000);
}
uint64_t monotonic_ms() { return static_cast<uint64_t>(clock_mono_ns() / 1000000LL); }
void sleep_us(uint64_t us) { clock_sleep_us(us); }
void lcd_controls(const char* text) { sim::board().SetLcdControls(text ? text : ""); }

}  // namespace plat
