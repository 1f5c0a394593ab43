/*
 * Checks that the configuration store survives being saved as two files, a main copy and a second
 * copy, each guarded by a flag file while it is written. A hook called at the steps of a save lets
 * the tests record the order, hold a save half way or make the disk refuse it. The first group
 * calls writeToFile directly and compares files, flags and console text. The second goes through
 * the delayed writer, which saves from its own thread after a wait on the simulated clock, so
 * those tests wait until it is idle before they look at the files.
 */
#include "core/acf_archive.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/acf_trigger.h"
#include "core/globals.h"
#include "core/section.h"
#include "core/sysutil.h"
#include "core/thread.h"
#include "platform/plat.h"
#include "platform/sim/sim_clock.h"
#include "tests/core/acf_test_util.h"
#include "tests/support/config_store.h"

using acftest::captured;
using acftest::fileForm;
using acftest::load;
using testsupport::file_exists;
using testsupport::read_file;
using testsupport::write_file;

namespace {

// The order of steps seen by the hook, appended to across saves until a test clears it. The mutex
// is there because saves may run on several threads.
std::vector<int> g_steps;
std::mutex g_steps_mutex;
// Section steps are dropped, so the expected lists need not depend on the sections in the store.
void recordStep(int step) {
    std::lock_guard<std::mutex> lock(g_steps_mutex);
    if (step != kAcfStepSection) g_steps.push_back(step);
}

// Gives each test a work folder and a small store of two sections. The save uses relative names
// and the checks use path(), and both mean the same files because the work folder is the current
// one. The hook is a global, so TearDown takes it out before the next test.
class AcfArchiveTest : public acftest::WorkFolderTest {
protected:
    void SetUp() override {
        WorkFolderTest::SetUp();
        captured([&] { ASSERT_EQ(load(store_, "[A]\nx=1\n[B]\ny=2\n"), 1); });
        g_steps.clear();
        acf_write_step_hook = recordStep;
        gData.acfFile = "acf.ini";
        gData.bacfFile = "bacf.ini";
    }
    void TearDown() override {
        acf_write_step_hook = nullptr;
        WorkFolderTest::TearDown();
    }
    std::string write() {
        return captured([&] { store_.writeToFile("acf.ini", "bacf.ini"); });
    }
    IniSection store_;
};

// The first copy is marked, written, synced and unmarked before the second is marked, so one
// complete file exists at any moment. A mark is synced before its file is opened, and the file is
// synced before the mark goes; otherwise a power cut could leave a half-written file without a
// mark.
const std::vector<int> kNormalOrder = {
    kAcfStepBegin,        kAcfStepMainMarked,       kAcfStepMainMarkSynced, kAcfStepMainOpened,
    kAcfStepMainClosed,   kAcfStepMainSynced,       kAcfStepMainUnmarked,   kAcfStepBackupMarked,
    kAcfStepBackupMarkSynced, kAcfStepBackupOpened, kAcfStepBackupFsynced,  kAcfStepBackupClosed,
    kAcfStepBackupSynced, kAcfStepBackupUnmarked,   kAcfStepEnd,
};

}  // namespace

TEST_F(AcfArchiveTest, CompleteWriteLeavesTwoEqualCopiesAndNoFlags) {
    std::string out = write();
    EXPECT_EQ(g_steps, kNormalOrder);
    EXPECT_EQ(read_file(path("acf.ini")), fileForm(store_));
    EXPECT_EQ(read_file(path("bacf.ini")), fileForm(store_));
    EXPECT_FALSE(file_exists(path("ACFflag")));
    EXPECT_FALSE(file_exists(path("BACFflag")));
    EXPECT_NE(out.find("deleting file: ACFflag\n"), std::string::npos);
    EXPECT_NE(out.find("deleting file: BACFflag\n"), std::string::npos);
}

namespace {
// Holds a save once its main copy is synced, until the test opens the gate.
std::mutex g_saveMutex;
std::condition_variable g_saveCv;
bool g_saveHeld = false, g_saveOpen = false;
// Blocks the saving thread inside the hook. Once the gate is open it returns at once, so the
// second save is not held.
void holdAfterMainSync(int step) {
    recordStep(step);
    if (step != kAcfStepMainSynced) return;
    std::unique_lock<std::mutex> lock(g_saveMutex);
    if (g_saveOpen) return;
    g_saveHeld = true;
    g_saveCv.notify_all();
    g_saveCv.wait(lock, [] { return g_saveOpen; });
}
}  // namespace

// A save takes its copy of the store and lets go of it: readers and edits
// (the scan's among them) go on while the save waits for the disk; a second
// save waits for the first and writes the edit after it.
TEST_F(AcfArchiveTest, ReadersAndEditsNeverWaitForASavesFlushes) {
    g_saveHeld = g_saveOpen = false;
    acf_write_step_hook = holdAfterMainSync;
    const std::string before = fileForm(store_);
    // Two saves at once: their console lines are left uncaptured.
    auto save = [&] { store_.writeToFile("acf.ini", "bacf.ini"); };
    std::thread first(save);
    {
        std::unique_lock<std::mutex> lock(g_saveMutex);
        ASSERT_TRUE(g_saveCv.wait_for(lock, std::chrono::seconds(30), [] { return g_saveHeld; }));
    }
    std::atomic<bool> done{false};
    std::thread reader([&] {
        EXPECT_EQ(std::string(store_.getFieldValue("A", "x").c_str()), "1");
        store_.editField("B", "y", "3");
        done = true;
    });
    // Polls for at most about 30 s instead of joining, so a reader stuck behind the save gives a
    // failed check and the gate below still opens.
    for (int i = 0; i < 30000 && !done; ++i) usleep(1000);
    EXPECT_TRUE(done.load()) << "a reader waited for the save";
    std::thread second(save);
    {
        std::lock_guard<std::mutex> lock(g_saveMutex);
        g_saveOpen = true;
    }
    g_saveCv.notify_all();
    first.join();
    reader.join();
    second.join();
    // Two full sequences, one after the other: a step of the second save between those of the
    // first would break the comparison.
    std::vector<int> twice = kNormalOrder;
    twice.insert(twice.end(), kNormalOrder.begin(), kNormalOrder.end());
    EXPECT_EQ(g_steps, twice) << "the saves ran into each other";
    // The edit reached the store while the first save was held. The files match the edited store
    // because the second save started after the edit.
    EXPECT_NE(before, fileForm(store_));
    EXPECT_EQ(read_file(path("acf.ini")), fileForm(store_));
    EXPECT_EQ(read_file(path("bacf.ini")), fileForm(store_));
}

TEST_F(AcfArchiveTest, FlagsHoldTheirNumbersWhileTheirCopyIsWritten) {
    std::string acfFlag, bacfFlag;
    // This hook replaces recordStep and copies each flag at the moment its file has just been
    // opened, since both flags are gone once the save ends.
    acf_write_step_hook = [](int step) {
        if (step == kAcfStepMainOpened) write_file("seen-acf", read_file("ACFflag"));
        if (step == kAcfStepBackupOpened) write_file("seen-bacf", read_file("BACFflag"));
    };
    write();
    EXPECT_EQ(read_file(path("seen-acf")), "3363\n");
    EXPECT_EQ(read_file(path("seen-bacf")), "6333\n");
}

// A mark left on the second copy means that the main copy is the complete one. The second copy is
// therefore rewritten before the main copy is touched, as the other order could leave both
// unfinished. It is not written again after the main copy.
TEST_F(AcfArchiveTest, UnfinishedSecondCopyIsRepairedFirstOnly) {
    write_file(path("bacf.ini"), "[A]\r\nx=");
    write_file(path("BACFflag"), "6333\n");
    std::string out = write();
    std::vector<int> expect = {kAcfStepBegin,        kAcfStepRepairOpened,   kAcfStepBackupFsynced,
                               kAcfStepBackupClosed, kAcfStepBackupSynced,   kAcfStepBackupUnmarked,
                               kAcfStepMainMarked,   kAcfStepMainMarkSynced, kAcfStepMainOpened,
                               kAcfStepMainClosed,   kAcfStepMainSynced,     kAcfStepMainUnmarked,
                               kAcfStepEnd};
    EXPECT_EQ(g_steps, expect);
    EXPECT_NE(out.find("section: BACF write file exists -> BAD BACF?, write BACF FIRST!\n"), std::string::npos);
    EXPECT_EQ(read_file(path("bacf.ini")), fileForm(store_));
    EXPECT_EQ(read_file(path("acf.ini")), fileForm(store_));
    EXPECT_FALSE(file_exists(path("BACFflag")));
}

// Rewriting a mark that is already there would open it empty for a moment,
// and a power cut then would let the start-up read the unfinished main copy.
TEST_F(AcfArchiveTest, MarkOfAnUnfinishedMainCopyIsKeptAsItIs) {
    write_file(path("acf.ini"), "[A]\r\nx=");
    write_file(path("ACFflag"), "3363\n");
    write();
    std::vector<int> expect = kNormalOrder;
    // Just the step that creates the mark is missing; the mark is still synced before the main
    // copy is opened.
    expect.erase(std::find(expect.begin(), expect.end(), kAcfStepMainMarked));
    EXPECT_EQ(g_steps, expect);
    EXPECT_EQ(read_file(path("acf.ini")), fileForm(store_));
    EXPECT_FALSE(file_exists(path("ACFflag")));
}

// A flag file counts as a mark by its number and not by being there. With any of these texts the
// save runs in the normal order, without the repair.
TEST_F(AcfArchiveTest, OtherFlagNumbersMarkNothing) {
    for (const char* text : {"6334\n", "garbage", "", "99999999999999999999\n", "-6333\n", " 1\n"}) {
        write_file(path("BACFflag"), text);
        g_steps.clear();
        write();
        EXPECT_EQ(g_steps, kNormalOrder) << "flag '" << text << "'";
    }
}

// Leading blanks are skipped and reading stops at the first character that is no digit, so
// "3363abc" gives 3363. A number too large ends at 2147483647. Text without a number gives 0, as a
// missing file does, and the exists flag tells the two apart.
TEST(AcfFlagReader, ReadsAsPercentD) {
    std::string dir = testsupport::make_temp_dir("flag");
    std::string f = dir + "/flag";
    struct Case {
        const char* text;
        int value;
    } cases[] = {{"3363\n", 3363}, {"3363", 3363}, {"  6333\n", 6333}, {"3363abc", 3363}, {"abc", 0},
                 {"", 0},          {"-5\n", -5},    {"99999999999999999999", 2147483647}};
    for (const Case& c : cases) {
        write_file(f, c.text);
        // Starts at the opposite of the expected answer, so the check shows that the call sets it.
        bool exists = false;
        EXPECT_EQ(ReadAcfFlag(f.c_str(), &exists), c.value) << c.text;
        EXPECT_TRUE(exists);
    }
    bool exists = true;
    EXPECT_EQ(ReadAcfFlag((dir + "/none").c_str(), &exists), 0);
    EXPECT_FALSE(exists);
    testsupport::remove_tree(dir);
}

// A directory in the flag's place makes opening it for writing fail. The save then stops before
// either copy: the old main copy stays and no second copy appears.
TEST_F(AcfArchiveTest, MainCopyIsNotTouchedWithoutItsMark) {
    write_file(path("acf.ini"), "old main");
    ASSERT_EQ(mkdir(path("ACFflag").c_str(), 0700), 0);  // cannot be created, even by root
    std::string out = write();
    EXPECT_NE(out.find("section: error opening ACFflag file for writing\n"), std::string::npos);
    EXPECT_NE(out.find("ACF: cannot write ACFflag: Is a directory"), std::string::npos) << out;
    EXPECT_EQ(read_file(path("acf.ini")), "old main");
    EXPECT_FALSE(file_exists(path("bacf.ini")));
}

// The mark is made before the open fails and has to stay, as it tells that the main copy can't be
// relied on. The save must not go on to the second copy, which is the complete one now.
TEST_F(AcfArchiveTest, UnopenableMainCopyKeepsItsMarkAndTheSecondCopy) {
    write_file(path("bacf.ini"), "old second");
    std::string out = captured([&] { store_.writeToFile("nodir/acf.ini", "bacf.ini"); });
    EXPECT_NE(out.find("The requested file: nodir/acf.ini does not exist and the error code is 2.\n"),
              std::string::npos);
    EXPECT_NE(out.find("ACF: cannot open nodir/acf.ini: No such file or directory"), std::string::npos) << out;
    EXPECT_EQ(read_file(path("ACFflag")), "3363\n");
    EXPECT_EQ(read_file(path("bacf.ini")), "old second");
}

// The main copy was already finished and unmarked when the second one failed, so just BACFflag
// remains.
TEST_F(AcfArchiveTest, UnopenableSecondCopyKeepsItsMark) {
    std::string out = captured([&] { store_.writeToFile("acf.ini", "nodir/bacf.ini"); });
    EXPECT_NE(out.find("The requested file: nodir/bacf.ini does not exist and the error code is 2.\n"),
              std::string::npos);
    EXPECT_EQ(read_file(path("BACFflag")), "6333\n");
    EXPECT_EQ(read_file(path("acf.ini")), fileForm(store_));
    EXPECT_FALSE(file_exists(path("ACFflag")));
}

// The repair comes first and fails here. The main copy is then the last complete one, so the save
// ends without marking or opening it.
TEST_F(AcfArchiveTest, UnrepairableSecondCopyLeavesTheMainCopyAlone) {
    write_file(path("acf.ini"), "complete main");
    write_file(path("BACFflag"), "6333\n");
    std::string out = captured([&] { store_.writeToFile("acf.ini", "nodir/bacf.ini"); });
    EXPECT_NE(out.find("section: ACF not written, BACF could not be repaired"), std::string::npos);
    EXPECT_EQ(read_file(path("acf.ini")), "complete main");
    EXPECT_FALSE(file_exists(path("ACFflag")));
}

// One call lacks the main name and the other the second name. Both must end before a flag or a
// main copy is made, even when the main name is good.
TEST_F(AcfArchiveTest, EmptyNamesWriteNothing) {
    std::string out = captured([&] {
        store_.writeToFile("", "bacf.ini");
        store_.writeToFile("acf.ini", static_cast<const char*>(nullptr));
    });
    EXPECT_NE(out.find("The requested file:  does not exist"), std::string::npos);
    EXPECT_FALSE(file_exists(path("ACFflag")));
    EXPECT_FALSE(file_exists(path("acf.ini")));
}

// A full file system, made with a file-size limit in a child: the copy that
// failed keeps its mark, the other copy stays as it was.
namespace {
int g_limitAtStep = -1;
// From the chosen step on, no file can grow past 200 bytes. The flags are a few bytes long and
// still fit, while a large store does not.
void limitAt(int step) {
    if (step == g_limitAtStep) {
        struct rlimit lim = {200, 200};
        setrlimit(RLIMIT_FSIZE, &lim);
    }
}

// The limit is set in a child because an ordinary process can't raise its hard limit again.
// SIGXFSZ is ignored so that a write past the limit returns an error instead of killing the child.
// _exit keeps the child from running the test program's exit code, and since it does not flush
// stdio, that is done by hand. The result is the raw wait status, 0 for a normal exit with code 0.
int runWithFileLimit(IniSection& s, int step) {
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        g_limitAtStep = step;
        acf_write_step_hook = limitAt;
        s.writeToFile("acf.ini", "bacf.ini");
        fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}
}  // namespace

TEST_F(AcfArchiveTest, FullDiskNeverLosesTheLastCompleteCopy) {
    IniSection big;
    captured([&] { load(big, acftest::shippedDefaults()); });
    // Well over the 200-byte limit, so the large store is sure not to fit.
    ASSERT_GT(fileForm(big).size(), 1000u);
    std::string old = fileForm(store_);
    write();

    // The main copy does not fit: ACFflag stays, bacf.ini keeps the old store.
    EXPECT_EQ(runWithFileLimit(big, kAcfStepMainMarkSynced), 0);
    EXPECT_EQ(read_file(path("ACFflag")), "3363\n");
    EXPECT_EQ(read_file(path("bacf.ini")), old);
    // The limit came into force after the mark was synced and before the main copy was opened, so
    // the file was cut short.
    EXPECT_LT(read_file(path("acf.ini")).size(), fileForm(big).size());

    // A later write that fits puts both copies right again.
    write();
    EXPECT_EQ(read_file(path("acf.ini")), old);
    EXPECT_FALSE(file_exists(path("ACFflag")));

    // The second copy does not fit: BACFflag stays, acf.ini is complete.
    EXPECT_EQ(runWithFileLimit(big, kAcfStepBackupMarkSynced), 0);
    // This time the limit starts after the main copy is finished, so the new store is complete
    // there and the second copy is the one that fails.
    EXPECT_EQ(read_file(path("acf.ini")), fileForm(big));
    EXPECT_EQ(read_file(path("BACFflag")), "6333\n");
    EXPECT_FALSE(file_exists(path("ACFflag")));
}

// ---- delayed writer ----------------------------------------------------------

namespace {
// Atomic because the hook counts on the writer's thread while the test reads.
std::atomic<int> g_mainWrites{0};
std::atomic<int> g_backupWrites{0};
std::atomic<uint64_t> g_lastWriteMs{0};
// The time is taken at the beginning of a save, in milliseconds of the simulated clock, so it is
// also set for a save that fails later.
void countWrites(int step) {
    if (step == kAcfStepBegin) g_lastWriteMs = plat::monotonic_ms();
    if (step == kAcfStepMainOpened) ++g_mainWrites;
    if (step == kAcfStepBackupOpened) ++g_backupWrites;
}

// Runs the delayed writer on a fast clock, with console output captured for the whole test. The
// writer holds a pointer to store_, so TearDown waits for it to finish before the hook and the
// store go away.
class AcfDelayedTest : public AcfArchiveTest {
protected:
    void SetUp() override {
        AcfArchiveTest::SetUp();
        Acf.init();
        g_mainWrites = 0;
        g_backupWrites = 0;
        acf_write_step_hook = countWrites;
        plat::sim::clock_set_rate(200.0);  // 2 s of delay in 10 ms
        fflush(stdout);
        testing::internal::CaptureStdout();
    }
    void TearDown() override {
        waitIdle();
        fflush(stdout);
        testing::internal::GetCapturedStdout();
        AcfArchiveTest::TearDown();
    }
    // Gives up after about 10 s of real time, whatever the rate of the simulated clock.
    void waitIdle() {
        for (int i = 0; i < 20000 && Acf.busy(); ++i) usleep(500);
        ASSERT_FALSE(Acf.busy());
    }
};
}  // namespace

// Ten requests inside the 2 s delay share one writer. It reads the store when it writes, not when
// it was asked, so both files hold the last edit, x=9.
TEST_F(AcfDelayedTest, BurstGivesOneWriteOfEachCopy) {
    for (int i = 0; i < 10; ++i) {
        store_.editField("A", "x", std::to_string(i).c_str());
        Acf.waitnflush_acf(2, &store_);
    }
    waitIdle();
    EXPECT_EQ(g_mainWrites.load(), 1);
    EXPECT_EQ(g_backupWrites.load(), 1);
    EXPECT_EQ(read_file(path("acf.ini")), fileForm(store_));
    EXPECT_EQ(read_file(path("bacf.ini")), fileForm(store_));

    // After the write a new request starts a new writer.
    Acf.waitnflush_acf(2, &store_);
    waitIdle();
    EXPECT_EQ(g_mainWrites.load(), 2);
}

// A delay of zero or less becomes 10 s. Later requests do not shorten the wait: if the 1 s request
// counted in the first case, the save would begin after about 1000 ms and miss the lower bound of
// 2000.
TEST_F(AcfDelayedTest, DelayIsCountedFromTheFirstRequest) {
    struct Case {
        int seconds;
        uint64_t ms;
    } cases[] = {{2, 2000}, {0, 10000}, {-5, 10000}, {60, 60000}};
    // Slower than the other delayed tests: the upper bound must survive a
    // busy machine (5 s of slack is 250 ms here).
    plat::sim::clock_set_rate(20.0);
    for (const Case& c : cases) {
        uint64_t start = plat::monotonic_ms();
        Acf.waitnflush_acf(c.seconds, &store_);
        Acf.waitnflush_acf(1, &store_);  // folded: its delay is ignored
        waitIdle();
        uint64_t took = g_lastWriteMs.load() - start;
        EXPECT_GE(took, c.ms) << c.seconds;
        EXPECT_LT(took, c.ms + 5000) << c.seconds;
    }
}

namespace {
std::mutex g_gateMutex;
std::condition_variable g_gateCv;
bool g_gateOpen = false;
std::atomic<bool> g_inWrite{false};
// The count is raised before it is compared, so the first save stops here and the later ones pass.
void holdFirstWrite(int step) {
    countWrites(step);
    if (step == kAcfStepMainOpened && g_mainWrites.load() == 1) {
        g_inWrite = true;
        std::unique_lock<std::mutex> lock(g_gateMutex);
        g_gateCv.wait(lock, [] { return g_gateOpen; });
    }
}
}  // namespace

TEST_F(AcfDelayedTest, RequestDuringAWriteIsNotLost) {
    g_gateOpen = false;
    g_inWrite = false;
    acf_write_step_hook = holdFirstWrite;
    Acf.waitnflush_acf(2, &store_);
    for (int i = 0; i < 20000 && !g_inWrite; ++i) usleep(500);
    ASSERT_TRUE(g_inWrite.load());

    // The edit comes while the write is held, then asks again.
    std::thread editor([&] {
        store_.editField("A", "late", "edit");
        Acf.waitnflush_acf(2, &store_);
    });
    // Leaves the editor time to make its request while the save is still held. It has a thread of
    // its own so that, should its calls wait for the save, this thread can still open the gate.
    usleep(20000);
    {
        std::lock_guard<std::mutex> lock(g_gateMutex);
        g_gateOpen = true;
    }
    g_gateCv.notify_all();
    editor.join();
    waitIdle();
    // The held save had taken its copy before the edit, so a second save is needed to bring "late"
    // to the disk.
    EXPECT_EQ(g_mainWrites.load(), 2);
    EXPECT_NE(read_file(path("acf.ini")).find("late=edit"), std::string::npos);
    EXPECT_NE(read_file(path("bacf.ini")).find("late=edit"), std::string::npos);
}

// With no thread to wait in, the save is done inside the call and the 60 s delay is skipped. That
// is why the checks follow without waiting.
TEST_F(AcfDelayedTest, WriterThatCannotStartWritesAtOnce) {
    thread_fail_next_creates(1);
    store_.editField("A", "x", "now");
    Acf.waitnflush_acf(60, &store_);
    EXPECT_FALSE(Acf.busy());
    EXPECT_EQ(g_mainWrites.load(), 1);
    EXPECT_NE(read_file(path("acf.ini")).find("x=now"), std::string::npos);
}

// The trigger takes no store and works on the global one, so store_ is put in its place and the
// former one is restored after the writer has finished.
TEST_F(AcfDelayedTest, TriggerSetsEveryChangeByteAndWritesTheLiveStore) {
    for (auto& c : gFlags.change) c = 0;
    IniSection* before = gData.acf;
    testsupport::use_store(&store_);
    TriggerACFReadAndWrite();
    for (auto& c : gFlags.change) EXPECT_EQ(c.load(), 0xFF);
    EXPECT_TRUE(Acf.busy());
    waitIdle();
    testsupport::use_store(before);
    EXPECT_EQ(g_mainWrites.load(), 1);
    EXPECT_EQ(read_file(path("acf.ini")), fileForm(store_));
}

// A change the disk refused (here the flag cannot be made, as on a full
// disk) is written once the disk takes it again, whichever way it was asked
// for: the delayed writer, or the web's write after a POST.
TEST_F(AcfDelayedTest, RefusedWriteIsTriedAgainUntilTheDiskTakesIt) {
    // WriteACF takes no store either, so the test makes store_ the live one for both ways.
    const struct {
        const char* name;
        void (*ask)(IniSection*);
    } ways[] = {
        {"delayed writer", [](IniSection* s) { Acf.waitnflush_acf(2, s); }},
        {"write after a POST", [](IniSection*) { WriteACF(); }},
    };
    IniSection* before = gData.acf;
    testsupport::use_store(&store_);
    int n = 0;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // A new value for each way, so the second round can't pass on what the first one wrote.
        std::string value = "kept" + std::to_string(++n);
        ASSERT_EQ(mkdir(path("ACFflag").c_str(), 0755), 0);
        store_.editField("A", "x", value.c_str());
        // Zero stands for no attempt yet; the hook sets the time when a save begins, even one that
        // is refused.
        g_lastWriteMs = 0;
        way.ask(&store_);
        for (int i = 0; i < 20000 && g_lastWriteMs == 0; ++i) usleep(500);
        usleep(20000);  // the attempt ends; the next is 60 s of the clock away
        EXPECT_EQ(read_file(path("acf.ini")).find("x=" + value), std::string::npos);
        EXPECT_TRUE(Acf.busy()) << "nothing left to write the change";
        ASSERT_EQ(rmdir(path("ACFflag").c_str()), 0);
        // The retry is due after 60 s of the clock, about 0.3 s at this rate, well inside the
        // limit of waitIdle.
        waitIdle();
        EXPECT_NE(read_file(path("acf.ini")).find("x=" + value), std::string::npos);
        EXPECT_NE(read_file(path("bacf.ini")).find("x=" + value), std::string::npos);
        EXPECT_FALSE(file_exists(path("ACFflag")));
    }
    testsupport::use_store(before);
}
