// simctl: drives the simulated interface board of a running program from the
// outside (keys, inputs, readings, faults) and reads it back (relays, LEDs,
// beeps, FRAM, the LCD image).
//
//   simctl [--dir FOLDER] COMMAND [ARGS...]
//
// FOLDER is the program's stand-in folder (default: $CTRL_SIM_DIR, else the
// current folder). "simctl help" lists the board's commands; simctl adds
//   lcd png FILE [SCALE]   save the LCD image as a PNG
//   fram dump FILE         save the 2 KB FRAM image
//   modem ...              a command for the simulated modem (see simmodem)
// Exit status: 0 OK, 1 the board refused, 2 no board answers.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sim/board/control_text.h"
#include "platform/sim/board/png_writer.h"

namespace {

std::string g_folder;

std::string board_folder() { return g_folder + "/sim/board"; }

bool ask(const std::string& line, std::string& reply, const std::string& socket_path = "") {
    std::string path = socket_path.empty() ? board_folder() + "/ctl.sock" : socket_path;
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) {
        fprintf(stderr, "simctl: folder path too long for a socket: %s\n", path.c_str());
        return false;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return false;
    }
    std::string out = line + "\n";
    if (write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) {
        close(fd);
        return false;
    }
    reply.clear();
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) reply.append(buf, static_cast<size_t>(n));
    close(fd);
    return !reply.empty();
}

// The hex payload of an "OK <hex>" reply.
bool hex_reply(const std::string& command, size_t expect, std::vector<uint8_t>& bytes) {
    std::string reply;
    if (!ask(command, reply)) {
        fprintf(stderr, "simctl: no board answers in %s\n", board_folder().c_str());
        return false;
    }
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) reply.pop_back();
    if (reply.compare(0, 3, "OK ") != 0 || !plat::sim::from_hex(reply.substr(3), bytes) || bytes.size() != expect) {
        fprintf(stderr, "simctl: unexpected reply to %s\n", command.c_str());
        return false;
    }
    return true;
}

bool write_file(const char* path, const std::vector<uint8_t>& data) {
    FILE* f = fopen(path, "wb");
    if (!f) {
        perror(path);
        return false;
    }
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = fclose(f) == 0 && ok;
    if (!ok) fprintf(stderr, "simctl: cannot write %s\n", path);
    return ok;
}

int lcd_png(const char* file, int scale) {
    std::vector<uint8_t> frame;
    if (!hex_reply("lcd", 1024, frame)) return 2;
    if (!write_file(file, plat::sim::lcd_frame_png(frame.data(), scale))) return 1;
    printf("OK %s %dx%d\n", file, 128 * scale, 64 * scale);
    return 0;
}

int fram_dump(const char* file) {
    std::vector<uint8_t> fram;
    if (!hex_reply("fram", 2048, fram)) return 2;
    if (!write_file(file, fram)) return 1;
    printf("OK %s 2048 bytes\n", file);
    return 0;
}

// Keys to hold at the next start, for a program not running yet.
int hold_offline(const std::vector<std::string>& keys) {
    std::string codes;
    for (const std::string& k : keys) {
        char c;
        if (!plat::sim::keypad_code(k, c)) {
            fprintf(stderr, "simctl: unknown key %s\n", k.c_str());
            return 1;
        }
        codes += c;
    }
    std::string dir = g_folder + "/sim";
    std::string cmd_dir = board_folder();
    for (const std::string& d : {dir, cmd_dir})
        if (access(d.c_str(), F_OK) != 0 && mkdir(d.c_str(), 0755) != 0) {
            perror(d.c_str());
            return 1;
        }
    std::vector<uint8_t> text(codes.begin(), codes.end());
    text.push_back('\n');
    if (!write_file((cmd_dir + "/held_keys").c_str(), text)) return 1;
    printf("OK held '%s' from the next start\n", codes.c_str());
    return 0;
}

void usage() {
    fprintf(stderr,
            "usage: simctl [--dir FOLDER] COMMAND [ARGS...]\n"
            "  simctl help             the board's commands\n"
            "  simctl lcd png FILE [SCALE]\n"
            "  simctl fram dump FILE\n"
            "  simctl modem ring N | hangup | silent on|off | garbage N | reply PREFIX TEXT | drop\n");
}

}  // namespace

int main(int argc, char** argv) {
    int i = 1;
    if (i + 1 < argc && strcmp(argv[i], "--dir") == 0) {
        g_folder = argv[i + 1];
        i += 2;
    } else if (const char* env = getenv("CTRL_SIM_DIR"); env && *env) {
        g_folder = env;
    } else {
        char cwd[4096];
        g_folder = getcwd(cwd, sizeof cwd) ? cwd : ".";
    }
    if (i >= argc) {
        usage();
        return 1;
    }
    std::vector<std::string> args(argv + i, argv + argc);
    if (args[0] == "lcd" && args.size() >= 3 && args[1] == "png") {
        int scale = args.size() >= 4 ? atoi(args[3].c_str()) : 1;
        return lcd_png(args[2].c_str(), scale < 1 ? 1 : (scale > 16 ? 16 : scale));
    }
    if (args[0] == "fram" && args.size() == 3 && args[1] == "dump") return fram_dump(args[2].c_str());

    std::string line;
    for (const std::string& a : args) line += (line.empty() ? "" : " ") + a;
    std::string reply;
    if (args[0] == "modem") {
        if (!ask(line.substr(args.size() > 1 ? 6 : 5), reply, g_folder + "/sim/modem.sock")) {
            fprintf(stderr, "simctl: no simulated modem answers in %s/sim\n", g_folder.c_str());
            return 2;
        }
        fputs(reply.c_str(), stdout);
        return reply.compare(0, 2, "OK") == 0 ? 0 : 1;
    }
    if (!ask(line, reply)) {
        if (args[0] == "hold") return hold_offline(std::vector<std::string>(args.begin() + 1, args.end()));
        fprintf(stderr, "simctl: no board answers in %s\n", board_folder().c_str());
        return 2;
    }
    fputs(reply.c_str(), stdout);
    return reply.compare(0, 2, "OK") == 0 ? 0 : 1;
}
