// The simulated board's flash: with CTRL_FLUSH_MS set, every fsync and sync of
// the seam takes at least that long, as on the board.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/plat.h"
#include "tests/support/work_folder.h"

namespace {

long long TimedMs(void (*flush)(int), int fd) {
    auto start = std::chrono::steady_clock::now();
    flush(fd);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

class FlushDelayTest : public testsupport::WorkFolderTest {};

// The setting is read once per process: the test runs itself again with it.
TEST_F(FlushDelayTest, EveryFsyncAndSyncTakesTheSetTime) {
    if (getenv("CTRL_FLUSH_DELAY_CHILD")) {
        int fd = ::open("flushed", O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        long long f1 = TimedMs([](int d) { plat::fsync(d); }, fd);
        long long f2 = TimedMs([](int d) { plat::fsync(d); }, fd);
        long long s = TimedMs([](int) { plat::sync(); }, fd);
        ::close(fd);
        printf("flushes %lld %lld %lld\n", f1, f2, s);
        return;
    }
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    testsupport::ProcessResult r = testsupport::run_program(
        {self, "--gtest_filter=FlushDelayTest.EveryFsyncAndSyncTakesTheSetTime"}, dir_,
        {"CTRL_FLUSH_DELAY_CHILD=1", "CTRL_FLUSH_MS=120"}, testsupport::scaled_ms(60000));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    size_t at = r.output.find("flushes ");
    ASSERT_NE(at, std::string::npos) << r.output;
    long long f1 = -1, f2 = -1, s = -1;
    ASSERT_EQ(sscanf(r.output.c_str() + at, "flushes %lld %lld %lld", &f1, &f2, &s), 3);
    EXPECT_GE(f1, 120);
    EXPECT_GE(f2, 120);
    EXPECT_GE(s, 120);
}

}  // namespace
