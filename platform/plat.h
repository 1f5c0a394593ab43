// The one seam between the controller and the machine it runs on. Everything
// the program does to devices, system programs, system paths, the clock and
// the reboot goes through here; on the board these are the system calls, on a
// development host they reach the stand-ins in platform/sim.
#pragma once
#include <sys/time.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace plat {

// Device files (/dev/...) and ordinary files. Descriptors are never 0 and
// close on exec.
int open(const char* path, int flags, int mode = 0666);
ssize_t read(int fd, void* buf, size_t n);
ssize_t write(int fd, const void* buf, size_t n);
off_t lseek(int fd, off_t offset, int whence);
int ioctl(int fd, unsigned long request, unsigned long arg);
int close(int fd);
int fsync(int fd);
void sync();

// A system path (/etc/..., /var/..., /mnt/usb, /home/...) as this program
// must open it.
std::string path(const char* absolute);

// System programs: started as a child with an argument vector, never a shell.
// argv[0] is the program's absolute path; argv ends with a null pointer. The
// program gets descriptors 0-2 only and the default signal handling.
pid_t spawn(const char* const argv[]);
pid_t waitpid(pid_t pid, int* status, int options);
int kill(pid_t pid, int sig);

// Ends the program the way the board's reboot does; never returns.
[[noreturn]] void reboot(unsigned int command);

// The port a listener binds for one of the board's ports. On the board a
// port is itself; a development host moves the board's privileged ports to
// ones a user may open.
int listen_port(int board_port);

// The clock: calendar time and a monotonic count for sleeping.
time_t time();
void gettimeofday(timeval* tv);
uint64_t monotonic_ms();
void sleep_us(uint64_t us);

// The panel's listing of the controls on the LCD, handed over with each frame
// sent; the simulated board keeps it for tests, the board has no use for it.
void lcd_controls(const char* text);

}  // namespace plat
