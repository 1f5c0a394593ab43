#include "core/log_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/clog.h"
#include "tests/support/log_config.h"

namespace {

class QueuedLog : public CLog {
public:
    explicit QueuedLog(const char* name) : CLog(name, 8) {}
    int Update() override { return 1; }
    int Report(char*, int) override { return 0; }
};

std::string Record(uint32_t seq) {
    unsigned char b[8];
    PutLe32(b, seq);
    PutLe32(b + 4, ~seq);
    return std::string(reinterpret_cast<char*>(b), 8);
}

class LogWriterTest : public testsupport::LogConfigTest {
protected:
    void TearDown() override {
        LogWriter::Hold(false);
        LogConfigTest::TearDown();
    }
    void Start(CLog& log) {
        testing::internal::CaptureStdout();
        log.Init();
        testing::internal::GetCapturedStdout();
    }
};

// Records of several logs, handed over from one thread while the writer is
// stalled, reach each file in the order they were made; a full queue drops
// the newest, counts each and traces the spell once, and never waits.
TEST_F(LogWriterTest, OrderIsKeptAndAFullQueueDropsCountsAndTracesWithoutWaiting) {
    SetLogSize("QA", "2000");
    SetLogSize("QB", "2000");
    QueuedLog a("QA"), b("QB");
    Start(a);
    Start(b);
    LogWriter::Flush();
    const unsigned long droppedBefore = LogWriter::Dropped();

    LogWriter::Hold(true);
    std::string wantA, wantB;
    uint32_t seq = 0;
    while (LogWriter::Queued() < LogWriter::kCapacity) {
        QueuedLog& log = seq % 3 == 0 ? b : a;
        ASSERT_TRUE(log.Post(Record(seq).c_str()));
        (seq % 3 == 0 ? wantB : wantA) += Record(seq);
        ++seq;
    }
    constexpr int kOver = 5;
    testing::internal::CaptureStdout();
    for (int i = 0; i < kOver; ++i) EXPECT_FALSE(a.Post(Record(90000 + i).c_str())) << i;
    std::string traced = testing::internal::GetCapturedStdout();
    EXPECT_EQ(LogWriter::Dropped(), droppedBefore + kOver);
    EXPECT_EQ(traced, "E: log writer: queue full, record dropped (" + std::to_string(droppedBefore + 1) +
                          " so far)\n");

    LogWriter::Hold(false);
    EXPECT_TRUE(LogWriter::Flush(60000));
    EXPECT_EQ(file("QA.log"), wantA);
    EXPECT_EQ(file("QA.bak"), wantA);
    EXPECT_EQ(file("QB.log"), wantB);
    EXPECT_EQ(a.Position(), static_cast<int32_t>(wantA.size() / 8));

    // Room again: the next record goes in, and the next full spell is traced anew.
    EXPECT_TRUE(a.Post(Record(seq).c_str()));
    LogWriter::Flush();
    EXPECT_EQ(file("QA.log"), wantA + Record(seq));
}

TEST_F(LogWriterTest, AnOffLogQueuesNothing) {
    QueuedLog off("QOff");
    Start(off);
    const size_t before = LogWriter::Queued();
    EXPECT_FALSE(off.Post(Record(1).c_str()));
    EXPECT_FALSE(off.Post(nullptr));
    EXPECT_EQ(LogWriter::Queued(), before);
    LogWriter::Flush();
    EXPECT_FALSE(testsupport::file_exists("QOff.log"));
}


// A child forked while another thread is inside the writer's lock (here a
// thread posting without pause) neither hangs on that lock nor waits for the
// parent's jobs: it writes and flushes its own, then ends.
TEST(LogWriterForkTest, AChildForkedWhileTheLockIsHeldWritesItsOwnJobs) {
    if (testsupport::threads_after_fork_unsupported()) GTEST_SKIP() << "no threads in a forked child here";
    std::atomic<bool> stop{false};
    LogWriter::Hold(true);  // the parent's queue stays full: every post takes the lock and drops
    std::thread poster([&] {
        while (!stop.load()) LogWriter::Post([] {});
    });
    int hung = 0;
    for (int i = 0; i < 40 && hung == 0; ++i) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::atomic<bool> ran{false};
            bool queued = LogWriter::Post([&] { ran = true; });
            _exit(queued && LogWriter::Flush(5000) && ran.load() ? 0 : 1);
        }
        int status = -1;
        for (int w = 0; w < 1000 && waitpid(pid, &status, WNOHANG) == 0; ++w) usleep(10000);
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ++hung;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << i;
        }
    }
    stop = true;
    poster.join();
    LogWriter::Hold(false);
    LogWriter::Flush(10000);
    EXPECT_EQ(hung, 0) << "a child hung on the lock it inherited";
}

}  // namespace
