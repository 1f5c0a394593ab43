// What the benchmarks of the whole program share: a controller of this build
// in a folder of its own on the shipped configuration and the simulated
// tower, and its stop.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef CTRL_CONTROLLER_BIN
#define CTRL_CONTROLLER_BIN "controller"
#endif
#ifndef CTRL_SOURCE_DIR
#define CTRL_SOURCE_DIR "."
#endif

namespace bench {

inline bool CopyShippedConfig(const std::string& work) {
    std::string copy = "cp '" CTRL_SOURCE_DIR "/config/dacf.ini' '" CTRL_SOURCE_DIR "/config/filelist.txt' '"
                       CTRL_SOURCE_DIR "/config/ucf.ini' '" + work + "'";
    return system(copy.c_str()) == 0;
}

// Starts program in work (prepared by CopyShippedConfig), its console in
// work/console.log; env holds further "NAME=value" settings. The pid, or -1.
inline pid_t StartController(const std::string& work, const char* program = CTRL_CONTROLLER_BIN,
                             const std::vector<std::string>& env = {}) {
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(work.c_str()) != 0) _exit(126);
        setenv("CTRL_SIM_DIR", work.c_str(), 1);
        setenv("CTRL_PLANT", "tower", 1);
        for (const std::string& e : env) {
            size_t eq = e.find('=');
            if (eq != std::string::npos) setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
        }
        if (!freopen("console.log", "w", stdout) || dup2(1, 2) < 0) _exit(126);
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Asks the process to end, and ends it after tenths of a second.
inline void Stop(pid_t pid, int sig = SIGTERM, int tenths = 100) {
    if (pid <= 0) return;
    kill(pid, sig);
    for (int i = 0; i < tenths; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        usleep(100000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace bench
