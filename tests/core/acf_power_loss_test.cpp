// Power loss during the two-copy write: the write runs in a child that is
// killed at every step of the protocol (and after random delays), and the
// start-up choice of copy must then give a complete store holding the old or
// the new settings.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/acf_archive.h"
#include "core/globals.h"
#include "core/section.h"
#include "platform/sim/sim_env.h"
#include "tests/core/acf_test_util.h"
#include "web/network_data_manager.h"

using acftest::captured;
using acftest::fileForm;
using acftest::load;
using acftest::textForm;
using testsupport::file_exists;
using testsupport::read_file;
using testsupport::write_file;

namespace {

// ---- the child's side --------------------------------------------------------
// The hook counts its calls and kills the process at call g_killAt. With
// g_loseUnsynced it first plays the part of the page cache that a power cut
// loses. What is safe on the disk follows the write's real fsync and sync
// calls, seen through the platform layer: each of the four files keeps the
// content it had at its last sync, and at the cut a file changed since then
// is left as it was then, as it is now, or cut short. Namespace changes reach
// the disk in order, so a removed flag stays removed.
int g_killAt = -1;
int g_calls = 0;
bool g_loseUnsynced = false;
bool g_worstCut = false;  // the cut that hurts most instead of a random one
int g_skipSync = -1;      // this sync call is treated as never made
int g_syncs = 0;
unsigned g_seed = 1;
bool g_backupOpen = false;

const char* const kFiles[] = {"acf.ini", "bacf.ini", "ACFflag", "BACFflag"};
constexpr int kFileCount = 4;
constexpr int kFirstFlag = 2;

struct Content {
    bool exists = false;
    std::string bytes;
    bool operator==(const Content& o) const { return exists == o.exists && bytes == o.bytes; }
};
Content g_durable[kFileCount];

Content current(int i) {
    Content c;
    c.exists = file_exists(kFiles[i]);
    if (c.exists) c.bytes = read_file(kFiles[i]);
    return c;
}

void recordSynced(int fd) {
    if (g_syncs++ == g_skipSync) return;
    std::string name;
    if (fd >= 0) {
        char link[512];
        ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
        if (n <= 0) return;
        link[n] = '\0';
        name = link;
        name = name.substr(name.rfind('/') + 1);
    }
    for (int i = 0; i < kFileCount; ++i)
        if (fd < 0 || name == kFiles[i]) g_durable[i] = current(i);
}

void put(int i, const Content& c) {
    if (!c.exists) {
        unlink(kFiles[i]);
        return;
    }
    int fd = open(kFiles[i], O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || write(fd, c.bytes.data(), c.bytes.size()) != static_cast<ssize_t>(c.bytes.size())) _exit(90);
    close(fd);
}

// What a flag file says about its copy at start-up.
bool marks(int flag, const Content& c) {
    return c.exists && c.bytes == (flag == kFirstFlag ? "3363\n" : "6333\n");
}

void cutPower() {
    for (int i = 0; i < kFileCount; ++i) {
        Content now = current(i);
        const Content& was = g_durable[i];
        if (now == was || !now.exists) continue;
        Content cut = now;
        cut.bytes.resize(rand_r(&g_seed) % (now.bytes.size() + 1));
        if (g_worstCut) {
            // Flags lose their mark, copies their tail.
            if (i >= kFirstFlag) cut = marks(i, was) ? Content{true, ""} : was;
            else cut.bytes.resize(now.bytes.size() / 2);
            put(i, cut);
            continue;
        }
        unsigned pick = rand_r(&g_seed) % 3;
        put(i, pick == 0 ? was : pick == 1 ? now : cut);
    }
}

void powerCutHook(int step) {
    if (step == kAcfStepRepairOpened || step == kAcfStepBackupOpened) g_backupOpen = true;
    if (g_calls++ != g_killAt) return;
    if (g_loseUnsynced) cutPower();
    kill(getpid(), SIGKILL);
}

// Kills at the first section written to bacf.ini after it was opened.
void killInSecondCopy(int step) {
    if (step == kAcfStepRepairOpened || step == kAcfStepBackupOpened) g_backupOpen = true;
    if (step == kAcfStepSection && g_backupOpen) kill(getpid(), SIGKILL);
}

struct ChildRun {
    int status = 0;
    int calls = 0;
};

// Writes the store in a child. killAt -1 runs to the end and reports the
// number of hook calls as the exit status; delayUs >= 0 kills the child that
// long after it started writing instead.
ChildRun runChild(IniSection& s, void (*hook)(int), int killAt, bool lose, unsigned seed, long delayUs = -1) {
    int ready[2];
    if (pipe(ready) != 0) return {};
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        g_killAt = killAt;
        g_calls = 0;
        g_loseUnsynced = lose;
        g_seed = seed;
        g_backupOpen = false;
        g_syncs = 0;
        for (int i = 0; i < kFileCount; ++i) g_durable[i] = current(i);
        plat::sim::set_sync_observer(recordSynced);
        acf_write_step_hook = hook;
        char go = 'g';
        if (write(ready[1], &go, 1) != 1) _exit(91);
        s.writeToFile("acf.ini", "bacf.ini");
        _exit(g_calls & 0xFF);
    }
    close(ready[1]);
    char go;
    if (read(ready[0], &go, 1) == 1 && delayUs >= 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
        kill(pid, SIGKILL);
    }
    close(ready[0]);
    ChildRun r;
    waitpid(pid, &r.status, 0);
    if (WIFEXITED(r.status)) r.calls = WEXITSTATUS(r.status);
    return r;
}

// ---- the test's side -----------------------------------------------------------

class AcfPowerLossTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Syncs cost nothing on a memory file system; a SIGKILL keeps what
        // reached the page cache either way.
        struct stat st;
        std::string base = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "";
        if (!base.empty()) {
            std::string tmpl = base + "/ctrl-acfcut-XXXXXX";
            std::vector<char> buf(tmpl.begin(), tmpl.end());
            buf.push_back('\0');
            if (mkdtemp(buf.data())) dir_ = buf.data();
        }
        if (dir_.empty()) dir_ = testsupport::make_temp_dir("acfcut");
        ASSERT_FALSE(dir_.empty());
        plat::sim::set_dir(dir_);
        ASSERT_TRUE(cwd_.Enter(dir_));
        write_file("filelist.txt", read_file(testsupport::source_dir() + "/config/filelist.txt"));

        captured([&] {
            ASSERT_EQ(load(settings_[0], acftest::shippedDefaults()), 1);
            load(settings_[1], acftest::shippedDefaults());
            load(settings_[2], acftest::shippedDefaults());
            settings_[1].editField("OnOffSetpoints", "A1SetPoint", "1800");
            settings_[1].editField("Sensors", "S1Name", "Tower");
            settings_[1].editField("Extra", "k", "v");
            settings_[2].editField("Relays", "R2Type", "A");
            settings_[2].editField("OnOffSetpoints", "A2SetPoint", "900");
            settings_[2].removeSection("RSI LSI");
        });
        for (int i = 0; i < 3; ++i) text_[i] = textForm(settings_[i]);
        captured([&] { settings_[0].writeToFile("acf.ini", "bacf.ini"); });
        loaded_ = 0;
    }
    void TearDown() override {
        acf_write_step_hook = nullptr;
        if (!cwd_.Leave()) ADD_FAILURE() << "chdir back";
        if (!getenv("CTRL_KEEP_TEST_DIRS")) testsupport::remove_tree(dir_);
    }

    // The start-up choice of copy; gives the index of the settings it loaded.
    int startUp() {
        captured([&] { gNDM.initQuellmark(1); });
        EXPECT_NE(gData.acf, nullptr);
        std::string got = textForm(*gData.acf);
        for (int i = 0; i < 3; ++i)
            if (got == text_[i]) return i;
        return -1;
    }

    std::string state() {
        std::string s;
        for (const char* f : {"ACFflag", "BACFflag"})
            s += std::string(f) + (file_exists(f) ? "='" + read_file(f) + "' " : " absent ");
        for (const char* f : {"acf.ini", "bacf.ini"}) s += std::string(f) + " " + std::to_string(read_file(f).size()) + " ";
        return s;
    }

    // What the flag rules promise after any cut: every copy without its mark
    // is complete (old or new settings), and one copy is without its mark.
    std::string brokenPromise() {
        int unmarked = 0;
        for (int copy = 0; copy < 2; ++copy) {
            if (marks(kFirstFlag + copy, current(kFirstFlag + copy))) continue;
            ++unmarked;
            std::string text = read_file(kFiles[copy]);
            bool whole = false;
            for (IniSection& s : settings_) whole = whole || text == fileForm(s);
            if (!whole) return std::string(kFiles[copy]) + " unmarked but not complete; " + state();
        }
        return unmarked ? "" : "both copies marked; " + state();
    }

    // Writes the next settings with a cut, then checks the start-up choice.
    void cutAndCheck(const char* how, int killAt, bool lose, unsigned seed, long delayUs) {
        int target = (loaded_ + 1 + static_cast<int>(seed % 2)) % 3;
        // Old settings: whatever complete copy was on disk before this write.
        // A repaired second copy can hold newer settings than the one loaded.
        bool before[3] = {false, false, false};
        before[loaded_] = true;
        for (const char* f : {"acf.ini", "bacf.ini"})
            for (int i = 0; i < 3; ++i)
                if (read_file(f) == fileForm(settings_[i])) before[i] = true;
        runChild(settings_[target], powerCutHook, killAt, lose, seed, delayUs);
        std::string broken = brokenPromise();
        ASSERT_EQ(broken, "") << how << " kill " << killAt << " delay " << delayUs << " lose " << lose;
        int got = startUp();
        ASSERT_TRUE(got >= 0 && (before[got] || got == target))
            << how << " kill " << killAt << " delay " << delayUs << " lose " << lose << ": loaded " << got
            << ", old " << loaded_ << ", new " << target << "; " << state();
        if (got == target) ++newSeen_;
        else ++oldSeen_;
        loaded_ = got;
    }

    std::string dir_;
    testsupport::WorkingDir cwd_;
    IniSection settings_[3];
    std::string text_[3];
    int loaded_ = 0;
    int oldSeen_ = 0, newSeen_ = 0;
};

}  // namespace

// The cuts in six parts that run side by side: every step of a whole write in
// two halves, as a plain kill and with the unsynced data lost, then cuts at
// random moments in two sets.
class AcfPowerLossCuts : public AcfPowerLossTest, public testing::WithParamInterface<int> {};

TEST_P(AcfPowerLossCuts, EveryCutLeavesOneCompleteCopyOfOldOrNew) {
    ASSERT_EQ(startUp(), 0);
    // How many steps a whole write has, and how long it takes.
    auto t0 = std::chrono::steady_clock::now();
    ChildRun whole = runChild(settings_[1], powerCutHook, -1, false, 1);
    auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_TRUE(WIFEXITED(whole.status));
    int steps = whole.calls;
    ASSERT_GT(steps, 40);
    ASSERT_LT(steps, 255);
    ASSERT_EQ(startUp(), 1);
    loaded_ = 1;

    int part = GetParam();
    int runs = 0;
    if (part < 4) {
        bool lose = part >= 2;
        bool late = part % 2 == 1;
        for (int k = late ? steps / 2 : 0; k < (late ? steps : steps / 2); ++k, ++runs) {
            cutAndCheck("step", k, lose, static_cast<unsigned>(k * 7 + lose), -1);
            if (HasFatalFailure()) return;
        }
        // Early cuts keep the old settings, the last ones already the new.
        EXPECT_GT(late ? newSeen_ : oldSeen_, 0);
    } else {
        std::mt19937 rng(12345 + part);
        long window = took > 0 ? static_cast<long>(took) : 2000;
        for (int i = 0; i < 50; ++i, ++runs) {
            long delay = static_cast<long>(rng() % static_cast<unsigned>(window + 1));
            cutAndCheck("delay", -1, false, static_cast<unsigned>(i), delay);
            if (HasFatalFailure()) return;
        }
        // Where a random cut lands depends on the machine's load: these
        // only add moments the steps above do not reach.
    }
    RecordProperty("runs", runs);
    RecordProperty("steps", steps);
    RecordProperty("old", oldSeen_);
    RecordProperty("new", newSeen_);
}

INSTANTIATE_TEST_SUITE_P(Parts, AcfPowerLossCuts, testing::Range(0, 6));

TEST_F(AcfPowerLossTest, NextWriteRepairsAnUnfinishedSecondCopyFirst) {
    ChildRun cut = runChild(settings_[1], killInSecondCopy, -1, false, 1);
    ASSERT_TRUE(WIFSIGNALED(cut.status));
    EXPECT_EQ(read_file("BACFflag"), "6333\n");
    EXPECT_LT(read_file("bacf.ini").size(), fileForm(settings_[1]).size());
    EXPECT_EQ(read_file("acf.ini"), fileForm(settings_[1]));

    // A cut during the repair still leaves the complete main copy.
    ChildRun again = runChild(settings_[2], killInSecondCopy, -1, false, 1);
    ASSERT_TRUE(WIFSIGNALED(again.status));
    EXPECT_EQ(read_file("acf.ini"), fileForm(settings_[1]));

    // The start-up writes both copies once it has loaded one: that write
    // repairs the second copy before it touches the main one.
    static std::vector<int> steps;
    steps.clear();
    acf_write_step_hook = [](int step) {
        if (step != kAcfStepSection) steps.push_back(step);
    };
    EXPECT_EQ(startUp(), 1);
    acf_write_step_hook = nullptr;
    std::vector<int> expect = {kAcfStepBegin,        kAcfStepRepairOpened,   kAcfStepBackupFsynced,
                               kAcfStepBackupClosed, kAcfStepBackupSynced,   kAcfStepBackupUnmarked,
                               kAcfStepMainMarked,   kAcfStepMainMarkSynced, kAcfStepMainOpened,
                               kAcfStepMainClosed,   kAcfStepMainSynced,     kAcfStepMainUnmarked,
                               kAcfStepEnd};
    EXPECT_EQ(steps, expect);
    EXPECT_EQ(read_file("bacf.ini"), fileForm(settings_[1]));
    EXPECT_EQ(read_file("acf.ini"), fileForm(settings_[1]));
    EXPECT_FALSE(file_exists("BACFflag"));
    EXPECT_FALSE(file_exists("ACFflag"));

    captured([&] { settings_[2].writeToFile("acf.ini", "bacf.ini"); });
    EXPECT_EQ(startUp(), 2);
}

// The model of the disk above follows the write's own sync calls: with any
// one of the syncs that order a mark before its copy, or a copy before its
// mark's removal, left out, some cut breaks the flag rules.
TEST_F(AcfPowerLossTest, ModelCatchesEachMissingSync) {
    // Where the syncs fall among the steps of a whole write.
    static std::vector<int> syncAfterCall, lastStep;
    static int calls, step;
    syncAfterCall.clear();
    lastStep.clear();
    calls = 0;
    step = -1;
    acf_write_step_hook = [](int s) {
        ++calls;
        step = s;
    };
    plat::sim::set_sync_observer([](int) {
        syncAfterCall.push_back(calls);
        lastStep.push_back(step);
    });
    captured([&] { settings_[1].writeToFile("acf.ini", "bacf.ini"); });
    plat::sim::set_sync_observer(nullptr);
    acf_write_step_hook = nullptr;
    ASSERT_GE(syncAfterCall.size(), 5u);

    int guarded = 0;
    for (size_t k = 0; k < syncAfterCall.size(); ++k) {
        if (lastStep[k] != kAcfStepMainMarked && lastStep[k] != kAcfStepMainClosed &&
            lastStep[k] != kAcfStepBackupMarked)
            continue;
        ++guarded;
        int until = k + 1 < syncAfterCall.size() ? syncAfterCall[k + 1] : calls;
        for (int skip = 0; skip < 2; ++skip) {
            bool broke = false;
            for (int killAt = syncAfterCall[k]; killAt < until && !broke; ++killAt) {
                captured([&] { settings_[0].writeToFile("acf.ini", "bacf.ini"); });
                g_worstCut = true;
                g_skipSync = skip ? static_cast<int>(k) : -1;
                runChild(settings_[1], powerCutHook, killAt, true, 1);
                g_worstCut = false;
                g_skipSync = -1;
                broke = !brokenPromise().empty();
            }
            EXPECT_EQ(broke, skip == 1) << "sync " << k << " after step " << lastStep[k] << (skip ? " left out" : "");
        }
    }
    EXPECT_EQ(guarded, 3);
}
