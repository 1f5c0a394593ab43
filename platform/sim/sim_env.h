// Where the host stand-ins keep their state: the working folder of the
// program (or the folder named by CTRL_SIM_DIR), with
//   root/   system paths (/etc, /var, /mnt, /home ...)
//   sim/    the stand-ins' own files (clock, command log, reboot log, board)
#pragma once
#include <string>

namespace plat::sim {

// Exit status of the process when the program asks for a reboot; the run
// script starts the program again on it.
constexpr int kRebootExit = 75;

// A copy: a test may change the folder while threads of the last one still read it.
std::string dir();
void set_dir(const std::string& d);  // for tests; also resets the clock mapping
std::string sim_path(const char* rel);   // <dir>/sim/<rel>
std::string root_path(const char* abs);  // <dir>/root<abs>, ".." removed
bool make_dirs(const std::string& path); // mkdir -p
std::string simsys_program();            // the system-program stand-in

// Tests that model a power cut: called after every fsync (with its
// descriptor) and every sync (with -1) has reached the disk.
void set_sync_observer(void (*observer)(int fd));

}  // namespace plat::sim
