/*
 * Drives the modem's serial line: Open sets raw mode and speed, the read functions wait for data
 * with a time limit, and the write functions send bytes. All methods that do I/O share one
 * descriptor and refuse to work when it is below 1. A separate function resets the modem through
 * the GPIO devices and needs no open port.
 */
#include "net/comm_port.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/thread.h"
#include "platform/plat.h"

namespace {
struct Speed {
    int baud;
    speed_t code;
};
constexpr Speed kSpeeds[] = {{19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400}};

void SetBlocking(int fd, bool blocking, const char* complaint) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) != 0)
        printf("%s\n", complaint);
}
}  // namespace

// Returns the termios code, not the number; 9600 and every speed missing from the table give
// B9600.
int CommPort::BaudRate(int baud) {
    for (const Speed& s : kSpeeds)
        if (s.baud == baud) return static_cast<int>(s.code);
    return static_cast<int>(B9600);
}

bool CommPort::Open(const char* path, int baud) {
    if (!path) return false;
    speed_ = BaudRate(baud);
    printf("B->%d:%d\n", speed_, baud);
    // O_NONBLOCK keeps open from waiting for a carrier, and O_NOCTTY keeps the line from becoming
    // the controlling terminal.
    int fd = plat::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd <= 0) return false;  // never take stdin for the modem
    // Stored before the line is set up, so after a failure further down Close can still release
    // the descriptor.
    fd_ = fd;
    errno = 0;
    SetBlocking(fd_, true, "Cannot reset non-blocking mode on the device.");
    tcflush(fd_, TCIOFLUSH);
    termios t {};
    int err = tcgetattr(fd_, &t);
    if (err == 0) {
        cfmakeraw(&t);
        // CLOCAL ignores the modem's status lines, so a missing carrier does not block the port.
        t.c_cflag |= CLOCAL | CREAD | CS8;
        err = cfsetispeed(&t, static_cast<speed_t>(speed_));
        printf("1:err:%d,errno:%d\n", err, errno);
    }
    if (err == 0) {
        err = cfsetospeed(&t, static_cast<speed_t>(speed_));
        printf("2:err:%d,errno:%d\n", err, errno);
    }
    if (err == 0) {
        err = tcsetattr(fd_, TCSANOW, &t);
        printf("3:err:%d,errno:%d\n", err, errno);
    }
    if (err == 0) return true;
    printf("4:err:%d,errno:%d\n", err, errno);
    return false;
}

void CommPort::Close() {
    if (fd_ < 1) {
        printf("Invalid serial port handle..\n");
        return;
    }
    Sleep(1000);
    tcflush(fd_, TCIOFLUSH);
    tcflush(fd_, TCIOFLUSH);
    if (plat::close(fd_) != 0) {
        printf("Unable to the close file with %d\n", errno);
        return;
    }
    fd_ = -1;
}

// Returns 1 for data, 0 when the time is up and -1 for an error or a hang-up. It polls at least
// once, even with a wait of 0.
int CommPort::WaitReadable(long microseconds) const {
    if (fd_ < 1) return -1;
    // The wait is measured on the program's clock, so a fast simulated
    // clock shortens it as it shortens the sleeps.
    uint64_t deadline = plat::monotonic_ms() + static_cast<uint64_t>(microseconds < 0 ? 0 : microseconds) / 1000;
    for (;;) {
        pollfd p{fd_, POLLIN | POLLPRI, 0};
        int rc = poll(&p, 1, 5);
        if (rc < 0 && errno != EINTR) return -1;
        if (rc > 0) {
            if (p.revents & (POLLIN | POLLPRI)) return 1;
            return -1;  // hung up or invalid without data
        }
        if (plat::monotonic_ms() >= deadline) return 0;
    }
}

// Returns 1 if anything was read, not the count. The buffer may be partly filled and gets no NUL.
int CommPort::ReadStr(char* buffer, int size, long seconds, long microseconds) {
    if (fd_ < 1 || !buffer || size < 1) return 0;
    // Non-blocking lets the loop below end when the line has no more bytes, instead of waiting
    // until the buffer is full.
    SetBlocking(fd_, false, "Cannot set non-blocking mode on the device.");
    if (WaitReadable(seconds * 1000000L + microseconds) != 1) return 0;
    int got = 0;
    while (got < size) {
        ssize_t n = ::read(fd_, buffer + got, static_cast<size_t>(size - got));
        if (n <= 0) break;
        got += static_cast<int>(n);
    }
    return got > 0 ? 1 : 0;
}

int CommPort::ReadChar(char* c) { return ReadStr(c, 1, 10, 0); }

// True means that at least one byte was accepted, not that all of them were.
bool CommPort::WriteStr(const char* data, int length) {
    if (fd_ < 1 || !data || length < 1) return false;
    ssize_t n;
    do n = ::write(fd_, data, static_cast<size_t>(length));
    while (n < 0 && errno == EINTR);
    return n > 0;
}

bool CommPort::WriteChar(char c) { return WriteStr(&c, 1); }

int CommPort::ClearBuff() {
    // Reads 16 bytes at a time until nothing arrives for 5 ms; a line that keeps sending keeps
    // this loop going.
    while (ReadStr(scratch_, 16, 0, 5000) == 1) {
    }
    return 0;
}

// Pulls bit 0x02 low for 300 ms, raises it and waits 3 seconds before returning. Each write starts
// from the value read, so the other bits keep their state: 0x07 becomes 0x05, then 0x07.
int reset_modem_line() {
    unsigned char bits = 0;
    int fd = plat::open("/dev/gpioDA", O_RDWR);
    if (fd < 0) return fd;
    if (plat::read(fd, &bits, 1) == 1) {
        bits = static_cast<unsigned char>(bits & ~0x02);  // the reset line is an output
        (void)plat::write(fd, &bits, 1);
    }
    plat::close(fd);
    fd = plat::open("/dev/gpioA", O_RDWR);
    if (fd < 0) return fd;
    // If the port cannot be read, the other bits are taken as high.
    if (plat::read(fd, &bits, 1) != 1) bits = 0xFF;
    bits = static_cast<unsigned char>(bits & ~0x02);
    (void)plat::write(fd, &bits, 1);
    Sleep(300);
    bits = static_cast<unsigned char>(bits | 0x02);
    (void)plat::write(fd, &bits, 1);
    Sleep(3000);
    return plat::close(fd);
}
