// Requests per second and latency of the web server against civetweb, both
// doing the same work for the same bytes on this machine, keep-alive off on
// both: the 7-byte "httptst" reply through our real request layer against
// civetweb serving a file of those 7 bytes, and a 16 KB file read from disk
// on both sides. wrk at 1, 8 and 64 connections, five alternating rounds of
// 5 s each side, medians. Also the controller's threads and address space
// at their highest during its 64-connection rounds. Runs in a network
// namespace of its own; prints each figure and our ratio to civetweb's.
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/own_network.h"
#include "web/http_server.h"
#include "web/request_layer.h"

namespace {
// The 16 KB file from disk, read whole for each request as the request layer
// reads a page's file.
void serveFile(REQ_INPUTS* in, REQ_OUTPUTS* out, bool) {
    const char* name = in->path ? strrchr(in->path, '/') : nullptr;
    if (!name || strstr(name, "..")) return;
    FILE* f = fopen(name + 1, "rb");
    if (!f) return;
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    out->body = new (std::nothrow) char[size > 0 ? size : 1];
    if (out->body && fread(out->body, 1, static_cast<size_t>(size), f) == static_cast<size_t>(size)) {
        out->length = static_cast<int>(size);
        strcpy(out->contentType, "application/octet-stream");
    }
    fclose(f);
}

// The highest thread count and address space of this process while on.
struct Sampler {
    std::atomic<bool> on{false}, stop{false};
    std::atomic<long> threads{0}, vmKb{0};
    std::thread t;
    void start() {
        t = std::thread([this] {
            while (!stop.load()) {
                if (on.load()) {
                    std::ifstream st("/proc/self/status");
                    std::string line;
                    while (std::getline(st, line)) {
                        long v = 0;
                        if (sscanf(line.c_str(), "Threads: %ld", &v) == 1 && v > threads.load()) threads = v;
                        if (sscanf(line.c_str(), "VmSize: %ld", &v) == 1 && v > vmKb.load()) vmKb = v;
                    }
                }
                usleep(100000);
            }
        });
    }
    void end() {
        stop = true;
        t.join();
    }
};

std::string loadAverage() {
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

struct Figures {
    double rps = 0, avgMs = 0, p99Ms = 0;
    long errors = 0;
    double cpuUs = 0;  // the server's CPU time per request
};

// User and system CPU time of a process so far, in microseconds.
double cpuTimeUs(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i == 14 || i == 15) ticks += atof(field.c_str());
    return ticks * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A wrk round with the CPU time the serving process spent on it.
template <class Run>
Figures timed(pid_t server, Run run) {
    double before = cpuTimeUs(server);
    Figures f = run();
    double spent = cpuTimeUs(server) - before;
    if (f.rps > 0) f.cpuUs = spent / (f.rps * 5);
    return f;
}

double toMs(const char* text) {
    double v = atof(text);
    if (strstr(text, "us")) return v / 1000;
    if (strstr(text, "ms")) return v;
    if (strstr(text, "s")) return v * 1000;
    return v;
}

Figures wrk(const std::string& url, int connections) {
    Figures f;
    int threads = connections < 4 ? connections : 4;
    std::string cmd = "wrk -t" + std::to_string(threads) + " -c" + std::to_string(connections) +
                      " -d5s --timeout 10s --latency -H 'Connection: close' " + url + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return f;
    char line[512];
    while (fgets(line, sizeof line, p)) {
        char a[64], b[64];
        long n1 = 0, n2 = 0, n3 = 0, n4 = 0;
        if (sscanf(line, " Requests/sec: %lf", &f.rps) == 1) continue;
        if (sscanf(line, " Latency %63s %63s", a, b) == 2) f.avgMs = toMs(a);
        if (sscanf(line, " 99%% %63s", a) == 1) f.p99Ms = toMs(a);
        if (sscanf(line, " Socket errors: connect %ld, read %ld, write %ld, timeout %ld", &n1, &n2, &n3, &n4) == 4)
            f.errors += n1 + n2 + n3 + n4;
        if (sscanf(line, " Non-2xx or 3xx responses: %ld", &n1) == 1) f.errors += n1;
    }
    pclose(p);
    return f;
}

// Runs a and b in turns, kRounds each; returns a's median round by rate and
// puts b's into bMedian.
constexpr int kRounds = 5;
template <class A, class B>
Figures median(A a, B b, Figures& bMedian) {
    Figures ra[kRounds], rb[kRounds];
    for (int i = 0; i < kRounds; ++i) {
        ra[i] = a();
        rb[i] = b();
    }
    auto mid = [](Figures* r) {
        std::sort(r, r + kRounds, [](const Figures& x, const Figures& y) { return x.rps < y.rps; });
        return r[kRounds / 2];
    };
    bMedian = mid(rb);
    return mid(ra);
}

bool have(const char* program) {
    std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
    return system(cmd.c_str()) == 0;
}
}  // namespace

int main(int argc, char** argv) {
    // Optional: one reply and one connection count, e.g. "httptst 8".
    const char* onlyFile = argc > 1 ? argv[1] : nullptr;
    int onlyConns = argc > 2 ? atoi(argv[2]) : 0;
    if (!have("wrk") || !have("civetweb")) {
        printf("web_bench: needs wrk and civetweb (bash tools/deps.sh bench)\n");
        return 1;
    }
    if (!testsupport::enter_own_network()) {
        printf("web_bench: cannot make a network namespace of its own\n");
        return 1;
    }
    char tmpl[] = "/tmp/web_bench.XXXXXX";
    std::string dir = mkdtemp(tmpl) ? tmpl : "";
    if (dir.empty() || chdir(dir.c_str()) != 0) return 1;
    // Civetweb's copy of our fixed test reply.
    std::ofstream("httptst", std::ios::binary) << "httptst";
    std::string big;
    for (int i = 0; i < 16384; ++i) big += static_cast<char>('a' + i % 26);
    std::ofstream("file16k.bin", std::ios::binary) << big;

    pid_t peer = fork();
    if (peer == 0) {
        if (!freopen("/dev/null", "w", stdout)) _exit(1);
        execlp("civetweb", "civetweb", "-document_root", dir.c_str(), "-listening_ports", "127.0.0.1:8081",
               "-num_threads", "64", "-enable_keep_alive", "no", "-access_log_file", "", nullptr);
        _exit(127);
    }
    setenv("CTRL_PORTS_AS_IS", "1", 1);
    if (!freopen("/dev/null", "w", stdout)) return 1;
    StartWebServer(80);
    sleep(1);
    FILE* out = fdopen(dup(2), "w");
    fprintf(out, "load average before: %s; %d rounds of 5 s each side, alternating, medians; keep-alive off\n",
            loadAverage().c_str(), kRounds);
    // cpu us: the serving process's CPU time per request in that round, which
    // the machine's other load moves far less than the rates.
    fprintf(out, "%-12s %5s %12s %10s %10s %7s %7s | %12s %10s %10s %7s %7s | %6s\n", "reply", "conns", "ours req/s",
            "avg ms", "p99 ms", "errors", "cpu us", "civet req/s", "avg ms", "p99 ms", "errors", "cpu us", "ratio");
    Sampler sampler;
    sampler.start();
    for (const char* file : {"httptst", "file16k.bin"}) {
        if (onlyFile && strcmp(onlyFile, file) != 0) continue;
        // The test reply goes through the whole request layer; the file is
        // read from disk for each request on both sides.
        SetPageMaker(strcmp(file, "httptst") == 0 ? nullptr : serveFile);
        for (int conns : {1, 8, 64}) {
            if (onlyConns && conns != onlyConns) continue;
            Figures civet;
            Figures ours = median(
                [&] {
                    sampler.on = conns == 64;
                    Figures f = timed(getpid(), [&] { return wrk(std::string("http://127.0.0.1:80/") + file, conns); });
                    sampler.on = false;
                    return f;
                },
                [&] { return timed(peer, [&] { return wrk(std::string("http://127.0.0.1:8081/") + file, conns); }); },
                civet);
            fprintf(out, "%-12s %5d %12.0f %10.3f %10.3f %7ld %7.1f | %12.0f %10.3f %10.3f %7ld %7.1f | %6.2f\n", file,
                    conns, ours.rps, ours.avgMs, ours.p99Ms, ours.errors, ours.cpuUs, civet.rps, civet.avgMs,
                    civet.p99Ms, civet.errors, civet.cpuUs, civet.rps > 0 ? ours.rps / civet.rps : 0.0);
            fflush(out);
        }
    }
    sampler.end();
    fprintf(out, "controller under 64 connections: at most %ld threads, %ld KiB address space (%d refused)\n",
            sampler.threads.load(), sampler.vmKb.load(), WebServerRefusedConnections());
    fprintf(out, "load average after: %s\n", loadAverage().c_str());
    kill(peer, SIGTERM);
    waitpid(peer, nullptr, 0);
    // The simulated clock keeps its file here too.
    if (chdir("/") == 0) std::filesystem::remove_all(dir);
    return 0;
}
