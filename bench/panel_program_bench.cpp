// The front panel of the whole program: the controller runs on the shipped
// configuration against the simulated tower (its real control scan and all
// its threads), with the simulated board's LCD commands taking their time on
// the 400 kHz bus. Measured is the time from a key reaching the board to the
// board taking the last LCD command of the frame that shows the new screen,
// over alternating F4 (Help) and F1 (Home) presses: median, 95th percentile
// and worst. The controller runs in a network namespace of its own.
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifndef CTRL_CONTROLLER_BIN
#define CTRL_CONTROLLER_BIN "controller"
#endif
#ifndef CTRL_SOURCE_DIR
#define CTRL_SOURCE_DIR "."
#endif

namespace {

constexpr int kPresses = 300;

double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// One request to the simulated board's control socket; its reply ("" when
// the board is not there).
std::string ask(const std::string& socket_path, const std::string& line) {
    sockaddr_un addr{};
    if (socket_path.size() >= sizeof addr.sun_path) return "";
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "";
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        std::string out = line + "\n";
        if (write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size())) {
            char buf[8192];
            for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) reply.append(buf, static_cast<size_t>(n));
        }
    }
    close(fd);
    return reply;
}

pid_t start_controller(const std::string& work) {
    std::string copy = "cp '" CTRL_SOURCE_DIR "/config/dacf.ini' '" CTRL_SOURCE_DIR "/config/filelist.txt' '"
                       CTRL_SOURCE_DIR "/config/ucf.ini' '" + work + "'";
    if (system(copy.c_str()) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(work.c_str()) != 0) _exit(126);
        setenv("CTRL_SIM_DIR", work.c_str(), 1);
        setenv("CTRL_PLANT", "tower", 1);
        setenv("CTRL_LCD_BUS_TIME", "1", 1);
        if (!freopen("console.log", "w", stdout) || dup2(1, 2) < 0) _exit(126);
        execl(CTRL_CONTROLLER_BIN, CTRL_CONTROLLER_BIN, static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        usleep(100000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Runs the benchmark again inside a network namespace of its own.
int in_own_network() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = 0;
    setenv("PANEL_BENCH_NETNS", "1", 1);
    for (const char* user : {"", "-r "}) {
        std::string probe = std::string("unshare ") + user + "-n true 2>/dev/null";
        if (system(probe.c_str()) != 0) continue;
        if (*user) execlp("unshare", "unshare", "-r", "-n", self, static_cast<char*>(nullptr));
        else execlp("unshare", "unshare", "-n", self, static_cast<char*>(nullptr));
    }
    fprintf(stderr, "panel_program_bench: no network namespace of its own\n");
    return 1;
}

// What the control listing of each screen holds and no other does.
const char kHelpMark[] = "Help Menu";
const char kHomeMark[] = " id=719 ";

int measure(const std::string& sock) {
    auto shows = [&](const char* mark) { return ask(sock, "lcd controls").find(mark) != std::string::npos; };
    double until = now_ms() + 120000;
    while (now_ms() < until && !shows(kHomeMark)) usleep(100000);
    if (!shows(kHomeMark)) {
        fprintf(stderr, "panel_program_bench: Home never reached the LCD\n");
        return 1;
    }
    std::vector<double> ms;
    int lost = 0;
    for (int i = 0; i < kPresses; ++i) {
        bool help = i % 2 == 0;
        const char* mark = help ? kHelpMark : kHomeMark;
        double t0 = now_ms();
        if (ask(sock, help ? "key F4" : "key F1").compare(0, 2, "OK") != 0) {
            ++lost;
            continue;
        }
        double deadline = t0 + 5000;
        bool seen = false;
        while (!(seen = shows(mark)) && now_ms() < deadline) usleep(300);
        if (!seen) {
            ++lost;
            // Back to a known screen before the next press.
            while (!shows(mark) && now_ms() < deadline + 10000) usleep(10000);
            continue;
        }
        ms.push_back(now_ms() - t0);
        usleep(static_cast<useconds_t>((7 + (i * 37) % 100) * 1000));  // out of step with the scan
    }
    if (ms.empty()) {
        fprintf(stderr, "panel_program_bench: no press changed the screen\n");
        return 1;
    }
    std::sort(ms.begin(), ms.end());
    printf("whole program, real scan, LCD bus time on: key press to the new screen's last LCD command over %zu "
           "presses (%d without a change within 5 s): median %.1f ms, p95 %.1f ms, worst %.1f ms\n",
           ms.size(), lost, ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back());
    return lost ? 1 : 0;
}

}  // namespace

int main() {
    if (!getenv("PANEL_BENCH_NETNS")) return in_own_network();
    if (system("ip link set lo up") != 0) {
        fprintf(stderr, "panel_program_bench: no loopback\n");
        return 1;
    }
    char folder[] = "/tmp/panel-program-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    std::string work = folder;
    pid_t controller = start_controller(work);
    int status = controller > 0 ? measure(work + "/sim/board/ctl.sock") : 1;
    stop(controller);
    std::string clean = "rm -rf '" + work + "'";
    if (system(clean.c_str()) != 0) status = 1;
    return status;
}
