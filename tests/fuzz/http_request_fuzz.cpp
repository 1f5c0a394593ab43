// Fuzz target: one connection's bytes through the request reader, the URI
// split, the form parsers and the reply, on a socket pair.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "web/http_connection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        // The server reports every bad request on the console.
        if (!freopen("/dev/null", "w", stdout)) return false;
        return true;
    }();
    (void)quiet;
    if (size > 60000) return 0;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
    int big = 1 << 20;
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    size_t sent = 0;
    while (sent < size) {
        ssize_t n = write(fds[1], data + sent, size - sent);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    // The client has said all: every read past it ends the request.
    shutdown(fds[1], SHUT_WR);
    sockaddr_in client{};
    client.sin_family = AF_INET;
    fcntl(fds[0], F_SETFL, O_NONBLOCK);  // as the listener accepts it
    HttpConnection* c = NewHttpConnection(fds[0], client, 80);
    if (c) ServeConnection(c);
    else close(fds[0]);
    close(fds[1]);
    return 0;
}
