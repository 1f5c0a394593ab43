/*
 * Serves the board's control socket from one detached thread, one client at a time. Starting it
 * records the board and socket path under a mutex and launches the loop, which binds, then polls
 * the listener together with a wake pipe. Rebinding stores a new path and writes a byte to that
 * pipe, so the loop comes round, sees the path differ from the bound one and moves its listener.
 * Start has to come first, since a later start replaces the stored path.
 */
#include "platform/sim/board/sim_board_control.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/sim/board/sim_board.h"
#include "platform/sim/sim_env.h"

namespace plat::sim {

std::string board_control_socket() {
    std::string dir = sim_path("board");
    make_dirs(dir);
    return dir + "/ctl.sock";
}

namespace {
constexpr size_t kLineLimit = 4096;
constexpr int kClientTimeoutMs = 2000;

// The server thread outlives static destruction at exit: it touches only
// what is never destroyed.
std::mutex g_mutex;
SimBoard* g_board = nullptr;
int g_wake[2] = {-1, -1};
std::string* g_want = new std::string;  // path the listener should be bound to

// Returns a listening descriptor the caller must close, or -1. The length test leaves room for the
// terminating zero that memcpy copies along.
int listen_at(const std::string& path) {
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) {
        fprintf(stderr, "simboard: control socket path too long, no outside control: %s\n", path.c_str());
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    unlink(path.c_str());  // the newest board in a folder owns its socket
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0) {
        fprintf(stderr, "simboard: cannot listen on %s: %s\n", path.c_str(), strerror(errno));
        close(fd);
        return -1;
    }
    chmod(path.c_str(), 0600);
    return fd;
}

// Takes over fd and closes it at the end. A newline, end of input, timeout or the size limit ends
// the reading, and whatever arrived goes to Control.
void serve_client(SimBoard& board, int fd) {
    std::string line;
    char buf[512];
    while (line.size() < kLineLimit && line.find('\n') == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kClientTimeoutMs) <= 0) break;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
    }
    size_t end = line.find('\n');
    if (end != std::string::npos) line.resize(end);
    // Reads add up to 512 bytes at once, so a line of 4095 bytes can grow to 4607 before this cut.
    if (line.size() > kLineLimit) line.resize(kLineLimit);
    std::string reply = board.Control(line);
    if (reply.empty() || reply.back() != '\n') reply += '\n';
    size_t off = 0;
    while (off < reply.size()) {
        // Without MSG_NOSIGNAL a client that hung up early would raise SIGPIPE and could end the
        // whole process.
        ssize_t n = send(fd, reply.data() + off, reply.size() - off, MSG_NOSIGNAL);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
    }
    close(fd);
}

void server_loop() {
    int listener = -1;
    std::string bound;
    for (;;) {
        std::string want;
        SimBoard* board;
        {
            // Held just for the copy, so a command running in Control can itself call
            // control_server_rebind without deadlock.
            std::lock_guard<std::mutex> lock(g_mutex);
            want = *g_want;
            board = g_board;
        }
        if (want != bound || listener < 0) {
            if (listener >= 0) close(listener);
            listener = listen_at(want);
            bound = want;
        }
        pollfd p[2] = {{listener, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
        // poll ignores a negative descriptor, so without a listener this waits up to a second for
        // a wake byte and then tries to bind again.
        int rc = poll(p, 2, listener >= 0 ? -1 : 1000);
        if (rc < 0) continue;
        if (p[1].revents & POLLIN) {
            char drain[64];
            while (read(g_wake[0], drain, sizeof drain) == static_cast<ssize_t>(sizeof drain)) {
            }
        }
        if (listener >= 0 && (p[0].revents & POLLIN)) {
            int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) serve_client(*board, client);
        }
    }
}
}  // namespace

void control_server_start(SimBoard& board) {
    std::string path = board_control_socket();
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_board) return;
    // The loop drains the pipe until a short read; with a blocking pipe, exactly 64 waiting bytes
    // would hang it.
    if (pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) return;
    *g_want = path;
    g_board = &board;
    std::thread(server_loop).detach();
}

void control_server_rebind() {
    std::string path = board_control_socket();
    std::lock_guard<std::mutex> lock(g_mutex);
    *g_want = path;
    if (g_wake[1] >= 0) {
        char c = 1;
        ssize_t ignored = write(g_wake[1], &c, 1);
        (void)ignored;
    }
}

}  // namespace plat::sim
