// Shared helpers for the tests: a fresh stand-in folder per test, and running
// the controller or other built programs as child processes.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// Makes a new empty folder under the system's temporary folder.
std::string make_temp_dir(const char* tag);
// The same under `base` (whatever TMPDIR says).
std::string make_temp_dir_in(const std::string& base, const char* tag);
void remove_tree(const std::string& path);

// A temporary folder removed with the object, whatever way the test ends.
class TempDir {
public:
    explicit TempDir(const char* tag) : path_(make_temp_dir(tag)) {}
    ~TempDir() {
        if (!path_.empty()) remove_tree(path_);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);
bool file_exists(const std::string& path);

// A test whose stand-ins (clock, root folder, board files) live in a fresh
// folder of its own.
class SimFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string dir_;
};

struct ProcessResult {
    int exit_code = -1;   // exit status, or -1 when killed
    int signal = 0;
    bool timed_out = false;
    std::string output;   // stdout and stderr
};

// Runs a built program (with the cross-build emulator when there is one) in
// `cwd`, with extra "NAME=value" environment entries; kills it after
// timeout_ms and, when stop_when is not empty, as soon as its output holds it (every line of it, in any order).
// own_network: the program gets a network namespace of its own (loopback
// up, the board's ports kept), so that programs run side by side never meet
// on a port.
ProcessResult run_program(const std::vector<std::string>& argv, const std::string& cwd,
                          const std::vector<std::string>& env, int timeout_ms,
                          const std::string& stop_when = "", bool own_network = false);

// The same, killed as soon as done(output so far) holds.
ProcessResult run_program_until(const std::vector<std::string>& argv, const std::string& cwd,
                                const std::vector<std::string>& env, int timeout_ms,
                                const std::function<bool(const std::string& output)>& done, bool own_network = false);

// The first sanitizer report in a program's output and what follows it; ""
// when there is none. run_program fails the test on one.
std::string sanitizer_report(const std::string& output);

// Under the emulator a whole program's timing against the wall clock means
// nothing: the tests that hang on it run natively.
bool emulated_build();
constexpr const char* kEmulatedBuildSkip = "timing of a whole program run is not meaningful under an emulator";

// Neither the emulator nor ThreadSanitizer can start a thread in the child
// of a process that has threads; tests whose forked children must, skip.
bool threads_after_fork_unsupported();
constexpr const char* kThreadsAfterForkSkip = "threads in a forked child: not under the emulator or ThreadSanitizer";

// How many times slower a whole program runs in this build (a sanitizer's
// cost; CTRL_TEST_TIME_SCALE sets it); 1 in a plain build.
double time_scale();
// A wall-clock limit of this build.
int scaled_ms(int ms);
// The entries with CTRL_CLOCK_RATE slowed by the build's scale, so that a run
// covers the same simulated time in the scaled limits.
std::vector<std::string> scaled_env(std::vector<std::string> env);

std::string controller_binary();
std::string source_dir();

}  // namespace testsupport
