/*
 * Turns SIGUSR2 into the ppp_down flag, which nothing here clears again. BlockLinkDownSignal has
 * to run before other threads exist, since a new thread inherits its creator's mask. One watch
 * thread then waits in sigwaitinfo, looks up the sender's uid and process names, and sets the flag
 * or traces the refusal.
 */
#include "net/link_signal.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>

#include "core/thread.h"
#include "core/trace.h"

std::atomic<unsigned char> ppp_down{0};

namespace {
constexpr unsigned kWatchStack = 8192;

sigset_t LinkDownSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR2);
    return set;
}

pid_t ParentOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name in parentheses may itself hold blanks and ')', so the scan starts after the
    // last one: "812 (a) b) S 640" gives state S and parent 640.
    size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    char state = 0;
    int parent = 0;
    if (sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) != 2) return 0;
    return parent;
}

void* WatchLinkDown(void*) {
    sigset_t set = LinkDownSet();
    for (;;) {
        siginfo_t info {};
        if (sigwaitinfo(&set, &info) != SIGUSR2) continue;
        if (!LinkDownSenderTrusted(info.si_pid, info.si_uid)) {
            Trace(1, "SIGUSR2 from process %d ignored: not the PPP side", static_cast<int>(info.si_pid));
            continue;
        }
        ppp_down = 1;
        printf("Got SIGUSR2 signal..\n");
    }
    return nullptr;
}
}  // namespace

std::string ProcessName(pid_t pid) {
    if (pid <= 0) return "";
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

bool LinkDownSenderTrusted(pid_t sender, uid_t sender_uid) {
    if (sender == getpid()) return true;
    if (sender_uid != 0 && sender_uid != getuid()) return false;
    // The parent is asked too, for scripts pppd started. An unreadable name is empty and does not
    // count.
    return ProcessName(sender) == "pppd" || ProcessName(ParentOf(sender)) == "pppd";
}

void BlockLinkDownSignal() {
    sigset_t set = LinkDownSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void StartLinkDownWatch() {
    static std::once_flag once;
    std::call_once(once, [] {
        BlockLinkDownSignal();
        if (_beginthread([](void*) { WatchLinkDown(nullptr); }, kWatchStack, nullptr) != 0)
            Trace(1, "link-down watch not started");
    });
}
