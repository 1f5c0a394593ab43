/*
 * Gives tests their folders, file helpers, time scaling and a way to run programs. run_program
 * turns its markers into a condition for run_program_until, which forks the program, gathers its
 * output through a pipe and kills its process group when the condition holds or time runs out. The
 * output then goes through sanitizer_report, so a fault found in the program fails the calling
 * test.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/sim/sim_env.h"
#include "tests/support/own_network.h"
#include "tests/support/run_folder.h"

namespace testsupport {

std::string make_temp_dir(const char* tag) {
    const char* base = getenv("TMPDIR");
    return make_temp_dir_in(base && *base ? base : "/tmp", tag);
}

// mkdtemp writes the final name over the X characters, hence the writable, null-terminated copy.
// An empty string means that no folder was made.
std::string make_temp_dir_in(const std::string& base, const char* tag) {
    std::string tmpl = base + "/ctrl-" + tag + "-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return "";
    return buf.data();
}


void remove_tree(const std::string& path) { remove_run_folder(path); }

// A file that cannot be opened gives an empty string, just like an empty file.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// True for a folder as well, since only the success of stat counts.
bool file_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

void SimFolderTest::SetUp() {
    dir_ = make_temp_dir("sim");
    ASSERT_FALSE(dir_.empty());
    plat::sim::set_dir(dir_);
}

void SimFolderTest::TearDown() {
    if (!getenv("CTRL_KEEP_TEST_DIRS")) remove_tree(dir_);
}

bool emulated_build() { return !std::string(CTRL_TEST_EMULATOR).empty(); }

bool threads_after_fork_unsupported() {
    return emulated_build() || std::string(CTRL_TEST_SANITIZER) == "thread";
}

// A value below 1 in the environment is ignored, and the build's sanitizer then decides.
double time_scale() {
    if (const char* s = getenv("CTRL_TEST_TIME_SCALE"); s && atof(s) >= 1.0) return atof(s);
    const std::string sanitizer = CTRL_TEST_SANITIZER;
    if (sanitizer == "thread") return 8.0;
    if (sanitizer == "address") return 3.0;
    if (!sanitizer.empty()) return 2.0;
    return 1.0;
}

int scaled_ms(int ms) { return static_cast<int>(ms * time_scale()); }

// Limits are multiplied by the scale but the clock rate is divided by it: at scale 3, a rate of 60
// becomes 20. Other entries pass unchanged.
std::vector<std::string> scaled_env(std::vector<std::string> env) {
    const std::string key = "CTRL_CLOCK_RATE=";
    for (std::string& e : env)
        if (e.compare(0, key.size(), key) == 0)
            e = key + std::to_string(strtod(e.c_str() + key.size(), nullptr) / time_scale());
    return env;
}

std::string controller_binary() { return CTRL_CONTROLLER_BIN; }
std::string source_dir() { return CTRL_SOURCE_DIR; }

namespace {
// Markers on several lines: every one of them, in any order (threads print
// their lines in no fixed order).
bool all_shown(const std::string& output, const std::string& markers) {
    std::istringstream lines(markers);
    for (std::string m; std::getline(lines, m);)
        if (!m.empty() && output.find(m) == std::string::npos) return false;
    return true;
}
}  // namespace

ProcessResult run_program(const std::vector<std::string>& argv, const std::string& cwd,
                          const std::vector<std::string>& env, int timeout_ms, const std::string& stop_when,
                          bool own_network) {
    std::function<bool(const std::string&)> done;
    // Capturing by reference works because run_program_until has finished with the condition
    // before this function returns.
    if (!stop_when.empty()) done = [&](const std::string& output) { return all_shown(output, stop_when); };
    return run_program_until(argv, cwd, env, timeout_ms, done, own_network);
}

ProcessResult run_program_until(const std::vector<std::string>& argv_in, const std::string& cwd,
                                const std::vector<std::string>& env, int timeout_ms,
                                const std::function<bool(const std::string& output)>& done, bool own_network) {
    std::vector<std::string> argv;
    // The emulator setting is split at white space, and its words go before the program's own. An
    // empty setting adds none.
    std::istringstream emu(CTRL_TEST_EMULATOR);
    for (std::string w; emu >> w;) argv.push_back(w);
    argv.insert(argv.end(), argv_in.begin(), argv_in.end());

    ProcessResult r;
    int pipefd[2];
    if (pipe(pipefd) != 0) return r;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipefd[1], 1);
        dup2(pipefd[1], 2);
        close(pipefd[0]);
        close(pipefd[1]);
        int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        // Exit code 126 tells a bad working folder from 127, a program that could not be started.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        for (const auto& e : env) putenv(strdup(e.c_str()));
        // The variable is set only when the network of its own came up; otherwise the program runs
        // in the shared one without it.
        if (own_network && enter_own_network()) putenv(strdup("CTRL_PORTS_AS_IS=1"));
        // Leading a group of its own lets the parent's kill(-pid) reach the program's children
        // too, without hitting the test.
        setpgid(0, 0);
        // The program starts as the board starts it: the test program's own
        // ignored SIGPIPE must not be what keeps it alive.
        signal(SIGPIPE, SIG_DFL);
        std::vector<char*> av;
        for (auto& a : argv) av.push_back(const_cast<char*>(a.c_str()));
        av.push_back(nullptr);
        execvp(av[0], av.data());
        _exit(127);
    }
    // While the parent held this end open, read would never report the end of the output.
    close(pipefd[1]);
    auto start = std::chrono::steady_clock::now();
    bool killed = false;
    for (;;) {
        int elapsed = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
        int left = timeout_ms - elapsed;
        if (left <= 0 && !killed) {
            r.timed_out = true;
            ::kill(-pid, SIGKILL);
            killed = true;
        }
        pollfd p{pipefd[0], POLLIN, 0};
        // Waits at most 100 ms so that the condition is checked even in silence, and less near the
        // limit: with 40 ms left it waits 40. After a kill, up to a second is given for remaining
        // output.
        int rc = poll(&p, 1, killed ? 1000 : (left < 100 ? left : 100));
        if (rc > 0) {
            char buf[4096];
            ssize_t n = ::read(pipefd[0], buf, sizeof buf);
            // The end comes when the last holder of the write end closes it, which may be a child
            // that outlives the program.
            if (n <= 0) break;
            r.output.append(buf, static_cast<size_t>(n));
        } else if (killed && rc == 0) {
            // A process that left the group may still hold the pipe, so a silent second after the
            // kill ends the loop.
            break;
        }
        // Checked between reads too: what it waits for may be a file the
        // program writes while it prints nothing.
        if (done && !killed && done(r.output)) {
            ::kill(-pid, SIGKILL);
            // timed_out stays false on this path, which tells a met condition from a run cut off
            // by the limit.
            killed = true;
        }
    }
    close(pipefd[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    // Only one of the two applies: a killed program has a signal and leaves exit_code at its
    // initial value.
    if (WIFEXITED(st)) r.exit_code = WEXITSTATUS(st);
    if (WIFSIGNALED(st)) r.signal = WTERMSIG(st);
    std::string report = sanitizer_report(r.output);
    if (!report.empty()) ADD_FAILURE() << argv_in[0] << " reported a fault:\n" << report;
    return r;
}

std::string sanitizer_report(const std::string& output) {
    static const char* const kMarks[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer",
                                         ": runtime error: ", "ERROR: UndefinedBehaviorSanitizer"};
    // npos is the largest size_t, so min keeps the earliest mark found, and npos remains only when
    // none was.
    size_t first = std::string::npos;
    for (const char* m : kMarks) first = std::min(first, output.find(m));
    if (first == std::string::npos) return "";
    // Goes back to the start of the mark's line, or of the output when no newline precedes it. The
    // report is cut at 6000 characters.
    size_t from = output.rfind('\n', first);
    from = from == std::string::npos ? 0 : from + 1;
    return output.substr(from, 6000);
}

}  // namespace testsupport
