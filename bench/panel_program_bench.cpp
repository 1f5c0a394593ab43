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

#include "bench/temp_folder.h"
#include "bench/whole_program.h"
#include "tests/support/own_network.h"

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
    if (!testsupport::enter_own_network()) {
        fprintf(stderr, "panel_program_bench: no network namespace of its own\n");
        return 1;
    }
    char folder[] = "/tmp/panel-program-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    std::string work = folder;
    pid_t controller = bench::CopyShippedConfig(work)
                           ? bench::StartController(work, CTRL_CONTROLLER_BIN, {"CTRL_LCD_BUS_TIME=1"})
                           : -1;
    int status = controller > 0 ? measure(work + "/sim/board/ctl.sock") : 1;
    bench::Stop(controller);
    if (!bench::RemoveTempFolder(work)) status = 1;
    return status;
}
