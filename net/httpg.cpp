/*
 * Relays browser connections on the master to the web servers of its slaves. Start and stop
 * commands arrive through Message; QmStart launches one listener thread, which admits each
 * browser, takes a place under the connection limits and hands the socket to a pipe thread of its
 * own. The pipe reads the slave's index from the first chunk, looks up its address in the
 * discovery table, connects and then copies both ways until one side ends. The threads share the
 * Httpg object, whose flags and pipe count are atomic or inherited, so it must outlive them.
 */
#include "net/httpg.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/globals.h"
#include "core/thread.h"
#include "core/timer.h"
#include "net/addm.h"
#include "net/snc.h"
#include "net/socket.h"

namespace {
constexpr int kChunk = 2048;
const char kUnknownSlave[] = "Unknown slave device. Login to master again!";
const char kNoSockets[] = "Unable to create sockets on master.!";

bool WouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

// Sends one whole chunk to the browser; false when the browser stayed
// unwritable for the wait or failed, so that the pipe ends rather than
// passing on a reply with a hole in it.
bool ToBrowser(int fd, const char* data, int length, int wait_ms, bool& urgent) {
    // The wait applies to each poll, so a slow browser that keeps taking some bytes is not cut
    // off.
    int sent = 0;
    while (sent < length) {
        pollfd p{fd, static_cast<short>(POLLOUT | POLLPRI), 0};
        int rc = poll(&p, 1, wait_ms);
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) return false;
        // Urgent data from the browser ends the copy, and the flag makes the pipe say goodbye to
        // the slave.
        if (p.revents & POLLPRI) {
            urgent = true;
            return false;
        }
        ssize_t n = send(fd, data + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL);
        if (n > 0) sent += static_cast<int>(n);
        else if (n < 0 && !WouldBlock(errno)) return false;
    }
    return true;
}

void Refuse(Socket& browser, const char* text) { browser.Write(text, static_cast<int>(strlen(text))); }

// The text, then an orderly end; a request that came already is read, so
// that the close sends no reset that would lose the text.
void RefuseAtAccept(int fd, const char* text) {
    send(fd, text, strlen(text), MSG_NOSIGNAL | MSG_DONTWAIT);
    shutdown(fd, SHUT_WR);
    char sink[kChunk];
    // At most 8 reads of 2048 bytes, 16384 in all, and none of them waits, so a refused browser
    // cannot hold up the listener.
    for (int i = 0; i < 8 && recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
    }
    close(fd);
}

// Three attempts 30 ms apart, each on a fresh socket; errno of the last.
bool ConnectSlave(Socket& slave, uint32_t address, int port, int& error) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt) usleep(30000);
        slave.Close();
        if (!slave.Create()) {
            // -1 tells the caller that no socket could be made; a failed connect leaves its errno
            // instead, and the two get different texts in the browser.
            error = -1;
            return false;
        }
        int zero = 0;
        slave.SetOption(SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&zero));
        if (slave.Connect(static_cast<unsigned long>(address), static_cast<unsigned short>(port))) return true;
        error = errno;
    }
    slave.Close();
    return false;
}
}  // namespace

// A pointer, so the admission rule can be replaced. It is asked at accept and again when the first
// request arrives.
bool (*Httpg::admit)(uint32_t) = GatewayBrowserHasSession;

bool GatewayBrowserHasSession(uint32_t browser) { return gData.sessions.has_live_session(browser); }

Httpg::Httpg() : Service(ServiceMgr::HTTPG), configuration(&snc) {}

void Httpg::Init() {
    configuration = &snc;
    // Without a manager there is no discovery, and QmStart then refuses to start.
    discovery = mgr_ ? static_cast<Addm*>(mgr_->Slot(ServiceMgr::ADDM)) : nullptr;
}

int Httpg::Message(int, int command, int) {
    if (command == ServiceMgr::kHttpgStart) QmStart();
    else if (command == ServiceMgr::kHttpgStop) QmStop();
    return 0;
}

void Httpg::QmStart() {
    if (running) {
        printf("HTTPG already running..\n");
        return;
    }
    if (!discovery || !discovery->IsQmMaster()) {
        printf("Device is not a master..httpg is not started\n");
        return;
    }
    printf("Starting HTTPG Services..\n");
    if (StartThread(QmGatewayListener, this)) running = 1;
    else Trace(1, "Unable to create HTTPG Listener");
}

// With request true the listener is told to stop, which it notices when its current poll returns,
// up to accept_wait_ms later; pipes already open run on. With false, as a listener that could not
// open its port calls it, only running is cleared.
void Httpg::ShutHttpgDown(bool request) {
    if (!running) return;
    if (request) {
        stop_request = 1;
        ended = 1;
    }
    running = 0;
}

bool Httpg::StartThread(void (*fn)(void*), void* arg) { return _beginthread(fn, 16384, arg) == 0; }

Nlt* Httpg::QmnObject() const { return discovery ? discovery->Table() : nullptr; }

// For "xqm_dev_5_12h" the digits between the underscores give index 5, those up to the h give
// number 12, and found becomes 1. Without the h, index and found are set but number keeps its
// value.
void Httpg::GetRequest(const char* text, int& index, int& number, short& found) {
    CritLock l(lock_);
    if (!text) return;
    const char* p = strstr(text, "xqm_dev_");
    if (!p) return;
    p += 8;
    const char* end = strchr(p, '_');
    if (!end) return;
    char digits[8];
    // At most 7 characters are copied, leaving room in digits for the closing zero.
    size_t n = static_cast<size_t>(end - p) < 7 ? static_cast<size_t>(end - p) : 7;
    memcpy(digits, p, n);
    digits[n] = '\0';
    index = atoi(digits);
    found = 1;
    p = end + 1;
    end = strchr(p, 'h');
    if (!end) return;
    n = static_cast<size_t>(end - p) < 7 ? static_cast<size_t>(end - p) : 7;
    memcpy(digits, p, n);
    digits[n] = '\0';
    number = atoi(digits);
}

void QmGatewayListener(void* arg) {
    auto* g = static_cast<Httpg*>(arg);
    Socket listener;
    bool ok = listener.Create() && listener.Blocking(false);
    // Non-blocking, because a connection can vanish between poll and accept, and a blocking accept
    // would then hold the thread past a stop request.
    if (ok) printf("HTTPG Blocking success..\n");
    ok = ok && listener.Listen(static_cast<unsigned short>(g->listen_port), 128);
    sockaddr_in bound{};
    if (!ok || !listener.SockName(bound)) {
        listener.Close();
        g->ended = 1;
        g->ShutHttpgDown(false);
        return;
    }
    // Taken from the socket rather than from listen_port, as the system picks the port when that
    // is 0.
    g->bound_port = ntohs(bound.sin_port);
    while (!g->stop_request) {
        pollfd p{listener.Descriptor(), POLLIN, 0};
        if (poll(&p, 1, g->accept_wait_ms) <= 0) continue;
        sockaddr_in peer{};
        int fd = listener.Accept(peer);
        if (fd < 0) {
            // After an error such as running out of descriptors the connection stays queued and
            // poll returns at once; the pause keeps the loop from spinning.
            if (!WouldBlock(errno)) usleep(10000);
            continue;
        }
        // Decided at once: a browser without a session, or one over its
        // share, holds no thread.
        if (!Httpg::admit(peer.sin_addr.s_addr)) {
            RefuseAtAccept(fd, kUnknownSlave);
            continue;
        }
        ConnectionSlot place = ConnectionSlot::Take(g->connections, peer.sin_addr.s_addr);
        if (!place) {
            Object::Trace(1, "Gateway connection of %s refused: too many", inet_ntoa(peer.sin_addr));
            close(fd);
            continue;
        }
        // The place moves into the record, which the pipe thread deletes at its end.
        auto* c = new Httpg::HttpgConnect{peer.sin_addr.s_addr, fd, g, std::move(place)};
        // Counted before the thread starts, so that the thread's own decrement can never come
        // first and take the count below zero.
        ++g->pipes;
        if (!Httpg::StartThread(QmGatewayPipeBuilder, c)) {
            --g->pipes;
            // The thread never ran, so the descriptor and the record still belong to the listener.
            close(fd);
            delete c;
        }
    }
    g->ended = 1;
    printf("Shutting HTTPG service down..\n");
    listener.Close();
    g->bound_port = 0;
}

// Owns the record c and the browser's descriptor from here on. Each pass waits for either side,
// drains the browser into the slave, then the slave into the browser.
void QmGatewayPipeBuilder(void* arg) {
    auto* c = static_cast<Httpg::HttpgConnect*>(arg);
    Httpg* g = c->gateway;
    Socket browser(c->descriptor);
    browser.Blocking(false);
    Socket slave;
    bool parsed = false, done = false, urgent = false;
    // One byte more than a read can fill, for the zero that GetRequest's string search needs.
    char chunk[kChunk + 1];
    while (!done) {
        pollfd p[2] = {{browser.Descriptor(), static_cast<short>(POLLIN | POLLPRI), 0},
                       {slave.Descriptor(), static_cast<short>(POLLIN | POLLPRI), 0}};
        // Until the slave is connected only the browser is polled. A result of 0 means both sides
        // were silent for idle_wait_ms, which ends the pipe.
        int rc = poll(p, slave.Descriptor() >= 0 ? 2 : 1, g->idle_wait_ms);
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) break;
        if (p[0].revents & POLLPRI) {
            urgent = true;
            break;
        }
        // Hang-up and error also lead to recv, which hands over bytes still queued before it
        // reports the end.
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            for (;;) {
                ssize_t n = recv(browser.Descriptor(), chunk, kChunk, 0);
                if (n < 0 && WouldBlock(errno)) break;
                if (n <= 0) {
                    done = true;
                    break;
                }
                chunk[n] = '\0';
                // Only the first chunk is searched for the slave; later ones pass through unread,
                // so the connection stays with one slave.
                if (!parsed) {
                    parsed = true;
                    int index = -1, number = 0;
                    short found = 0;
                    g->GetRequest(chunk, index, number, found);
                    Nlt* table = g->QmnObject();
                    Nlte_ entry{};
                    // Index 0 and indexes outside the table leave entry zeroed, and its address of
                    // 0 is then refused as an unknown slave.
                    if (table && index > 0 && index < table->Size()) entry = table->Entry(index);
                    // The session is checked again because it may have ended between the accept
                    // and the first request.
                    if (entry.address == 0 || !Httpg::admit(c->browser)) {
                        Refuse(browser, kUnknownSlave);
                        done = true;
                        break;
                    }
                    int error = 0;
                    if (!ConnectSlave(slave, entry.address, g->slave_port, error)) {
                        if (error == -1) {
                            Refuse(browser, kNoSockets);
                        } else {
                            char text[128];
                            snprintf(text, sizeof text,
                                     "Slave web server busy. Not accepting new connections!. Try again in 10 secs.(%d)",
                                     error);
                            Refuse(browser, text);
                        }
                        done = true;
                        break;
                    }
                    // The read loop on the slave ends on a would-block error, so a blocking socket
                    // would stall the pipe there.
                    slave.Blocking(false);
                }
                // The first chunk goes on too, as it holds the start of the request. A short write
                // ends the pipe, since the rest would be lost.
                if (slave.Write(chunk, static_cast<int>(n)) != n) {
                    done = true;
                    break;
                }
            }
        }
        // A slave connected in this pass was not part of the poll above: p[1] still holds -1, so
        // its events mean nothing until the next pass.
        if (done || slave.Descriptor() < 0 || p[1].fd < 0) continue;
        if (p[1].revents & POLLPRI) break;
        if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            for (;;) {
                ssize_t n = recv(slave.Descriptor(), chunk, kChunk, 0);
                if (n < 0 && WouldBlock(errno)) break;
                if (n <= 0 || !ToBrowser(browser.Descriptor(), chunk, static_cast<int>(n), g->browser_write_wait_ms, urgent)) {
                    done = true;
                    break;
                }
            }
        }
    }
    if (urgent && slave.Descriptor() >= 0)
        for (int i = 0; i < 3; ++i) slave.Write("bye", 4);
    slave.Close();
    browser.Close();
    delete c;
    // The last use of g, after the sockets and the record are gone, so a count of 0 means no pipe
    // still holds any of them.
    --g->pipes;
}
