#include "core/clog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/plat.h"
#include "platform/sim/sim_env.h"
#include "tests/support/config_store.h"
#include "tests/support/log_config.h"

namespace {

using testsupport::write_file;

class TestLog : public CLog {
public:
    explicit TestLog(const char* name) : CLog(name, 8) {}
    int Update() override { return 1; }
    int Report(char*, int) override { return 0; }
};

std::string Le32(int32_t v) {
    unsigned char b[4];
    PutLe32(b, static_cast<uint32_t>(v));
    return std::string(reinterpret_cast<char*>(b), 4);
}

// A record that shows when it is torn: the second word is the first inverted.
std::string SeqRecord(uint32_t seq) {
    unsigned char b[8];
    PutLe32(b, seq);
    PutLe32(b + 4, ~seq);
    return std::string(reinterpret_cast<char*>(b), 8);
}

class CLogTest : public testsupport::LogConfigTest {
protected:
    std::string InitOutput(CLog& log) {
        testing::internal::CaptureStdout();
        log.Init();
        return testing::internal::GetCapturedStdout();
    }
    int32_t Pointer(const char* name) {
        std::string s = file(name);
        return s.size() == 4 ? static_cast<int32_t>(GetLe32(reinterpret_cast<const unsigned char*>(s.data()))) : -99;
    }
};

// A power cut as the disk sees it: a file keeps the bytes it had at its last
// fsync or at the last sync; what was only written since is gone.
struct DiskModel {
    static std::map<std::string, std::string> durable;  // file name -> bytes
    static std::string folder;
    static std::map<std::string, std::string> Now() {
        std::map<std::string, std::string> files;
        if (DIR* d = opendir(folder.c_str())) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.' && e->d_type == DT_REG)
                    files[e->d_name] = testsupport::read_file(folder + "/" + e->d_name);
            closedir(d);
        }
        return files;
    }
    static void Observe(int fd) {
        if (fd < 0) {
            durable = Now();
            return;
        }
        char link[64], target[4096];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t n = readlink(link, target, sizeof target - 1);
        if (n <= 0) return;
        std::string path(target, static_cast<size_t>(n));
        if (path.compare(0, folder.size() + 1, folder + "/") != 0) return;
        durable[path.substr(folder.size() + 1)] = testsupport::read_file(path);
    }
};
std::map<std::string, std::string> DiskModel::durable;
std::string DiskModel::folder;

struct Cut {
    std::map<std::string, std::string> disk;
    uint32_t acked;  // the newest record whose write had returned
};
std::vector<Cut> g_cuts;
uint32_t g_acked = 0;
void CutHere(const char*) { g_cuts.push_back({DiskModel::durable, g_acked}); }

// Logs are global objects: building one must leave no file in whatever
// folder the program starts from; the first record creates them.
TEST_F(CLogTest, FilesAppearWithTheFirstRecordNotWithTheObject) {
    SetLogSize("Lazy", "4");
    TestLog log("Lazy");
    EXPECT_FALSE(testsupport::file_exists("Lazy.log"));
    EXPECT_FALSE(testsupport::file_exists("Lazy.bak"));
    InitOutput(log);
    EXPECT_FALSE(testsupport::file_exists("Lazy.log"));
    EXPECT_TRUE(log.Write(SeqRecord(1).data()));
    EXPECT_EQ(file("Lazy.log"), SeqRecord(1));
    EXPECT_EQ(file("Lazy.bak"), SeqRecord(1));
    EXPECT_EQ(log.Position(), 1);
}

TEST_F(CLogTest, StartUpPositionChecks) {
    SetLogSize("T", "10");
    const std::string missing = "<missing>", dir = "<dir>";
    struct Case {
        std::string fp0, fp1;
        int records;
        int32_t position;
        const char* output;
    } cases[] = {
        {missing, missing, 0, 0, "T: rp missing\nT: rp: 0\n"},
        {Le32(3), Le32(3), 5, 3, "T: rp: 3\n"},
        {Le32(4), Le32(3), 5, 4, "T: rp: 4\n"},  // cut between the fp0 and the fp1 write
        {Le32(3), Le32(4), 5, 3, "T: rp: 3\n"},
        {Le32(0), Le32(9), 10, 0, "T: rp0 read 0\nT: rp: 0\n"},  // cut at the wrap
        {Le32(3), Le32(7), 10, 0, "T: ptr mismatch rp0: 3 rp1: 7\nT: rp: 0\n"},
        {Le32(9), Le32(9), 4, 4, "T: ptr file range rp0: 9 file: 4\nT: rp: 4\n"},
        {Le32(10), Le32(10), 10, 0, "T: ptr range rp0: 10 max: 10\nT: rp: 0\n"},
        {Le32(-7), Le32(-7), 10, 0, "T: ptr range rp0: -7 max: 10\nT: rp: 0\n"},
        {missing, Le32(2), 5, 2, "T: rp: 2\n"},
        {"\x02\x00", Le32(2), 5, 2, "T: rp: 2\n"},  // short file
        {dir, Le32(2), 5, 2, "T: rp: 2\n"},         // unreadable
        {Le32(6), missing, 7, 6, "T: rp: 6\n"},
    };
    for (const auto& c : cases) {
        rmdir("T.fp0");
        unlink("T.fp0");
        unlink("T.fp1");
        std::string records;
        for (int i = 0; i < c.records; ++i) records += SeqRecord(static_cast<uint32_t>(i));
        write_file(dir_ + "/T.log", records);
        write_file(dir_ + "/T.bak", records);
        if (c.fp0 == dir) {
            mkdir("T.fp0", 0755);
        } else if (c.fp0 != missing) {
            write_file(dir_ + "/T.fp0", c.fp0);
        }
        if (c.fp1 != missing) write_file(dir_ + "/T.fp1", c.fp1);
        TestLog log("T");
        EXPECT_EQ(InitOutput(log), c.output);
        EXPECT_EQ(log.Position(), c.position) << c.output;
        // Nothing is deleted whatever the pointers said.
        EXPECT_EQ(file("T.log"), records);
    }
}

TEST_F(CLogTest, SizeBelowOneLeavesTheLogOff) {
    for (const char* size : {"", "0", "-3", "abc"}) {
        if (*size) SetLogSize("Off", size);
        write_file(dir_ + "/Off.fp0", Le32(1));
        TestLog log("Off");
        EXPECT_EQ(InitOutput(log), "") << size;
        EXPECT_EQ(log.Position(), -1);
        EXPECT_FALSE(log.Enabled());
    }
    EXPECT_EQ(CLog::ConfiguredSize("Off"), 0);
    SetLogSize("Off", "12");
    EXPECT_EQ(CLog::ConfiguredSize("Off"), 12);
    testsupport::use_store(nullptr);
    EXPECT_EQ(CLog::ConfiguredSize("Off"), 0);
}

TEST_F(CLogTest, RingWrapsAtItsSize) {
    SetLogSize("HWC", "5");
    TestLog log("HWC");
    InitOutput(log);
    for (uint32_t i = 1; i <= 7; ++i) ASSERT_TRUE(log.Write(SeqRecord(i).c_str()));
    std::string expect = SeqRecord(6) + SeqRecord(7) + SeqRecord(3) + SeqRecord(4) + SeqRecord(5);
    EXPECT_EQ(file("HWC.log"), expect);
    EXPECT_EQ(file("HWC.bak"), expect);
    EXPECT_EQ(Pointer("HWC.fp0"), 2);
    EXPECT_EQ(Pointer("HWC.fp1"), 2);

    // After a restart the ring goes on where it stopped.
    TestLog again("HWC");
    EXPECT_EQ(InitOutput(again), "HWC: rp: 2\n");
    ASSERT_TRUE(again.Write(SeqRecord(8).c_str()));
    EXPECT_EQ(file("HWC.log").substr(16, 8), SeqRecord(8));
    EXPECT_EQ(file("HWC.log").size(), 40u);
}

TEST_F(CLogTest, LostMainCopyIsRestoredBeforeTheRecordsAreCounted) {
    SetLogSize("M", "10");
    std::string six;
    for (uint32_t i = 0; i < 6; ++i) six += SeqRecord(i);
    write_file(dir_ + "/M.bak", six);
    write_file(dir_ + "/M.fp0", Le32(6));
    write_file(dir_ + "/M.fp1", Le32(6));
    {
        // A mirror longer than its main copy (a power cut lost main writes).
        write_file(dir_ + "/M.log", six.substr(0, 16));
        TestLog log("M");
        EXPECT_EQ(InitOutput(log), "M: rp: 6\n");
        EXPECT_EQ(file("M.log"), six);
    }
    unlink("M.log");
    TestLog log("M");  // recreates the main copy empty
    EXPECT_EQ(InitOutput(log), "M: rp: 6\n");
    EXPECT_EQ(file("M.log"), six);
    ASSERT_TRUE(log.Write(SeqRecord(6).c_str()));
    EXPECT_EQ(file("M.log"), six + SeqRecord(6));
    EXPECT_EQ(file("M.bak"), six + SeqRecord(6));
}

TEST_F(CLogTest, FailedWritesKeepThePositionAndTheRecords) {
    SetLogSize("W", "10");
    TestLog log("W");
    InitOutput(log);
    EXPECT_FALSE(log.Write(nullptr));
    ASSERT_TRUE(log.Write(SeqRecord(1).c_str()));
    ASSERT_TRUE(log.Write(SeqRecord(2).c_str()));

    // The mirror cannot be written (a folder with an entry stands in its
    // place): the failure is reported and the pointers stay.
    ASSERT_EQ(unlink("W.bak"), 0);
    ASSERT_EQ(mkdir("W.bak", 0755), 0);
    write_file(dir_ + "/W.bak/x", "x");
    EXPECT_FALSE(log.Write(SeqRecord(3).c_str()));
    EXPECT_EQ(log.Position(), 2);
    EXPECT_EQ(Pointer("W.fp0"), 2);
    EXPECT_EQ(Pointer("W.fp1"), 2);
    unlink("W.bak/x");
    rmdir("W.bak");

    // A log whose files vanished is started again at record 0.
    unlink("W.log");
    ASSERT_TRUE(log.Write(SeqRecord(4).c_str()));
    EXPECT_EQ(file("W.log"), SeqRecord(4));
    EXPECT_EQ(file("W.bak"), SeqRecord(4));
    EXPECT_EQ(Pointer("W.fp0"), 1);

    // An off log never writes over the records it holds.
    SetLogSize("W", "0");
    InitOutput(log);
    EXPECT_FALSE(log.Write(SeqRecord(5).c_str()));
    EXPECT_EQ(file("W.log"), SeqRecord(4));
}

TEST_F(CLogTest, MissingWorkingFolderGivesMessagesAndFailedWrites) {
    SetLogSize("Gone", "10");
    ASSERT_EQ(mkdir("sub", 0755), 0);
    ASSERT_EQ(chdir("sub"), 0);
    ASSERT_EQ(rmdir((dir_ + "/sub").c_str()), 0);
    TestLog log("Gone");
    EXPECT_EQ(InitOutput(log), "Gone: rp missing\nGone: rp: 0\n");
    EXPECT_FALSE(log.Write(SeqRecord(1).c_str()));
    EXPECT_NE(log.LogFile().LastError(), 0);
    EXPECT_EQ(log.Position(), 0);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
}

// --- Kill test: a writer stopped at any moment leaves a log that restarts
// with agreeing pointers, no record lost that Write had confirmed, and the
// two copies differing at most in the one record that was being written.

constexpr int kRing = 100;

struct Shared {
    volatile uint32_t acked;
};

int g_killAtStep = 0;
int g_steps = 0;
void KillAtStep(const char*) {
    if (++g_steps == g_killAtStep) raise(SIGKILL);
}

// Through the writer queue a record is confirmed once its last step is done.
Shared* g_shared = nullptr;
uint32_t g_inHand = 0;  // the record the writer thread is writing
void QueuedStep(const char* step) {
    if (strcmp(step, "fp1") == 0) g_shared->acked = g_inHand++;
    KillAtStep(step);
}

uint32_t SeqAt(const std::string& data, int index) {
    return GetLe32(reinterpret_cast<const unsigned char*>(data.data()) + 8 * index);
}

// Carries on after the newest record, as the program does after a restart.
// Queued, the records are posted under a named lock, as the scan does, and a
// full queue is waited out.
[[noreturn]] void RunWriter(int killAtStep, Shared* shared, bool queued) {
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, 1);
    if (killAtStep > 0 && !queued) {
        g_killAtStep = killAtStep;
        File2::stepHook = KillAtStep;
    }
    TestLog log("Kill");
    log.Init();
    long count = log.LogFile().NumFileRecords();
    char rec[8];
    if (count < 1 || log.LogFile().ReadRec((log.Position() - 1 + count) % count, rec) != 8) _exit(4);
    uint32_t seq = GetLe32(reinterpret_cast<unsigned char*>(rec));
    shared->acked = seq;
    if (queued) {
        g_shared = shared;
        g_inHand = seq + 1;
        g_killAtStep = killAtStep;
        File2::stepHook = QueuedStep;
        CritSec scanLock("test scan lock");
        for (++seq;; ++seq) {
            CritLock hold(scanLock);
            while (!log.Post(SeqRecord(seq).c_str())) sched_yield();
        }
    }
    for (++seq;; ++seq) {
        if (!log.Write(SeqRecord(seq).c_str())) _exit(3);
        shared->acked = seq;
    }
}


class CLogKillTest : public CLogTest {
protected:
    // Restarts the log after a kill and checks it; returns the newest record.
    uint32_t CheckRestart(uint32_t acked, const std::string& what) {
        TestLog log("Kill");
        std::string out = InitOutput(log);
        std::string rest = out;
        for (const char* ok : {"Kill: rp0 read 0\n", "Kill: rp1 read 0\n"}) {
            if (rest.compare(0, strlen(ok), ok) == 0) rest.erase(0, strlen(ok));
        }
        EXPECT_EQ(rest, "Kill: rp: " + std::to_string(log.Position()) + "\n") << what;

        std::string main = file("Kill.log"), mirror = file("Kill.bak");
        EXPECT_EQ(main.size(), mirror.size()) << what;
        EXPECT_EQ(main.size() % 8, 0u) << what;
        int count = static_cast<int>(main.size() / 8);
        int pos = log.Position();
        EXPECT_GE(count, 1) << what;
        EXPECT_LE(count, kRing) << what;
        if (count < 1 || main.size() != mirror.size()) return acked;
        for (int i = 0; i < count; ++i) {
            uint32_t a = SeqAt(main, i);
            EXPECT_EQ(GetLe32(reinterpret_cast<const unsigned char*>(main.data()) + 8 * i + 4), ~a)
                << what << " torn record " << i;
            if (i != pos) {
                EXPECT_EQ(main.compare(8 * i, 8, mirror, 8 * i, 8), 0) << what << " copies differ at " << i;
            }
        }
        int newestAt = (pos - 1 + count) % count;
        uint32_t newest = SeqAt(main, newestAt);
        // Confirmed records are never lost; one more may have been stored.
        EXPECT_TRUE(newest == acked || newest == acked + 1) << what << " newest " << newest << " acked " << acked;
        for (int k = 1; k < count; ++k) {
            int at = (newestAt - k + count) % count;
            uint32_t seq = SeqAt(main, at);
            bool inFlight = at == pos && seq == newest + 1;
            EXPECT_TRUE(seq == newest - static_cast<uint32_t>(k) || inFlight)
                << what << " record " << at << " holds " << seq << ", newest " << newest << " at " << newestAt;
        }
        return newest;
    }
    void KillRuns(bool queued, int hookedRuns, int timedRuns);
};

void CLogKillTest::KillRuns(bool queued, int hookedRuns, int timedRuns) {
    SetLogSize("Kill", std::to_string(kRing).c_str());
    void* mem = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    Shared* shared = static_cast<Shared*>(mem);
    {
        TestLog seed("Kill");
        InitOutput(seed);
        ASSERT_TRUE(seed.Write(SeqRecord(1).c_str()));
    }
    shared->acked = 1;
    uint32_t newest = 1;
    // Stopped at a counted step (each write is main, mirror, fp0, fp1; the
    // start-up evening-out adds its own), then at chosen delays. Every other
    // stopped writer is followed by another one straight away, so restarts
    // also meet the files exactly as the kill left them.
    for (int run = 0; run < hookedRuns + timedRuns; ++run) {
        bool hooked = run < hookedRuns;
        int step = 1 + run % 11;
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) RunWriter(hooked ? step : 0, shared, queued);
        if (!hooked) {
            // A writer thread may take its time to start (sanitizers): the
            // delay counts from its first record.
            const uint32_t start = shared->acked;
            for (int i = 0; queued && i < 100000 && shared->acked == start; ++i) usleep(200);
            usleep(static_cast<useconds_t>((run * 397) % 4000));
            kill(pid, SIGKILL);
        }
        int st = 0;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(st)) << "writer ended by itself: " << st;
        if (hooked && run % 2 == 0) continue;
        std::string what = (hooked ? "step " + std::to_string(step) : "timed") + " run " + std::to_string(run);
        newest = CheckRestart(shared->acked, what);
        if (HasFailure()) break;
    }
    EXPECT_GT(newest, static_cast<uint32_t>(kRing + 50));  // the ring has wrapped

    // The next write leaves both copies and both pointers the same.
    TestLog log("Kill");
    InitOutput(log);
    ASSERT_TRUE(log.Write(SeqRecord(newest + 1).c_str()));
    EXPECT_EQ(file("Kill.log"), file("Kill.bak"));
    EXPECT_EQ(Pointer("Kill.fp0"), Pointer("Kill.fp1"));
    munmap(mem, sizeof(Shared));
}

TEST_F(CLogKillTest, WriterKilledAtAnyStepRestartsCleanly) { KillRuns(false, 160, 120); }

// The same through the writer thread: a kill loses at most the records still
// queued, never one confirmed, and leaves none torn.
TEST_F(CLogKillTest, QueuedWriterKilledAtAnyStepRestartsCleanly) { KillRuns(true, 80, 80); }

// Power cuts at every step of a run of writes that wraps the ring: after
// each, the log starts with every record whose write had returned, at most
// the one in hand besides, none torn, in order.
TEST_F(CLogTest, APowerCutLosesAtMostTheRecordInHand) {
    constexpr int kSize = 5;
    SetLogSize("Cut", std::to_string(kSize).c_str());
    DiskModel::folder = dir_;
    {
        TestLog log("Cut");
        InitOutput(log);
        for (uint32_t seq = 1; seq <= 3; ++seq) ASSERT_TRUE(log.Write(SeqRecord(seq).c_str()));
        plat::sync();
        DiskModel::durable = DiskModel::Now();
        g_cuts.clear();
        g_acked = 3;
        plat::sim::set_sync_observer(DiskModel::Observe);
        File2::stepHook = CutHere;
        for (uint32_t seq = 4; seq <= 13; ++seq) {
            ASSERT_TRUE(log.Write(SeqRecord(seq).c_str()));
            g_acked = seq;
        }
        File2::stepHook = nullptr;
        plat::sim::set_sync_observer(nullptr);
    }
    ASSERT_GE(g_cuts.size(), 40u);
    for (size_t c = 0; c < g_cuts.size(); ++c) {
        const Cut& cut = g_cuts[c];
        std::string what = "cut " + std::to_string(c) + ", acked " + std::to_string(cut.acked);
        std::string there = dir_ + "/cut" + std::to_string(c);
        ASSERT_EQ(mkdir(there.c_str(), 0700), 0);
        for (const auto& f : cut.disk) write_file(there + "/" + f.first, f.second);
        testsupport::WorkingDir in;
        ASSERT_TRUE(in.Enter(there));
        TestLog log("Cut");
        InitOutput(log);
        std::string main = testsupport::read_file(there + "/Cut.log");
        int count = static_cast<int>(main.size() / 8);
        ASSERT_GE(count, 1) << what;
        EXPECT_EQ(main.size() % 8, 0u) << what;
        int newestAt = (log.Position() - 1 + count) % count;
        uint32_t newest = SeqAt(main, newestAt);
        EXPECT_TRUE(newest == cut.acked || newest == cut.acked + 1) << what << ": newest " << newest;
        for (int k = 0; k < count; ++k) {
            int at = (newestAt - k + count) % count;
            uint32_t seq = SeqAt(main, at);
            EXPECT_EQ(GetLe32(reinterpret_cast<const unsigned char*>(main.data()) + 8 * at + 4), ~seq)
                << what << ": torn record " << at;
            bool inFlight = at == log.Position() && seq == newest + 1;
            EXPECT_TRUE(seq == newest - static_cast<uint32_t>(k) || inFlight) << what << ": record " << at;
        }
        ASSERT_TRUE(in.Leave());
        if (HasFailure()) break;
    }
}

}  // namespace
