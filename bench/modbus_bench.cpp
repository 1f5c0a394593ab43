// Requests per second for reading 16 holding registers of the live-value
// block, with 1 and 8 clients, from the controller's Modbus server and from a
// libmodbus server with as many registers, side by side on loopback; prints
// the median of five alternating rounds and the ratio. Every run is bounded in requests and in time.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "net/modbus.h"

#ifndef MODBUS_PEER
#define MODBUS_PEER "libmodbus_peer"  // built only where libmodbus is installed
#endif

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kRequestsPerClient = 10000;
constexpr int kRounds = 5;
constexpr int kMaxSeconds = 10;
constexpr int kRegisters = 16;

int Connect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// One client: request, whole reply, again; the count of good replies.
long Client(int port, Clock::time_point end) {
    int fd = Connect(port);
    if (fd < 0) return 0;
    long good = 0;
    uint8_t req[12] = {0, 0, 0, 0, 0, 6, 1, 3, 3000 >> 8, 3000 & 0xFF, 0, kRegisters};
    const size_t want = 9 + 2 * kRegisters;
    for (int i = 0; i < kRequestsPerClient && Clock::now() < end; ++i) {
        req[0] = static_cast<uint8_t>(i >> 8);
        req[1] = static_cast<uint8_t>(i);
        if (send(fd, req, sizeof req, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof req)) break;
        uint8_t reply[300];
        size_t got = 0;
        while (got < want) {
            ssize_t n = recv(fd, reply + got, want - got, 0);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        if (got != want || reply[0] != req[0] || reply[1] != req[1] || reply[7] != 3) break;
        ++good;
    }
    close(fd);
    return good;
}

double RequestsPerSecond(int port, int clients) {
    std::vector<std::thread> threads;
    std::atomic<long> total{0};
    auto start = Clock::now();
    auto end = start + std::chrono::seconds(kMaxSeconds);
    for (int c = 0; c < clients; ++c) threads.emplace_back([&] { total += Client(port, end); });
    for (auto& t : threads) t.join();
    double secs = std::chrono::duration<double>(Clock::now() - start).count();
    return secs > 0 ? total.load() / secs : 0.0;
}

// Starts the peer on a free port; its pid, or -1.
pid_t StartPeer(int& port) {
    for (port = 15020; port < 15100; ++port) {
        int probe = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool free = bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(probe);
        if (free) break;
    }
    int out[2];
    if (pipe(out) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        char text[16];
        snprintf(text, sizeof text, "%d", port);
        execl(MODBUS_PEER, MODBUS_PEER, text, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    char line[16] = "";
    ssize_t n = read(out[0], line, sizeof line - 1);  // "ready" once it listens
    close(out[0]);
    if (n <= 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}
}  // namespace

int main() {
    Modbus server;
    server.listen_port = 0;
    server.debug = 0;
    server.ModbusStart();
    for (int i = 0; i < 5000 && server.bound_port == 0; ++i) usleep(1000);
    int peerPort = 0;
    pid_t peer = StartPeer(peerPort);
    if (server.bound_port == 0 || peer < 0) {
        fprintf(stderr, "modbus_bench: a server did not start\n");
        return 1;
    }
    printf("reading %d holding registers, requests per second\n", kRegisters);
    printf("%-8s %14s %14s %8s\n", "clients", "controller", "libmodbus", "ratio");
    // Rounds alternate between the servers, so a busy machine slows both
    // alike; the median round of each counts.
    for (int clients : {1, 8}) {
        std::vector<double> ours, theirs;
        for (int round = 0; round < kRounds; ++round) {
            ours.push_back(RequestsPerSecond(server.bound_port, clients));
            theirs.push_back(RequestsPerSecond(peerPort, clients));
        }
        std::sort(ours.begin(), ours.end());
        std::sort(theirs.begin(), theirs.end());
        double a = ours[kRounds / 2], b = theirs[kRounds / 2];
        printf("%-8d %14.0f %14.0f %8.2f\n", clients, a, b, b > 0 ? a / b : 0.0);
    }
    kill(peer, SIGTERM);
    waitpid(peer, nullptr, 0);
    server.ModbusStop();
    return 0;
}
