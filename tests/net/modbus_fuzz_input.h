// One fuzz input: the bytes a client sends on one connection, through the
// connection thread (framing, decoder, replies) on a socket pair. The reply
// stream must stay well framed; anything else aborts.
#pragma once
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <thread>

#include "net/modbus.h"

namespace mbfuzz {

constexpr size_t kMaxInput = 2048;

inline void OneConnection(Modbus& server, const uint8_t* data, size_t size) {
    if (size > kMaxInput) return;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
    int big = 1 << 20;
    setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    size_t sent = 0;
    while (sent < size) {
        ssize_t n = write(fds[1], data + sent, size - sent);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    shutdown(fds[1], SHUT_WR);  // the client has said all it will
    // An odd-sized input comes from the network, an even one over loopback.
    auto* c = new Modbus::ModbusConnect{fds[0], {}, &server, size % 2 == 0, {}};
    ++server.connections;
    ++server.threads;
    // The client reads while the server answers: the server keeps a small
    // send buffer and gives up on a client whose replies back up.
    static uint8_t replies[1 << 18];
    size_t got = 0;
    std::thread reader([&] {
        for (ssize_t n; got < sizeof replies && (n = recv(fds[1], replies + got, sizeof replies - got, 0)) > 0;)
            got += static_cast<size_t>(n);
    });
    ModbusServer(c);  // returns at the end of the input; closes fds[0]
    reader.join();
    close(fds[1]);
    for (size_t at = 0; at < got;) {
        if (got - at < 9) abort();
        unsigned protocol = replies[at + 2] << 8 | replies[at + 3];
        unsigned length = replies[at + 4] << 8 | replies[at + 5];
        if (protocol != 0 || length < 3 || at + 6 + length > got) abort();
        at += 6 + length;
    }
}

}  // namespace mbfuzz
