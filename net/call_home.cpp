/*
 * Reports the unit's address, web port and phone number to the call-home server over TCP and
 * judges the short reply. The ping listener accepts connections on its own port, and one from that
 * server leads to CallHome on the listener's thread. The time of the last accepted ping is shared
 * by the listeners under a mutex, which limits how often a ping causes a call.
 */
#include "net/call_home.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "control/acf_read.h"
#include "core/live_data.h"
#include "core/netutil.h"
#include "core/netutil_text.h"
#include "core/timer.h"
#include "core/trace.h"
#include "net/ppp_manager.h"

std::atomic<int> call_home_port{44965};
std::atomic<int> ping_port{44965};
std::atomic<int> call_home_reply_wait_ms{60000};
std::atomic<int> ping_listeners{0};
int ping_min_interval = 60;

namespace {
std::mutex g_ping_mutex;
// -1 means no ping so far; 0 could be a real value of rtime().
long g_last_ping = -1;

String Comm(const char* key) { return AcfText(kCommSection, String(key)); }

// The port the web server really listens on.
long WebPort() {
    long p = AcfLong(kCommSection, String("HttpPort"));
    return p < 1 ? 9000 : p;
}
}  // namespace

// Works in place: 0x31 becomes 0x13, and a second pass restores it. A byte that is not zero stays
// so, which keeps the string's length.
char* nibble_swap_encode(char* text) {
    if (!text) return text;
    size_t n = strlen(text);
    // The first six bytes, "ver=4&" in a request, stay readable.
    for (size_t i = 6; i < n; ++i) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        text[i] = static_cast<char>(((b & 0x0F) << 4) | (b >> 4));
    }
    return text;
}

// Spaces, dashes and x are removed first, so they do not affect where the semicolon is found.
// "1;555-0100" becomes "5550100", since a semicolon in second place drops the character before it.
// "44;555-0100" becomes "011445550100". A number without a semicolon gets no prefix, and null
// gives an empty text.
std::string CallHomePhone(const char* stored) {
    std::string phone;
    for (const char* p = stored ? stored : ""; *p; ++p)
        if (!strchr(" -xX", *p)) phone += *p;
    if (phone.find(';') != std::string::npos) {
        if (phone.size() > 1 && phone[1] == ';') phone.erase(0, 1);
        else phone = "011" + phone;
        std::string out;
        for (char c : phone)
            if (c != ';') out += c;
        phone = out;
    }
    return phone;
}

bool CallHome(bool with_phone) {
    char answer[16];
    // Filled with text that matches neither reply, so a timeout or a failed recv is not taken for
    // an answer.
    memset(answer, '1', 15);
    answer[15] = '\0';
    String server = Comm("VarotekWebIP");
    uint32_t address = inet_addrx(server.c_str());
    if (address == 0) {
        // No server: connecting to address 0 would reach our own listener.
        Trace(3, "No call-home server address: not calling home");
        return false;
    }
    int fd = -1;
    // Two attempts, each with a new socket; a failure to create one ends the call at once.
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            Trace(3, "Unable to create socket.Error code is %d", errno);
            return false;
        }
        Trace(3, "Trying to connect to IP Address: %s:%u", server.c_str(), static_cast<unsigned>(call_home_port.load()));
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(call_home_port));
        a.sin_addr.s_addr = address;
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            Trace(3, "Connect failed.Error code is %d", errno);
            close(fd);
            fd = -1;
            if (attempt == 0) {
                SetModemStatus(kMsReconnecting);
                Trace(3, "Unable to connect to ServerService..will try again.");
            }
        }
    }
    if (fd < 0) return false;
    Trace(3, "Connected...");
    std::string phone = with_phone ? CallHomePhone(Comm("ControllerPhoneNum").c_str()) : "0000000000";
    std::string request = "ver=4&ip=" + std::string(Comm("LastDialupIP").c_str()) + ":" + std::to_string(WebPort()) +
                          "&ph=" + phone;
    std::string wire = request;
    if (with_phone) {
        Trace(3, "STP is %s", request.c_str());
        // Swapped on the copy after the trace above, so the log shows plain text. An empty phone
        // number leaves the request unswapped.
        if (!phone.empty()) nibble_swap_encode(&wire[0]);
    }
    // The closing NUL is sent as well. MSG_NOSIGNAL turns a connection closed by the server into
    // an error return; otherwise SIGPIPE could end the process.
    ssize_t sent = send(fd, wire.c_str(), wire.size() + 1, MSG_NOSIGNAL);
    Trace(3, "Amount of data sent is %d", static_cast<int>(sent));
    pollfd p{fd, POLLIN, 0};
    int rc;
    // A signal restarts the wait with its full length.
    do rc = poll(&p, 1, call_home_reply_wait_ms.load());
    while (rc < 0 && errno == EINTR);
    if (rc <= 0) {
        Trace(2, "select() timeout out waiting for response from ULOX Server.");
    } else {
        // Reads at most 15 bytes, so the NUL fits; a server that closes without a reply gives an
        // empty answer.
        ssize_t n = recv(fd, answer, 15, 0);
        if (n >= 0) answer[n] = '\0';
    }
    if (close(fd) != 0) Trace(1, "Unable to close the socket.Error code is%d", errno);
    // Without the phone number the result is false whatever the server replied.
    if (!with_phone) return false;
    if (strstr(answer, "ACK")) return true;
    if (strstr(answer, "NOPH")) SetModemStatus(kMsPhoneMismatch);
    return false;
}

namespace {
void Listen(int port);
}  // namespace

void ListenForPing() {
    // Read once, so the listener can compare its own port with later changes of ping_port.
    int port = ping_port;
    ++ping_listeners;
    Listen(port);
    --ping_listeners;
}

namespace {
// Returns when the port cannot be opened, or within about 200 ms of a change of ping_port while no
// ping is being handled.
void Listen(int port) {
    printf("Listen for ping will run on port# %d\n", port);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        Trace(1, "ListenForPing: socket unsuccessful; Error=%d", errno);
        return;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        Trace(1, "ListenForPing: bind unsuccessful; Error=%d", errno);
        close(fd);
        return;
    }
    if (listen(fd, 1) != 0) {
        Trace(1, "ListenForPing: listen unsuccessful; Error=%d", errno);
        close(fd);
        return;
    }
    while (ping_port.load() == port) {
        pollfd w{fd, POLLIN, 0};
        if (poll(&w, 1, 200) <= 0) continue;
        sockaddr_in peer {};
        socklen_t len = sizeof peer;
        int c = accept4(fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (c < 0) {
            if (errno != EINTR) Trace(1, "ListenForPing: Unable to accept connection; Error=%d", errno);
            continue;
        }
        printf("Listen for ping accepted a new connection..\n");
        Trace(1, "Shutdown client socket %d", c);
        // The connection itself is the ping: nothing is read from it, and it is closed before the
        // sender is checked.
        if (shutdown(c, SHUT_RDWR) != 0) Trace(1, "ListenForPing: Unable to shutdown client socket, Error=%d", errno);
        if (close(c) != 0) Trace(1, "ListenForPing: closing client socket unsuccessful; Error=%d", errno);
        // Only the call-home server may ask for a call-home, and not more
        // often than the interval allows: a ping costs a call.
        uint32_t server = inet_addrx(Comm("VarotekWebIP").c_str());
        if (server == 0 || peer.sin_addr.s_addr != server) {
            char text[INET_ADDRSTRLEN] = "";
            inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
            Trace(1, "Ping from %s is not the call-home server: ignored", text);
            continue;
        }
        std::unique_lock<std::mutex> lock(g_ping_mutex);
        long now = rtime();
        // With 60 seconds and a last ping at 100, one at 159 is ignored and one at 160 is taken.
        if (g_last_ping >= 0 && now - g_last_ping < ping_min_interval) {
            Trace(1, "Ping within %d s of the last one: ignored", ping_min_interval);
            continue;
        }
        // Stamped before the call, so a failed call-home uses up the interval too. The lock is
        // released first because CallHome may wait a minute for its reply.
        g_last_ping = now;
        lock.unlock();
        CallHome(true);
    }
    close(fd);
}
}  // namespace
