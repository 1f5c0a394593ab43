// The controller program's web server against civetweb serving the same
// bytes, keep-alive off on both: the whole controller (scan running, shipped
// configuration, the tower plant) in a folder of its own, answering the
// 7-byte "httptst" reply through its request layer and a 16 KB file from its
// file list, read from disk for each request; civetweb serves files of the
// same bytes. wrk at 1, 8 and 64 connections, alternating rounds, medians;
// next to each rate the server's CPU time per request (user and system, from
// /proc), which the board's single core turns into its rate and which the
// machine's other load moves far less. Twice: on all cores, and with each
// server pinned to one core (taskset) and wrk kept off it, as on the board.
// Also the controller's threads and address space at their highest during
// its 64-connection rounds. Runs in a network namespace of its own, where
// the 64 connections come from eight client addresses, as the controller
// takes 16 from any one.
//
// web_bench [rounds [seconds]]; WEB_BENCH_CONTROLLER names another
// controller program to measure (an earlier build, say); WEB_BENCH_PERF=out
// records each server with perf during its first pinned 8-connection
// round of each reply, into out.<server>.<reply>.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bench/temp_folder.h"
#include "bench/whole_program.h"
#include "tests/support/own_network.h"


namespace {
constexpr int kOursPort = 80;
constexpr int kCivetPort = 8081;
constexpr const char* kBigName = "bench16k.gif";

std::string loadAverage() {
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

struct Figures {
    double rps = 0, avgMs = 0, p99Ms = 0;
    long requests = 0, errors = 0;
    double cpuUs = 0;  // the server's CPU time per request
};

// User and system CPU time of a process and all its threads so far, in
// microseconds.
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

// The highest of a "Key: value" line of /proc/pid/status seen so far.
void sampleStatus(pid_t pid, long& threads, long& vmKb) {
    std::ifstream st("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(st, line)) {
        long v = 0;
        if (sscanf(line.c_str(), "Threads: %ld", &v) == 1 && v > threads) threads = v;
        if (sscanf(line.c_str(), "VmSize: %ld", &v) == 1 && v > vmKb) vmKb = v;
    }
}

double toMs(const char* text) {
    double v = atof(text);
    if (strstr(text, "us")) return v / 1000;
    if (strstr(text, "ms")) return v;
    if (strstr(text, "s")) return v * 1000;
    return v;
}

// The controller takes at most this many connections from one address, a
// browser's worth with room to spare: more connections come from more
// client addresses, this many each (127.0.0.11 and on, made local sources
// of their own in this namespace), for both servers alike. Half the share,
// so that a client reconnecting before the server has let go of the old
// connection is never over it.
constexpr int kPerClient = 8;

// One wrk round against a server, with the CPU time the server spent on it;
// wrk runs on the cores in `wrkCpus` when given.
Figures round(pid_t server, int port, const char* file, int connections, int seconds, const std::string& wrkCpus,
              long* threads = nullptr, long* vmKb = nullptr, const std::string& perfOut = "") {
    Figures f;
    pid_t perf = -1;
    if (!perfOut.empty()) {
        perf = fork();
        if (perf == 0) {
            std::string pid = std::to_string(server), secs = std::to_string(seconds);
            execlp("perf", "perf", "record", "-q", "-g", "-p", pid.c_str(), "-o", perfOut.c_str(), "--", "sleep",
                   secs.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    int clients = connections <= kPerClient ? 1 : (connections + kPerClient - 1) / kPerClient;
    std::vector<FILE*> pipes;
    double before = cpuTimeUs(server);
    for (int i = 0; i < clients; ++i) {
        int conns = clients == 1 ? connections : kPerClient;
        int wrkThreads = conns < 4 ? conns : 4;
        std::string host = clients == 1 ? "127.0.0.1" : "127.0.0." + std::to_string(11 + i);
        std::string cmd = (wrkCpus.empty() ? "" : "taskset -c " + wrkCpus + " ") + "wrk -t" +
                          std::to_string(wrkThreads) + " -c" + std::to_string(conns) + " -d" +
                          std::to_string(seconds) + "s --timeout 10s --latency -H 'Connection: close' http://" + host +
                          ":" + std::to_string(port) + "/" + file + " 2>&1";
        if (FILE* p = popen(cmd.c_str(), "r")) pipes.push_back(p);
    }
    if (threads) {
        // Sampled while wrk runs: the pipes stay silent until wrk ends.
        for (int i = 0; i < seconds * 10; ++i) {
            usleep(100000);
            sampleStatus(server, *threads, *vmKb);
        }
    }
    double weighted = 0;
    for (FILE* p : pipes) {
        char line[512];
        double rps = 0, avg = 0;
        long requests = 0;
        while (fgets(line, sizeof line, p)) {
            char a[64], b[64];
            long n1 = 0, n2 = 0, n3 = 0, n4 = 0;
            double v = 0;
            if (sscanf(line, " Requests/sec: %lf", &rps) == 1) continue;
            if (sscanf(line, " %ld requests in", &n1) == 1) requests = n1;
            if (sscanf(line, " Latency %63s %63s", a, b) == 2) avg = toMs(a);
            if (sscanf(line, " 99%% %63s", a) == 1 && (v = toMs(a)) > f.p99Ms) f.p99Ms = v;
            if (sscanf(line, " Socket errors: connect %ld, read %ld, write %ld, timeout %ld", &n1, &n2, &n3, &n4) ==
                4)
                f.errors += n1 + n2 + n3 + n4;
            if (sscanf(line, " Non-2xx or 3xx responses: %ld", &n1) == 1) f.errors += n1;
        }
        pclose(p);
        f.rps += rps;
        f.requests += requests;
        weighted += avg * static_cast<double>(requests);
    }
    double spent = cpuTimeUs(server) - before;
    if (perf > 0) waitpid(perf, nullptr, 0);
    if (f.requests > 0) {
        f.cpuUs = spent / static_cast<double>(f.requests);
        f.avgMs = weighted / static_cast<double>(f.requests);
    }
    return f;
}

// The client addresses past the first, each its own source towards itself.
bool clientAddresses(int count) {
    for (int i = 0; i < count; ++i) {
        std::string a = "127.0.0." + std::to_string(11 + i);
        std::string cmd = "ip route replace local " + a + "/32 dev lo src " + a + " table local";
        if (system(cmd.c_str()) != 0) return false;
    }
    return true;
}

Figures medianOf(std::vector<Figures> r) {
    std::sort(r.begin(), r.end(), [](const Figures& x, const Figures& y) { return x.rps < y.rps; });
    Figures m = r[r.size() / 2];
    // The CPU per request has its own median: it need not come from the
    // round of the median rate.
    std::vector<double> cpu;
    for (const Figures& x : r) cpu.push_back(x.cpuUs);
    std::sort(cpu.begin(), cpu.end());
    m.cpuUs = cpu[cpu.size() / 2];
    return m;
}

bool have(const char* program) {
    std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
    return system(cmd.c_str()) == 0;
}

bool listening(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

pid_t startController(const std::string& work, const char* program) {
    if (!bench::CopyShippedConfig(work)) return -1;
    // The 16 KB file is one the file list serves, as a page's picture is.
    std::ofstream(work + "/filelist.txt", std::ios::app) << kBigName << "=" << kBigName << ";\n";
    pid_t pid = bench::StartController(work, program, {"CTRL_PORTS_AS_IS=1"});
    for (int i = 0; pid > 0 && i < 1200 && !listening(kOursPort); ++i) usleep(100000);
    return pid;
}

pid_t startCivetweb(const std::string& dir) {
    pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stdout)) _exit(1);
        std::string ports = std::to_string(kCivetPort);
        execlp("civetweb", "civetweb", "-document_root", dir.c_str(), "-listening_ports", ports.c_str(),
               "-num_threads", "64", "-enable_keep_alive", "no", "-access_log_file", "", nullptr);
        _exit(127);
    }
    for (int i = 0; pid > 0 && i < 200 && !listening(kCivetPort); ++i) usleep(50000);
    return pid;
}


// Every thread of the process, and those it starts later, on one core.
bool pin(pid_t pid, int cpu) {
    std::string cmd = "taskset -a -c -p " + std::to_string(cpu) + " " + std::to_string(pid) + " >/dev/null";
    return system(cmd.c_str()) == 0;
}
bool unpin(pid_t pid, int cpus) {
    std::string cmd = "taskset -a -c -p 0-" + std::to_string(cpus - 1) + " " + std::to_string(pid) + " >/dev/null";
    return system(cmd.c_str()) == 0;
}
}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? atoi(argv[1]) : 5;
    int seconds = argc > 2 ? atoi(argv[2]) : 3;
    if (rounds < 1) rounds = 1;
    if (seconds < 1) seconds = 1;
    const char* program = getenv("WEB_BENCH_CONTROLLER") ? getenv("WEB_BENCH_CONTROLLER") : CTRL_CONTROLLER_BIN;
    const char* perfBase = getenv("WEB_BENCH_PERF");
    if (!have("wrk") || !have("civetweb") || !have("taskset")) {
        printf("web_bench: needs wrk, civetweb and taskset (bash tools/deps.sh bench)\n");
        return 1;
    }
    if (!testsupport::enter_own_network()) {
        printf("web_bench: cannot make a network namespace of its own\n");
        return 1;
    }
    char tmpl[] = "/tmp/web_bench.XXXXXX";
    std::string dir = mkdtemp(tmpl) ? tmpl : "";
    if (dir.empty()) return 1;
    std::string work = dir + "/controller", docs = dir + "/civetweb";
    if (system(("mkdir -p '" + work + "' '" + docs + "'").c_str()) != 0) return 1;
    std::string big;
    for (int i = 0; i < 16384; ++i) big += static_cast<char>('a' + i % 26);
    std::ofstream(work + "/" + kBigName, std::ios::binary) << big;
    std::ofstream(docs + "/" + kBigName, std::ios::binary) << big;
    // Civetweb's copy of the controller's fixed test reply.
    std::ofstream(docs + "/httptst", std::ios::binary) << "httptst";

    if (!clientAddresses(64 / kPerClient)) {
        printf("web_bench: cannot give the clients addresses of their own\n");
        return 1;
    }
    pid_t ours = startController(work, program);
    pid_t civet = startCivetweb(docs);
    int status = 0;
    if (ours <= 0 || civet <= 0 || !listening(kOursPort) || !listening(kCivetPort)) {
        fprintf(stderr, "web_bench: a server did not start\n");
        status = 1;
    } else {
        int cpus = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
        int serverCpu = cpus - 1;
        std::string others = cpus > 1 ? "0-" + std::to_string(cpus - 2) : "";
        printf("controller %s; load average before: %s; %d cores shared with other work\n", program,
               loadAverage().c_str(), cpus);
        printf("%d alternating rounds of %d s each side, medians; keep-alive off; cpu us: the server's CPU time per "
               "request\n", rounds, seconds);
        long threads = 0, vmKb = 0;
        for (bool pinned : {false, true}) {
            if (pinned && (!pin(ours, serverCpu) || !pin(civet, serverCpu))) {
                printf("web_bench: cannot pin the servers\n");
                status = 1;
                break;
            }
            printf("\n%s\n", pinned ? ("each server pinned to core " + std::to_string(serverCpu) +
                                       ", wrk on cores " + others).c_str()
                                    : "all cores");
            printf("%-12s %5s %10s %8s %8s %6s %7s | %10s %8s %8s %6s %7s | %6s %6s\n", "reply", "conns",
                   "ours req/s", "avg ms", "p99 ms", "errors", "cpu us", "civ req/s", "avg ms", "p99 ms", "errors",
                   "cpu us", "rate x", "cpu x");
            for (const char* file : {"httptst", kBigName}) {
                for (int conns : {1, 8, 64}) {
                    std::vector<Figures> a, b;
                    std::string wrkCpus = pinned ? others : "";
                    for (int r = 0; r < rounds; ++r) {
                        bool sample = conns == 64;
                        std::string perfOut;
                        if (perfBase && pinned && conns == 8 && r == 0) perfOut = std::string(perfBase) + ".";
                        a.push_back(round(ours, kOursPort, file, conns, seconds, wrkCpus, sample ? &threads : nullptr,
                                          &vmKb, perfOut.empty() ? "" : perfOut + "ours." + file));
                        b.push_back(round(civet, kCivetPort, file, conns, seconds, wrkCpus, nullptr, nullptr,
                                          perfOut.empty() ? "" : perfOut + "civetweb." + file));
                    }
                    Figures o = medianOf(a), c = medianOf(b);
                    printf("%-12s %5d %10.0f %8.3f %8.3f %6ld %7.1f | %10.0f %8.3f %8.3f %6ld %7.1f | %6.2f %6.2f\n",
                           file, conns, o.rps, o.avgMs, o.p99Ms, o.errors, o.cpuUs, c.rps, c.avgMs, c.p99Ms, c.errors,
                           c.cpuUs, c.rps > 0 ? o.rps / c.rps : 0.0, c.cpuUs > 0 ? o.cpuUs / c.cpuUs : 0.0);
                    fflush(stdout);
                }
            }
            if (pinned) {
                unpin(ours, cpus);
                unpin(civet, cpus);
            }
        }
        printf("\ncontroller under 64 connections: at most %ld threads, %ld KiB address space\n", threads, vmKb);
        printf("load average after: %s\n", loadAverage().c_str());
    }
    bench::Stop(civet);
    bench::Stop(ours);
    if (!bench::RemoveTempFolder(dir)) status = 1;
    return status;
}
