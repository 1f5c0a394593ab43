/*
 * Moves bytes over one TCP descriptor, with poll in front of the blocking steps so that a silent
 * peer cannot hold the caller without limit. Read and Write are the base of the longer transfers:
 * ToFile and ToMemory repeat Read until it yields nothing, while the stream operators send through
 * Write. A client goes through one of the Connect forms, which create the descriptor themselves; a
 * server calls Create, Listen and then an Accept form. The loops that test for a would-block error
 * expect a descriptor made non-blocking through Blocking.
 */
#include "net/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

int Socket::write_wait = 120;
int Socket::pipe_wait = 120;

namespace {
int WaitFor(int fd, short events, int seconds) {
    // poll ignores a negative descriptor and would sleep for the whole time, so a closed socket is
    // answered at once.
    if (fd < 0) return -1;
    pollfd p{fd, events, 0};
    int rc;
    do rc = poll(&p, 1, seconds * 1000);
    while (rc < 0 && errno == EINTR);
    if (rc <= 0) return rc;
    // A hang-up or socket error counts as ready, so that the recv or send that follows reports it
    // instead of the wait running on.
    return (p.revents & (events | POLLHUP | POLLERR)) ? 1 : 0;
}

bool WouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK; }
}  // namespace

int Socket::WaitReadable(int seconds) const { return WaitFor(fd_, POLLIN, seconds); }
int Socket::WaitWritable(int seconds) const { return WaitFor(fd_, POLLOUT, seconds); }

bool Socket::Create() {
    if (fd_ < 0) fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return fd_ >= 0;
}

void Socket::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int Socket::WsaError() { return errno; }

bool Socket::Shutdown(int how) { return fd_ >= 0 && ::shutdown(fd_, how) == 0; }

void Socket::SetOption(int level, int option, char* value) {
    // The length is fixed at four bytes, so value must point to at least four and the option must
    // be of int size.
    if (fd_ >= 0 && value) setsockopt(fd_, level, option, value, 4);
}

void Socket::GetOption(int level, int option, char* value) {
    socklen_t len = 4;
    if (fd_ >= 0 && value) getsockopt(fd_, level, option, value, &len);
}

// The argument is ignored: the call adds O_NONBLOCK and keeps the other status flags.
bool Socket::Blocking(bool) {
    int flags = fcntl(fd_, F_GETFL, 0);
    return flags >= 0 && fcntl(fd_, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Collects until size - 1 bytes are in, the peer closes, an error occurs or nothing arrives for
// the given seconds. The time-out starts afresh whenever the queue has been emptied, so it limits
// each silence and not the whole call. What came before a time-out is still returned, ended by a
// NUL.
int Socket::Read(char* buffer, int size, int seconds) {
    if (!buffer || size < 1) return 0;
    int total = 0;
    for (;;) {
        if (WaitReadable(seconds) <= 0) {
            printf("Socket recv timeout..\n");
            printf("Error Code is %d\n", errno);
            break;
        }
        bool again = false;
        while (total < size - 1) {
            ssize_t n = recv(fd_, buffer + total, static_cast<size_t>(size - 1 - total), 0);
            if (n > 0) {
                total += static_cast<int>(n);
                continue;
            }
            again = n < 0 && WouldBlock(errno);
            break;
        }
        if (!again) break;
    }
    buffer[total] = '\0';
    return total;
}

// The line keeps its newline, and any carriage return, in the buffer. A line longer than size - 1
// comes in pieces over several calls, and a time-out or a close returns what has arrived so far.
// The first byte may take 15 seconds, the rest about 60.
int Socket::ReadLn(char* buffer, int size) {
    if (!buffer || size < 1) return 0;
    buffer[0] = '\0';
    if (WaitReadable(15) <= 0) {
        printf("Select in ReadLn timeout(%d)\n", fd_);
        return 0;
    }
    time_t start = time(nullptr);
    int count = 0;
    while (count < size - 1) {
        if (time(nullptr) - start > 60) {
            printf("ReadLine Timeout..\n");
            break;
        }
        char c;
        // Taking one byte at a time leaves everything after the newline queued for the next read.
        ssize_t n = recv(fd_, &c, 1, 0);
        if (n == 1) {
            buffer[count++] = c;
            if (c == '\n') break;
            continue;
        }
        if (n == 0) break;
        if (!WouldBlock(errno)) {
            printf("Error =%d\n", errno);
            break;
        }
        // Wait for the next byte instead of spinning on a slow peer.
        if (WaitReadable(1) < 0) break;
    }
    buffer[count] = '\0';
    return count;
}

// A result of 0 means either a time-out or a peer that closed. The buffer gets no NUL.
int Socket::BlockedRead(char* buffer, int size) {
    int rc = WaitReadable(60);
    if (rc <= 0) {
        printf("Select recv timeout\n");
        return rc;
    }
    return static_cast<int>(recv(fd_, buffer, static_cast<size_t>(size), 0));
}

// The bytes stay queued for the next read; 0 covers an empty queue, a closed peer and an error
// alike.
int Socket::Peek(char* buffer, int size) {
    ssize_t n = recv(fd_, buffer, static_cast<size_t>(size), MSG_PEEK | MSG_DONTWAIT);
    return n < 0 ? 0 : static_cast<int>(n);
}

// Drains what is queued without waiting. more says that the buffer was filled, not that further
// bytes are known to exist; when the peer has closed and the buffer is not full, all three flags
// stay false.
int Socket::NonBlockedRead(char* buffer, int size, bool* more, bool* error, bool* wouldBlock) {
    *more = *error = *wouldBlock = false;
    int total = 0;
    for (;;) {
        if (total >= size) {
            printf("All data read\n");
            *error = false;
            break;
        }
        ssize_t n = recv(fd_, buffer + total, static_cast<size_t>(size - total), MSG_DONTWAIT);
        if (n < 0) {
            if (WouldBlock(errno)) *wouldBlock = true;
            else *error = true;
            break;
        }
        if (n == 0) {
            printf("All data read\n");
            *error = false;
            break;
        }
        total += static_cast<int>(n);
        printf("%d : %d received\r", fd_, total);
        *more = total >= size;
        if (*more) printf("More data to read..\n");
    }
    return total;
}

// Received files are the owner's and readable by others, never executable:
// the process-wide creation mask stays as it is.
int Socket::ToFile(const char* path, int seconds) {
    int fd = path ? ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644) : -1;
    if (fd < 0) return 0;
    char chunk[8192];
    int total = 0;
    for (;;) {
        int n = Read(chunk, sizeof chunk, seconds);
        if (n <= 0) break;
        // A short write, as on a full disk, ends the transfer, and that chunk is left out of the
        // count.
        if (::write(fd, chunk, static_cast<size_t>(n)) != n) break;
        total += n;
        printf("%s : %d received\r", path, total);
    }
    ::close(fd);
    printf("Bytes written to file = %d\n", total);
    return total;
}

int Socket::ToMemory(const char* name, char* destination, long size, int seconds) {
    if (!destination || size < 1) return 0;
    long total = 0;
    while (total < size - 1) {
        long room = size - total;
        // Read keeps one byte of its size for a NUL, which the next round overwrites. With size
        // 10000 the first call may bring 8192 bytes and the second 1807, leaving the last byte for
        // the final NUL.
        int n = Read(destination + total, room > 8192 ? 8193 : static_cast<int>(room), seconds);
        if (n <= 0) break;
        total += n;
        printf("%s : %ld received\r", name ? name : "", total);
    }
    destination[total] = '\0';
    printf("Bytes written to file = %ld\n", total);
    return static_cast<int>(total);
}

int Socket::Write(const char* data, int length) {
    if (!data || length <= 0) return 0;
    int sent = 0;
    while (sent < length) {
        // A peer that takes nothing for the whole wait gets the short count.
        if (WaitWritable(write_wait) <= 0) break;
        // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE would end the
        // process by default.
        ssize_t n = send(fd_, data + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL);
        if (n > 0) sent += static_cast<int>(n);
        else if (n < 0 && !WouldBlock(errno)) break;
    }
    return sent;
}

// The line end is added in the caller's buffer, so size is that buffer's room: "QUIT" needs 7
// bytes and sends 6. Without the room nothing is sent and text stays unchanged.
int Socket::WriteLn(char* text, int size) {
    if (!text) return 0;
    size_t len = strlen(text);
    if (len + 3 > static_cast<size_t>(size)) return 0;
    memcpy(text + len, "\r\n", 3);
    return Write(text, static_cast<int>(len + 2));
}

int Socket::operator<<(const char* path) {
    int fd = path ? ::open(path, O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0) return 0;
    char chunk[8192];
    int total = 0;
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0) {
        Write(chunk, static_cast<int>(n));
        total += static_cast<int>(n);
        printf("%s : %d sent\r", path, total);
    }
    printf("Bytes written to socket = %d\n", total);
    ::close(fd);
    return total;
}

// Passes blocks on until this side's peer closes. With a null destination the data is read and
// dropped.
int Socket::operator>>(Socket* destination) {
    char chunk[8192];
    int total = 0;
    for (;;) {
        int rc = WaitReadable(pipe_wait);
        if (rc <= 0) {
            printf("Select in >>SOCK returned %d \n\n", rc);
            printf("Bytes written to socket = %d\n", 0);
            return 0;
        }
        ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        if (n < 0 && WouldBlock(errno)) continue;
        if (n <= 0) {
            printf("Bytes written to socket = %d\n", total);
            return total;
        }
        int sent = destination ? destination->BlockedWrite(chunk, static_cast<int>(n)) : 0;
        printf("recv %d sent %d\n", static_cast<int>(n), sent);
        total += static_cast<int>(n);
        printf("%d : %d received\r", fd_, total);
    }
}

// A failure leaves the descriptor open, unlike Connect with the same argument, which closes it. On
// a non-blocking descriptor a connection still in progress counts as failed too, so Blocking
// belongs after the connect.
bool Socket::ConnectX(sockaddr_in* address) {
    connect_failed_ = 0;
    if (!address || !Create() ||
        ::connect(fd_, reinterpret_cast<sockaddr*>(address), sizeof *address) != 0) {
        connect_failed_ = 1;
        return false;
    }
    return true;
}

bool Socket::Connect(sockaddr_in* address) {
    if (ConnectX(address)) return true;
    Close();
    return false;
}

// The address is in network order, the port in host order.
bool Socket::Connect(unsigned long address, unsigned short port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = static_cast<in_addr_t>(address);
    return ConnectX(&a);
}

// A name that cannot be looked up fails the connection; it never becomes
// 0.0.0.0, which would reach this very host.
bool Socket::Connect(const char* host, unsigned short port) {
    // Set beforehand, so that a null host or a failed lookup also shows in ConnectFailed; ConnectX
    // clears it when it starts.
    connect_failed_ = 1;
    if (!host) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (inet_aton(host, &a.sin_addr) == 0) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) {
            Close();
            return false;
        }
        a.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
    }
    return Connect(&a);
}

// Here the address is in host order, the opposite of what Connect takes.
bool Socket::Bind(unsigned short port, unsigned long address) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(static_cast<uint32_t>(address));
    return fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

bool Socket::Listen(unsigned short port, short backlog) {
    if (fd_ < 0) return false;
    int one = 1;
    // Must precede the bind: it lets a restarted server take its port again while old connections
    // are still in TIME_WAIT.
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    return Bind(port, INADDR_ANY) && ::listen(fd_, backlog) == 0;
}

// The caller owns the returned descriptor and must close it or hand it to a Socket.
int Socket::Accept() { return fd_ < 0 ? -1 : ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }

int Socket::Accept(sockaddr_in& peer) {
    socklen_t len = sizeof peer;
    return fd_ < 0 ? -1 : ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
}

int Socket::SelectAccept() {
    if (WaitReadable(60) <= 0) {
        printf("SelectAccept timeout..\n");
        return -1;
    }
    return Accept();
}

bool Socket::SockName(sockaddr_in& address) {
    socklen_t len = sizeof address;
    return fd_ >= 0 && getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &len) == 0;
}
