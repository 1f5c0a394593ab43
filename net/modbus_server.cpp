// The Modbus service: its listener on port 502 and one thread per client,
// which reads each request frame, answers it and ends the connection on any
// protocol error or after the idle wait.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/globals.h"
#include "core/thread.h"
#include "net/modbus.h"
#include "net/snc.h"
#include "net/socket.h"
#include "platform/plat.h"

CritSec Modbus::csModbus;

namespace {
bool WouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

bool Loopback(const sockaddr_in& peer) { return (ntohl(peer.sin_addr.s_addr) >> 24) == 127; }

// Waits until fd is readable: 1 readable, 0 time-out, -1 error.
int WaitReadable(int fd, int wait_ms) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int rc = poll(&p, 1, wait_ms);
        if (rc < 0 && errno == EINTR) continue;
        return rc < 0 ? -1 : rc;
    }
}

// What one client has sent and the server not yet framed: each read takes
// what is there, so a request costs one read however it is split.
struct Input {
    uint8_t bytes[2 * Modbus::kFrameSize];
    int have = 0;

    // Reads until `want` bytes are held or wait_ms have passed; false on a
    // read error. End of file leaves fewer bytes held.
    bool Fill(int fd, int want, int wait_ms) {
        // Network time, not the simulated plant's clock.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
        while (have < want) {
            ssize_t n = recv(fd, bytes + have, sizeof bytes - static_cast<size_t>(have), MSG_DONTWAIT);
            if (n > 0) {
                have += static_cast<int>(n);
                continue;
            }
            if (n == 0) return true;
            if (errno == EINTR) continue;
            if (!WouldBlock(errno)) return false;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // poll's resolution is a millisecond: the last one still waits.
            if (WaitReadable(fd, static_cast<int>(left.count() > 0 ? left.count() : 0)) <= 0) return true;
        }
        return true;
    }
    // Waits for the next bytes up to the socket's receive time-out: 1 some
    // came, 0 end of file, -1 time-out or error.
    int Wait(int fd) {
        for (;;) {
            ssize_t n = recv(fd, bytes + have, sizeof bytes - static_cast<size_t>(have), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) have += static_cast<int>(n);
            return n > 0 ? 1 : n == 0 ? 0 : -1;
        }
    }
    // Hands the first `length` bytes to frame and keeps the rest.
    void Take(uint8_t* frame, int length) {
        memcpy(frame, bytes, static_cast<size_t>(length));
        memmove(bytes, bytes + length, static_cast<size_t>(have - length));
        have -= length;
    }
};

// The replies a client has not taken yet. Once a reply finds the socket's
// buffer full, the client has until one deadline to take its backlog; partial
// progress never moves the deadline, so a client that opens its window a
// little now and then cannot hold its slot past the idle wait.
class Outgoing {
public:
    explicit Outgoing(int wait_ms) : wait_(wait_ms) {}

    bool Send(int fd, const uint8_t* data, int length) {
        int sent = 0;
        while (sent < length) {
            ssize_t n = send(fd, data + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += static_cast<int>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n == 0 || !WouldBlock(errno)) return false;
            auto now = std::chrono::steady_clock::now();
            if (!backlog_) {
                backlog_ = true;
                deadline_ = now + std::chrono::milliseconds(wait_);
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - now).count();
            if (left <= 0 || !WaitWritable(fd, static_cast<int>(left))) return false;
        }
        return true;
    }
    // The backlog ends once the client has taken its replies and the server
    // waits for its next request: nothing more is queued from it.
    void Idle(int fd) {
        if (backlog_ && WaitReadable(fd, 0) == 0) backlog_ = false;
    }

private:
    static bool WaitWritable(int fd, int wait_ms) {
        for (;;) {
            pollfd p{fd, POLLOUT, 0};
            int rc = poll(&p, 1, wait_ms);
            if (rc < 0 && errno == EINTR) continue;
            return rc > 0;
        }
    }

    int wait_;
    bool backlog_ = false;
    std::chrono::steady_clock::time_point deadline_;
};
}  // namespace

Modbus::Modbus() : Service(ServiceMgr::MODBUS) {}

void Modbus::Init() { configuration = &snc; }

int Modbus::Message(int, int command, int) {
    if (Debug() & kDebugMessages) printf("MODBUS: received msg - %d\n", command);
    if (command == ServiceMgr::kModbusStart) ModbusStart();
    else if (command == ServiceMgr::kModbusStop) ModbusStop();
    return 0;
}

void Modbus::ModbusStart() {
    if (running) {
        printf("MODBUS: already running..\n");
        return;
    }
    // A listener told to stop may still be in its wait; it must be gone
    // before a new one binds the port.
    for (int i = 0; threads_listening > 0 && i < accept_wait_ms / 10 + 100; ++i) usleep(10000);
    stop_request = 0;
    ended = 0;
    ++threads_listening;
    ++threads;
    if (!StartThread(ModbusListener, this)) {
        --threads_listening;
        --threads;
        Trace(1, "MODBUS: unable to create Listener");
        return;
    }
    {
        CritLock l(csModbus);
        running = true;
    }
    gFlags.change[kChgModbus] = 0xFF;
    UpdateHeader();
    if (Debug() & kDebugStart) printf("MODBUS: server started v%1.1d.%.2d\n", 0, 2);
}

void Modbus::ShutDown(bool stop) {
    CritLock l(csModbus);
    if (!running) return;
    if (stop) {
        stop_request = 1;
        ended = 1;
    }
    running = false;
}

bool Modbus::StartThread(void (*fn)(void*), void* arg) { return _beginthread(fn, 16384, arg) == 0; }

void ModbusListener(void* arg) {
    auto* m = static_cast<Modbus*>(arg);
    m->connections = 0;
    Socket listener;
    sockaddr_in bound{};
    bool ok = listener.Create() && listener.Blocking(false) &&
              listener.Listen(static_cast<unsigned short>(plat::listen_port(m->listen_port)), 128) &&
              listener.SockName(bound);
    if (!ok) {
        listener.Close();
        m->ended = 1;
        m->ShutDown(false);
        --m->threads_listening;
        --m->threads;
        return;
    }
    m->bound_port = ntohs(bound.sin_port);
    if (m->Debug() & Modbus::kDebugListener) printf("MODBUS: listener started..\n");
    while (!m->stop_request) {
        int rc = WaitReadable(listener.Descriptor(), m->accept_wait_ms);
        if (rc <= 0) continue;
        sockaddr_in peer{};
        int fd = listener.Accept(peer);
        if (fd < 0) {
            if (!WouldBlock(errno)) usleep(10000);
            continue;
        }
        if (m->Debug() & Modbus::kDebugListener) printf("MODBUS: s%d: new socket\n", fd);
        // Counted here, not in the thread, so a burst of clients cannot
        // all slip under the limit before their threads run.
        ConnectionSlot place = ConnectionSlot::Take(m->limit, peer.sin_addr.s_addr);
        Modbus::ModbusConnect* c = nullptr;
        if (place) c = new (std::nothrow) Modbus::ModbusConnect{fd, {}, m, Loopback(peer), std::move(place)};
        if (!c) {
            close(fd);
            continue;
        }
        ++m->connections;
        ++m->threads;
        if (!Modbus::StartThread(ModbusServer, c)) {
            printf("MODBUS: can not start the thread\n");
            --m->connections;
            --m->threads;
            close(fd);
            delete c;
        }
    }
    m->ended = 1;
    printf("Shutting MODBUS service down..\n");
    listener.Close();
    m->bound_port = 0;
    --m->threads_listening;
    --m->threads;
}

void ModbusServer(void* arg) {
    auto* c = static_cast<Modbus::ModbusConnect*>(arg);
    Modbus* m = c->server;
    int fd = c->descriptor;
    if (m->Debug() & Modbus::kDebugThreads) printf("MODBUS: s%d: %d thread running\n", fd, m->connections.load());
    // The idle wait is the socket's own receive time-out; a client that stops
    // taking its replies has the idle wait to take them (Outgoing).
    timeval wait{m->idle_wait_ms / 1000, (m->idle_wait_ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // A fixed send buffer of many replies: a client that leaves them unread
    // backs up here at once instead of in megabytes of kernel memory.
    int room = Modbus::kSendRoom;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    // Each reply goes out at once, whatever is still unacknowledged.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Outgoing out(m->idle_wait_ms);
    auto protocolError = [m, fd](const char* what, int value) {
        if (m->Debug() & Modbus::kDebugProtocol) printf("MODBUS: s%d: %s - %d\n", fd, what, value);
    };
    uint8_t frame[Modbus::kFrameSize];
    Input in;
    for (;;) {
        memset(frame, 0, sizeof frame);
        if (in.have == 0) out.Idle(fd);
        if (in.have == 0 && in.Wait(fd) < 0) {
            if (!WouldBlock(errno) && (m->Debug() & Modbus::kDebugThreads))
                printf("MODBUS: s%d: select() error - %d\n", fd, errno);
            break;
        }
        // A header split across segments must be whole within the frame wait.
        if (!in.Fill(fd, Modbus::kHeader, m->frame_wait_ms) || in.have < Modbus::kHeader) {
            protocolError("recv(a) error", in.have);
            break;
        }
        int protocol = Modbus::GetWord(in.bytes, Modbus::kProtocolAt), length = Modbus::GetWord(in.bytes, Modbus::kLengthAt);
        if (protocol != 0) {
            protocolError("protocol error", protocol);
            break;
        }
        if (length < 1 || length > 254) {
            protocolError("length error", length);
            break;
        }
        int want = length - 1;
        int total = Modbus::kHeader + want;
        bool ok = want > 0;
        // The PDU may follow the header later; once it starts it must be
        // whole within the frame wait.
        if (ok && in.have == Modbus::kHeader) ok = in.Wait(fd) > 0;
        if (ok) ok = in.Fill(fd, total, m->frame_wait_ms);
        if (!ok || in.have == Modbus::kHeader) {
            protocolError("recv(b) error", ok ? 0 : -1);
            break;
        }
        if (in.have < total) {
            protocolError("recv(c) count error", in.have - Modbus::kHeader);
            break;
        }
        in.Take(frame, total);
        if (m->Debug() & Modbus::kDebugRx) m->DisplayBuffer(fd, "rx", frame, total);
        uint8_t unit = frame[Modbus::kUnitAt];
        int reply = m->ProcessMessage(frame, total, c->local);
        if (reply == 0 || unit == 0) continue;
        if (m->Debug() & Modbus::kDebugTx) m->DisplayBuffer(fd, "tx", frame, reply);
        if (!out.Send(fd, frame, reply)) break;
    }
    close(fd);
    --m->connections;
    delete c;  // gives its place back
    --m->threads;
}
