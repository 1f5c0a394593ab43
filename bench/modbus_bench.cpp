// Requests per second for reading 16 holding registers of the live-value
// block from the whole controller program (simulated board and plant, its
// control scan running) and from a libmodbus server with as many registers in
// two shapes: one select loop for all clients, and a thread per client as the
// controller has. 1, 8 and 10 clients; rounds alternate between the three
// servers, and the median of five rounds of each counts. Everything runs in a
// network namespace of its own, so the controller's fixed port meets no other
// program's; every round is bounded in requests and in time.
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
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifndef MODBUS_PEER
#define MODBUS_PEER "libmodbus_peer"  // built only where libmodbus is installed
#endif
#include "bench/temp_folder.h"
#include "bench/whole_program.h"
#include "tests/support/own_network.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr long kRequestsPerClient = 2000000;
constexpr int kRounds = 5;
constexpr int kRoundSeconds = 3;
constexpr int kRegisters = 16;
constexpr int kControllerPort = 5020;  // the board's 502 on a development host

// Each client from a loopback address of its own (127.0.0.<host>), as
// pollers on a plant network come: the controller serves an address only its
// share of the connections.
int Connect(int port, int host = 1) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK - 1 + static_cast<uint32_t>(host));
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        close(fd);
        return -1;
    }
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
    timeval wait{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return fd;
}

// One client: request, whole reply, again; the count of good replies.
long Client(int port, int host, Clock::time_point end) {
    int fd = Connect(port, host);
    if (fd < 0) return 0;
    long good = 0;
    uint8_t req[12] = {0, 0, 0, 0, 0, 6, 1, 3, 3000 >> 8, 3000 & 0xFF, 0, kRegisters};
    const size_t want = 9 + 2 * kRegisters;
    for (long i = 0; i < kRequestsPerClient && Clock::now() < end; ++i) {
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
    auto end = start + std::chrono::seconds(kRoundSeconds);
    for (int c = 0; c < clients; ++c) threads.emplace_back([&, c] { total += Client(port, c + 1, end); });
    for (auto& t : threads) t.join();
    double secs = std::chrono::duration<double>(Clock::now() - start).count();
    return secs > 0 ? total.load() / secs : 0.0;
}

bool Listening(int port) {
    int fd = Connect(port);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// Starts the peer in a shape on the next port; its pid, or -1.
pid_t StartPeer(const char* shape, int port) {
    int out[2];
    if (pipe(out) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        std::string text = std::to_string(port);
        execl(MODBUS_PEER, MODBUS_PEER, text.c_str(), shape, static_cast<char*>(nullptr));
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

// The controller in a folder of its own, once it serves Modbus.
pid_t StartController(const std::string& work) {
    pid_t pid = bench::CopyShippedConfig(work) ? bench::StartController(work) : -1;
    for (int i = 0; pid > 0 && i < 1200 && !Listening(kControllerPort); ++i) usleep(100000);
    return pid;
}


double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    if (!testsupport::enter_own_network()) {
        fprintf(stderr, "modbus_bench: no network namespace of its own\n");
        return 1;
    }
    char folder[] = "/tmp/modbus-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    std::string work = folder;
    pid_t controller = StartController(work);
    pid_t select_peer = StartPeer("select", 15020);
    pid_t thread_peer = StartPeer("threads", 15021);
    int status = 0;
    if (controller <= 0 || !Listening(kControllerPort) || select_peer < 0 || thread_peer < 0) {
        fprintf(stderr, "modbus_bench: a server did not start\n");
        status = 1;
    } else {
        printf("reading %d holding registers, requests per second, median of %d rounds of %d s\n", kRegisters,
               kRounds, kRoundSeconds);
        printf("%-8s %12s %12s %12s %10s %10s\n", "clients", "controller", "lm-threads", "lm-select", "vs threads",
               "vs select");
        const int ports[] = {kControllerPort, 15021, 15020};
        for (int clients : {1, 8, 10}) {
            std::vector<double> rate[3];
            for (int round = 0; round < kRounds; ++round)
                for (int s = 0; s < 3; ++s) rate[s].push_back(RequestsPerSecond(ports[s], clients));
            double ours = Median(rate[0]), threads = Median(rate[1]), select = Median(rate[2]);
            printf("%-8d %12.0f %12.0f %12.0f %10.2f %10.2f\n", clients, ours, threads, select,
                   threads > 0 ? ours / threads : 0.0, select > 0 ? ours / select : 0.0);
            fflush(stdout);
        }
    }
    bench::Stop(select_peer, SIGTERM, 200);
    bench::Stop(thread_peer, SIGTERM, 200);
    bench::Stop(controller, SIGTERM, 200);
    if (!bench::RemoveTempFolder(work)) status = 1;
    return status;
}
