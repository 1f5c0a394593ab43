// simmodem: the simulated modem of a stand-in folder. It links the folder's
// /dev/modem (root/dev/modem) to a pseudo-terminal and answers the AT
// commands the controller sends until it is stopped. simctl drives it:
//
//   simmodem [--dir FOLDER]
//   simctl [--dir FOLDER] modem ring N | hangup | silent on|off |
//                               garbage N | reply PREFIX TEXT | drop
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sim/sim_env.h"
#include "platform/sim/sim_modem.h"

namespace {
volatile sig_atomic_t g_stop = 0;
void stop(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
    // The modem belongs to one controller's folder, named on the command line
    // or by CTRL_SIM_DIR: never make one where the tool happens to start.
    const char* env = getenv("CTRL_SIM_DIR");
    bool named = argc == 3 && strcmp(argv[1], "--dir") == 0;
    if (!(named || (argc == 1 && env && *env))) {
        fprintf(stderr, "usage: simmodem --dir FOLDER (or CTRL_SIM_DIR=FOLDER simmodem)\n");
        return 2;
    }
    std::string folder = named ? argv[2] : env;
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        fprintf(stderr, "simmodem: no such folder: %s\n", folder.c_str());
        return 2;
    }
    plat::sim::set_dir(folder);
    signal(SIGINT, stop);
    signal(SIGTERM, stop);
    plat::sim::SimModem modem;
    if (!modem.ok()) {
        fprintf(stderr, "simmodem: no pseudo-terminal for %s\n", plat::sim::root_path("/dev/modem").c_str());
        return 1;
    }
    std::string path = plat::sim::sim_path("modem.sock");
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) {
        fprintf(stderr, "simmodem: folder path too long for a socket: %s\n", path.c_str());
        return 1;
    }
    unlink(path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) {
        perror("simmodem");
        return 1;
    }
    printf("simmodem: %s ready\n", plat::sim::root_path("/dev/modem").c_str());
    fflush(stdout);
    while (!g_stop) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        int c = accept(fd, nullptr, nullptr);
        if (c < 0) continue;
        std::string line;
        char ch;
        while (line.size() < 1024) {
            pollfd q{c, POLLIN, 0};
            if (poll(&q, 1, 2000) <= 0 || read(c, &ch, 1) != 1 || ch == '\n') break;
            line += ch;
        }
        const char* reply = modem.Control(line) ? "OK\n" : "ERR unknown modem command\n";
        if (write(c, reply, strlen(reply)) < 0) perror("simmodem");
        close(c);
    }
    unlink(path.c_str());
    return 0;
}
