// Upgrades killed at many points, from a USB stick and from the network:
// each file the script installs is afterwards the old one or the new one
// whole, never a part of a program that the board would start.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>

#include "core/replace_file.h"
#include "net/local_upgrade.h"
#include "net/snc.h"
#include "tests/net/folder_source.h"
#include "tests/net/upgrade_fixture.h"
#include "tests/net/usb_upgrade_file.h"

using testsupport::file_exists;
using testsupport::read_file;
using testsupport::write_file;

namespace {

// Bounds the number of forked upgrades per source: at most 30 spread points and the last step.
constexpr int kMaxKillPoints = 30;

// The step of the upgrade at which the child kills itself; 0: none.
long gKillAt = 0;
// Both counters are set in the child after the fork, so the parent's copies stay 0 and no count
// carries over from one run to the next.
long gSteps = 0;
// Serves as the replace_step_hook and is also called directly by BlockSource, so file replacement
// and transfer share one numbering. SIGKILL cannot be caught: no destructor runs and no buffer is
// flushed, much as when power is lost to the program. With gKillAt at 0 the raised count never
// matches.
void CountStep(int) {
    if (++gSteps == gKillAt) raise(SIGKILL);
}

// A server whose transfers come in blocks, so a kill finds the middle of
// one as it finds the middle of a write.
class BlockSource : public upgradetest::FolderSource {
public:
    using FolderSource::FolderSource;
    // Fetches the file whole first, then writes it to its target in blocks, each followed by a
    // step. A program of 700 KiB gives 11 steps, since 10 blocks of 64 KiB cover 640 KiB and the
    // last holds 60.
    bool GetFile(const char* remote, const char* local, int size) override {
        std::string whole = dir() + "/whole";
        if (!FolderSource::GetFile(remote, whole.c_str(), size)) return false;
        std::string content = read_file(whole);
        unlink(whole.c_str());
        FILE* f = fopen(local, "wb");
        if (!f) return false;
        for (size_t at = 0; at < content.size(); at += kBlock) {
            fwrite(content.data() + at, 1, std::min(kBlock, content.size() - at), f);
            // Without the flush a kill would lose the block in the stdio buffer, and the file
            // would not show the partial state this step stands for.
            fflush(f);
            CountStep(kReplaceWritten);
        }
        return fclose(f) == 0;
    }
    // The scratch copy lies one level above the varotek folder, so a kill cannot leave it among
    // the files the test lists there.
    static std::string dir() { return plat::path("/home"); }
    static constexpr size_t kBlock = 64 * 1024;
};

class UpgradeKillTest : public upgradetest::UpgradeTest {
protected:
    void SetUp() override {
        UpgradeTest::SetUp();
        // The four contents differ in letter and size, so any mix of old and new, or a cut file,
        // equals neither version.
        oldProgram_ = Pattern('o', 300 * 1024);
        newProgram_ = Pattern('n', 700 * 1024);
        oldPlugin_ = Pattern('p', 90 * 1024);
        newPlugin_ = Pattern('q', 200 * 1024);
    }
    // Puts a digit at the start of each 4096-byte page, the page number modulo 10: offset 8192
    // holds 2. A page that is lost or moved therefore tends to show in the comparison even where
    // the length is right.
    static std::string Pattern(char c, size_t size) {
        std::string s(size, c);
        for (size_t i = 0; i < size; i += 4096) s[i] = static_cast<char>('0' + i / 4096 % 10);
        return s;
    }
    // What killed attempts left stays unless `fresh`: the next upgrade has to
    // clear it.
    void Install(bool fresh = true) {
        // The fresh form empties the whole folder. The other deletes plain files but spares names
        // that begin with a dot, which is how the leftovers of killed attempts survive into the
        // next one. Both then put the old program and plug-in back, so each run starts from the
        // same installed state.
        if (fresh) upgradetest::Shell("rm -rf '" + Home("") + "' swup.log");
        else upgradetest::Shell("find '" + Home("") + "' -maxdepth 1 -type f ! -name '.*' -delete; rm -f swup.log");
        ASSERT_EQ(upgradetest::Shell("mkdir -p '" + Home("") + "'"), 0);
        write_file(Home("controller"), oldProgram_);
        write_file(Home("almemail.so"), oldPlugin_);
    }
    // The script covers the ways a file gets installed: the program is fetched under a new name
    // and copied over the old one, the plug-in is fetched straight onto its installed name, and
    // the fetched program is at last renamed. The prefix is the path before the file names, and
    // the sizes come from the contents themselves.
    std::string Script(const char* prefix) const {
        return std::string("TBTR 1\nGETF ") + prefix + "controller /home/varotek/controller.new " +
               std::to_string(newProgram_.size()) +
               "\nCOPY /home/varotek/controller.new /home/varotek/controller\n"
               "GETF " + prefix + "almemail.so /home/varotek/almemail.so " + std::to_string(newPlugin_.size()) +
               "\nRENF /home/varotek/controller.new /home/varotek/controller.bak\nREBT\n";
    }

    // Runs the upgrade in a child that kills itself at step killAt (none at
    // 0); the count of steps it went through, or -1 when it was killed.
    long RunChild(const std::function<void()>& upgrade, long killAt) {
        // Output still buffered at the fork would otherwise exist in both processes and could be
        // printed twice.
        fflush(stdout);
        int pipefd[2];
        if (pipe(pipefd) != 0) return -2;
        pid_t pid = fork();
        if (pid == 0) {
            close(pipefd[0]);
            if (!freopen("/dev/null", "w", stdout)) _exit(4);
            gSteps = 0;
            gKillAt = killAt;
            replace_step_hook = CountStep;
            upgrade();
            replace_step_hook = nullptr;
            // The count goes through a pipe because an exit status carries only 8 bits.
            ssize_t w = write(pipefd[1], &gSteps, sizeof gSteps);
            _exit(w == sizeof gSteps ? 0 : 5);
        }
        // The parent must close its own write end, or the read below would wait forever once a
        // killed child had sent nothing.
        close(pipefd[1]);
        long steps = -2;
        ssize_t n = read(pipefd[0], &steps, sizeof steps);
        close(pipefd[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return -1;
        // Every other outcome, such as a crash, a failed pipe write or a missing count, becomes
        // -2, so it is not mistaken for a planned kill.
        return n == sizeof steps && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? steps : -2;
    }

    // Every kill point leaves each installed file old or new whole, and the
    // files the script makes absent or whole; anything else in the folder is
    // a temporary file that nothing starts. Kill after kill, the temporary
    // files stay one, never larger than the largest target.
    void KillAtManyPoints(const std::function<void()>& upgrade) {
        Install();
        // The undisturbed run proves that the upgrade completes and supplies the number of steps
        // from which the kill points are taken.
        long total = RunChild(upgrade, 0);
        ASSERT_GT(total, 10) << "the upgrade did not run through";
        ASSERT_EQ(read_file(Home("controller")), newProgram_);
        ASSERT_EQ(read_file(Home("almemail.so")), newPlugin_);
        std::set<long> points;
        // Spreads the points evenly: with 300 steps they are 1, 11, 21 and so on to 291, and the
        // last step is added below. With fewer than 30 steps some values coincide, and the set
        // keeps one of each.
        for (int i = 0; i < kMaxKillPoints; ++i) points.insert(1 + total * i / kMaxKillPoints);
        points.insert(total);
        int sawOld = 0, sawNew = 0;
        for (long at : points) {
            SCOPED_TRACE("killed at step " + std::to_string(at) + " of " + std::to_string(total));
            Install(false);
            // A run that reaches fewer steps than planned ends normally and fails here, so
            // leftovers from earlier kills must not shorten the upgrade.
            ASSERT_EQ(RunChild(upgrade, at), -1);
            std::string program = read_file(Home("controller"));
            EXPECT_TRUE(program == oldProgram_ || program == newProgram_) << "controller of " << program.size() << " bytes";
            (program == newProgram_ ? sawNew : sawOld)++;
            std::string plugin = read_file(Home("almemail.so"));
            EXPECT_TRUE(plugin == oldPlugin_ || plugin == newPlugin_) << "plug-in of " << plugin.size() << " bytes";
            for (const char* made : {"controller.new", "controller.bak"})
                if (file_exists(Home(made))) {
                    EXPECT_EQ(read_file(Home(made)), newProgram_) << made;
                }
            DIR* d = opendir(Home("").c_str());
            ASSERT_NE(d, nullptr);
            int temporary = 0;
            long long temporaryBytes = 0;
            while (dirent* e = readdir(d)) {
                std::string name = e->d_name;
                if (name == "." || name == "..") continue;
                static const std::set<std::string> known = {"controller", "almemail.so", "controller.new",
                                                            "controller.bak", "upgrade.to", "upgrade.txt"};
                // An unknown name is accepted only with a leading dot, and only those names count
                // as temporary below.
                EXPECT_TRUE(known.count(name) || name[0] == '.') << name;
                if (name[0] != '.') continue;
                ++temporary;
                struct stat st {};
                if (stat(Home(name).c_str(), &st) == 0) temporaryBytes += st.st_size;
            }
            closedir(d);
            // Because leftovers are kept between kills, a second temporary file would mean that
            // attempts pile up instead of clearing or reusing what they find. The byte limit is
            // the new program's 716800, the largest file installed.
            EXPECT_LE(temporary, 1) << "temporary files after this kill";
            EXPECT_LE(temporaryBytes, static_cast<long long>(newProgram_.size()));
        }
        EXPECT_GT(sawOld, 0);
        EXPECT_GT(sawNew, 0);
    }

    std::string oldProgram_, newProgram_, oldPlugin_, newPlugin_;
};

TEST_F(UpgradeKillTest, AUsbUpgradeKilledAnywhereLeavesOldOrNewFilesWhole) {
    std::string drive = plat::path("/mnt/usb");
    std::string tree = dir_ + "/tree";
    ASSERT_EQ(upgradetest::Shell("mkdir -p '" + drive + "' '" + tree + "/WT100/1.00' '" + tree + "/WT100/1.01'"), 0);
    // The folder of the installed version, 1.00, holds the script and names the next version; the
    // files to install lie in the folder of 1.01. The script's paths therefore start at the root
    // of the archive.
    write_file(tree + "/WT100/1.00/upgrade.to", "Version=1.01\n");
    write_file(tree + "/WT100/1.00/upgrade.txt", Script("./WT100/1.01/"));
    write_file(tree + "/WT100/1.01/controller", newProgram_);
    write_file(tree + "/WT100/1.01/almemail.so", newPlugin_);
    // Signed with the private half of the pair that SetUp made, whose public half is in
    // upgrade.pub. The file is built once and serves all the kills.
    upgradetest::WriteUsbUpgradeFile(drive + "/up.exe",
                                     upgradetest::SignedArchive(upgradetest::ArchiveOf(tree), "own.key"));
    KillAtManyPoints([] {
                         LocalSoftwareUpgrade up(&snc);
                         if (up.StartUSBUpgrade()) up.ProcessSwupUSBScript();
                     });
}

TEST_F(UpgradeKillTest, ANetworkUpgradeKilledAnywhereLeavesOldOrNewFilesWhole) {
    std::string from = dir_ + "/server/k340/upgrade/WT100/1.00", to = dir_ + "/server/k340/upgrade/WT100/1.01";
    ASSERT_EQ(upgradetest::Shell("mkdir -p '" + from + "' '" + to + "'"), 0);
    write_file(from + "/upgrade.to", "Version=1.01\n");
    write_file(from + "/upgrade.txt", Script(""));
    write_file(to + "/controller", newProgram_);
    write_file(to + "/almemail.so", newPlugin_);
    // The tool is found beside the tested program: for /b/controller the path is
    // /b/tools/mkupgrade. It runs after the files are written, as the manifest is made from both
    // folders.
    std::string tool = testsupport::controller_binary();
    tool = tool.substr(0, tool.rfind('/')) + "/tools/mkupgrade";
    auto r = testsupport::run_program({tool, "manifest", dir_ + "/own.key", from, to}, dir_, {}, 120000);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    std::string server = dir_ + "/server";
    // Each child builds its own source and engine. The source is declared first and so outlives
    // the engine, which holds a pointer to it.
    KillAtManyPoints([server] {
                         BlockSource source(server);
                         SoftwareUpgrade up(&snc, &source);
                         if (up.StartUpgrade()) up.ProcessScript();
                     });
}

}  // namespace
