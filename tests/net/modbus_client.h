// A plain Modbus TCP client for the tests: frames built by hand, replies read
// whole, and the server's end of a connection seen as end of file.
#pragma once
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tests/net/loopback.h"

namespace mbtest {

using Bytes = std::vector<uint8_t>;

// A request: MBAP header (length counted from the unit) and PDU bytes.
inline Bytes Frame(uint16_t tid, uint8_t unit, std::initializer_list<int> pdu, int protocol = 0, int length = -1) {
    int len = length >= 0 ? length : static_cast<int>(pdu.size()) + 1;
    Bytes f = {static_cast<uint8_t>(tid >> 8), static_cast<uint8_t>(tid), static_cast<uint8_t>(protocol >> 8),
               static_cast<uint8_t>(protocol), static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len), unit};
    for (int b : pdu) f.push_back(static_cast<uint8_t>(b));
    return f;
}

// Function 3 or 6 with its two words.
inline Bytes Request(uint16_t tid, uint8_t unit, int function, int first, int second) {
    return Frame(tid, unit, {function, first >> 8, first & 0xFF, second >> 8, second & 0xFF});
}

inline bool Send(int fd, const Bytes& b) {
    return send(fd, b.data(), b.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(b.size());
}

// Up to n bytes within wait_ms; fewer on end of file or time-out.
inline Bytes Receive(int fd, size_t n, int wait_ms = 20000) {
    Bytes out;
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, wait_ms) <= 0) break;
        uint8_t buf[512];
        ssize_t got = recv(fd, buf, n - out.size() < sizeof buf ? n - out.size() : sizeof buf, 0);
        if (got <= 0) break;
        out.insert(out.end(), buf, buf + got);
    }
    return out;
}

// One whole reply; empty when the server sent none within the wait.
inline Bytes Reply(int fd, int wait_ms = 20000) {
    Bytes head = Receive(fd, 7, wait_ms);
    if (head.size() < 7) return {};
    Bytes rest = Receive(fd, static_cast<size_t>((head[4] << 8 | head[5]) - 1), wait_ms);
    head.insert(head.end(), rest.begin(), rest.end());
    return head;
}

// True when the server closed the connection (end of file within the wait).
inline bool Closed(int fd, int wait_ms = 20000) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return false;
    uint8_t b;
    return recv(fd, &b, 1, 0) <= 0;
}

inline uint16_t Word(const Bytes& reply, int reg) {
    return static_cast<uint16_t>(reply[9 + 2 * reg] << 8 | reply[10 + 2 * reg]);
}

}  // namespace mbtest
