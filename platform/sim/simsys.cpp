// Stand-in for the system programs the controller runs (date, hwclock,
// ifconfig, route, rmmod, mount, umount, pppd, the co-processor flasher ...).
// It is exec'd with the program's own argument vector, records the call in
// <dir>/sim/commands.log and answers without touching the host.
//
// mount and umount act on /mnt/usb only: the stick is the folder
// <dir>/sim/usb, and while it is mounted <dir>/root/mnt/usb is a link to it.
//
// <dir>/sim/script may script answers, one line per program name:
//   <name> exit <code>     answer with that exit status
//   <name> hang            sleep far past any time-out
//   <name> report          write what the program was started with (its open
//                          descriptors above 2, the signals it ignores or
//                          blocks, those its starter ignores) to
//                          <dir>/sim/<name>.started
//
// pppd brings a link "up": it writes /var/run/ppp0.pid for a process named
// pppd that stays until SIGHUP or SIGTERM, posts the link's local address on
// the queue named in msg.qid and exits 0. When the link ends it sends the
// link-down signal to the process in ulox.pid. Script lines:
//   pppd exit <code> [words]   fail with the code, the words in ppp.rpt
//   pppd address <text>        post this text instead of 10.64.0.2
//   pppd noaddress             post nothing
//   pppd hang                  never answer
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/secret_names.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_env.h"

using namespace plat::sim;

namespace {

std::string json_escape(const char* s) {
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
        switch (*p) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (*p < 0x20) {
                    char buf[8];
                    snprintf(buf, sizeof buf, "\\u%04x", *p);
                    out += buf;
                } else {
                    out += static_cast<char>(*p);
                }
        }
    }
    return out;
}

void record(int argc, char** argv) {
    time_t now = static_cast<time_t>(clock_calendar_ns() / 1000000000LL);
    struct tm tm {};
    localtime_r(&now, &tm);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    std::string line = std::string("{\"time\":\"") + stamp + "\",\"argv\":[";
    bool secretNext = false;
    for (int i = 0; i < argc; ++i) {
        // A secret is masked as the console masks it: "password x" and
        // "password=x" alike.
        std::string arg = argv[i];
        size_t eq = arg.find('=');
        if (secretNext) arg = kSecretMask;
        else if (eq != std::string::npos && IsSecretName(arg.substr(0, eq).c_str())) arg = arg.substr(0, eq + 1) + kSecretMask;
        secretNext = i > 0 && eq == std::string::npos && IsSecretName(argv[i]);
        if (i) line += ",";
        line += "\"" + json_escape(arg.c_str()) + "\"";
    }
    line += "]}\n";
    int fd = open(sim_path("commands.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            fprintf(stderr, "simsys: commands.log not written\n");
        close(fd);
    }
}

// Scripted answer for the program, if any: returns true and sets code.
// What this process was started with, taken before it opens anything.
std::string g_started;

void take_start_state() {
    DIR* d = opendir("/proc/self/fd");
    if (!d) return;
    while (dirent* e = readdir(d)) {
        int fd = atoi(e->d_name);
        if (fd <= 2 || fd == dirfd(d)) continue;
        char target[256] = {};
        std::string link = std::string("/proc/self/fd/") + e->d_name;
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        g_started += "fd " + std::to_string(fd) + " " + (n > 0 ? target : "?") + "\n";
    }
    closedir(d);
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigIgn:", 0) == 0 || line.rfind("SigBlk:", 0) == 0) g_started += line + "\n";
    // And what the program that started it ignores.
    std::ifstream parent("/proc/" + std::to_string(getppid()) + "/status");
    while (std::getline(parent, line))
        if (line.rfind("SigIgn:", 0) == 0) g_started += "Starter" + line + "\n";
}

bool scripted(const std::string& name, int& code) {
    std::ifstream in(sim_path("script"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string prog, what;
        words >> prog >> what;
        if (prog != name) continue;
        if (what == "report") {
            std::ofstream out(sim_path((name + ".started").c_str()));
            out << g_started;
        }
        if (what == "hang") {
            for (;;) sleep(3600);
        }
        if (what == "exit" && (words >> code)) return true;
    }
    return false;
}

// MMDDhhmmYYYY.ss, a trailing line end allowed.
int run_date(int argc, char** argv) {
    if (argc < 2) {
        time_t now = static_cast<time_t>(clock_calendar_ns() / 1000000000LL);
        printf("%s", ctime(&now));
        return 0;
    }
    std::string a = argv[1];
    while (!a.empty() && (a.back() == '\n' || a.back() == '\r')) a.pop_back();
    if (a.size() != 15 || a[12] != '.') return 1;
    for (size_t i = 0; i < a.size(); ++i)
        if (i != 12 && (a[i] < '0' || a[i] > '9')) return 1;
    auto num = [&](size_t pos, size_t len) { return atoi(a.substr(pos, len).c_str()); };
    struct tm tm {};
    tm.tm_mon = num(0, 2) - 1;
    tm.tm_mday = num(2, 2);
    tm.tm_hour = num(4, 2);
    tm.tm_min = num(6, 2);
    tm.tm_year = num(8, 4) - 1900;
    tm.tm_sec = num(13, 2);
    tm.tm_isdst = -1;
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
        tm.tm_sec > 60)
        return 1;
    time_t t = mktime(&tm);
    if (t == static_cast<time_t>(-1)) return 1;
    clock_set_calendar(t);
    return 0;
}

const char kStickDevice[] = "/dev/sda1";
const char kStickMountPoint[] = "/mnt/usb";

bool is_link(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// mount [-t type] [-o options] DEVICE DIR
int run_mount(int argc, char** argv) {
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-t" || a == "-o") {
            ++i;
        } else if (!a.empty() && a[0] != '-') {
            words.push_back(a);
        }
    }
    if (words.size() != 2 || words[0] != kStickDevice || words[1] != kStickMountPoint) {
        fprintf(stderr, "mount: only %s on %s is simulated\n", kStickDevice, kStickMountPoint);
        return 1;
    }
    std::string stick = dir() + "/sim/usb";
    struct stat st;
    if (stat(stick.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        fprintf(stderr, "mount: %s: no medium found\n", kStickDevice);
        return 1;
    }
    std::string point = root_path(kStickMountPoint);
    if (is_link(point)) {
        fprintf(stderr, "mount: %s: already mounted\n", kStickMountPoint);
        return 1;
    }
    rmdir(point.c_str());  // the empty mount point
    make_dirs(point.substr(0, point.rfind('/')));
    if (symlink(stick.c_str(), point.c_str()) != 0) {
        fprintf(stderr, "mount: %s: mount point busy\n", kStickMountPoint);
        return 1;
    }
    return 0;
}

int run_umount(int argc, char** argv) {
    std::string point = root_path(kStickMountPoint);
    if (argc < 2 || std::string(argv[argc - 1]) != kStickMountPoint || !is_link(point)) {
        fprintf(stderr, "umount: %s: not mounted\n", argc > 1 ? argv[argc - 1] : "");
        return 1;
    }
    unlink(point.c_str());
    make_dirs(point);
    return 0;
}

std::vector<std::string> pppd_script() {
    std::vector<std::string> lines;
    std::ifstream in(sim_path("script"));
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 5, "pppd ") == 0) lines.push_back(line.substr(5));
    return lines;
}

volatile sig_atomic_t g_link_end = 0;
void end_link(int) { g_link_end = 1; }

int read_pid_file(const char* path) {
    int pid = 0;
    if (FILE* f = fopen(path, "r")) {
        if (fscanf(f, "%d", &pid) != 1) pid = 0;
        fclose(f);
    }
    return pid;
}

int run_pppd() {
    std::string address = "10.64.0.2";
    bool post = true;
    for (const std::string& l : pppd_script()) {
        std::istringstream words(l);
        std::string what;
        words >> what;
        if (what == "exit") {
            int code = 1;
            words >> code;
            std::string rest;
            std::getline(words, rest);
            if (FILE* f = fopen("ppp.rpt", "w")) {
                fputs(rest.c_str(), f);
                fclose(f);
            }
            return code;
        }
        if (what == "address") {
            std::getline(words, address);
            if (!address.empty() && address[0] == ' ') address.erase(0, 1);
        }
        if (what == "noaddress") post = false;
        if (what == "hang")
            for (;;) sleep(3600);
    }
    int ready[2];
    if (pipe(ready) != 0) return 1;
    pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid > 0) {
        close(ready[1]);
        char c;
        ssize_t n = read(ready[0], &c, 1);
        return n == 1 ? 0 : 1;
    }
    // The link's daemon.
    setsid();
    prctl(PR_SET_NAME, "pppd", 0, 0, 0);
    // Nothing of the caller's stays open: its pipes would never see an end.
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3 && null >= 0; ++fd) dup2(null, fd);
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != ready[1]) close(fd);
    signal(SIGHUP, end_link);
    signal(SIGTERM, end_link);
    std::string pidFile = root_path("/var/run/ppp0.pid");
    make_dirs(pidFile.substr(0, pidFile.rfind('/')));
    if (FILE* f = fopen(pidFile.c_str(), "w")) {
        fprintf(f, "%d\n", static_cast<int>(getpid()));
        fclose(f);
    }
    int queue = read_pid_file("msg.qid");
    if (post && queue >= 0 && access("msg.qid", R_OK) == 0) {
        struct {
            long type;
            char text[512];
        } m {};
        m.type = 1;
        snprintf(m.text, sizeof m.text, "%s", address.c_str());
        msgsnd(queue, &m, strlen(m.text) + 1, IPC_NOWAIT);
    }
    if (write(ready[1], "u", 1) != 1) _exit(1);
    close(ready[1]);
    // At most ten minutes, and never past the folder it belongs to.
    std::string folder = dir() + "/sim";
    for (int i = 0; i < 6000 && !g_link_end && access(folder.c_str(), F_OK) == 0; ++i) usleep(100000);
    unlink(pidFile.c_str());
    int app = read_pid_file("ulox.pid");
    if (app > 1) kill(app, SIGUSR2);
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 1 || !argv[0]) return 127;
    take_start_state();
    record(argc, argv);
    const char* slash = strrchr(argv[0], '/');
    std::string name = slash ? slash + 1 : argv[0];
    if (name == "pppd") return run_pppd();
    int code = 0;
    if (scripted(name, code)) return code;
    if (name == "date") return run_date(argc, argv);
    if (name == "mount") return run_mount(argc, argv);
    if (name == "umount") return run_umount(argc, argv);
    return 0;
}
