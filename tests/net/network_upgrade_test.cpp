// The network upgrade against a folder that stands for the upgrade server:
// the start sequence with its errors, the signed manifest, the script.
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <thread>

#include "net/snc.h"
#include "net/software_upgrade.h"
#include "tests/net/folder_source.h"
#include "tests/net/upgrade_fixture.h"

using testsupport::file_exists;
using testsupport::read_file;
using testsupport::write_file;

namespace {

const char kScript[] =
    "TBTR 21\n"
    "GETF controller /home/varotek/controller.new 11\n"
    "GETF bin/post.sh /home/varotek/post.sh 10\n"
    "RENF /home/varotek/controller /home/varotek/controller.old\n"
    "COPY /home/varotek/controller.new /home/varotek/controller\n"
    "ACST [Hardware]SoftwareID=WT100V1.01\n"
    "ACSV\n"
    "EXSR /home/varotek/post.sh\n"
    "REBT\n";

// Lays out the server folder: the directory of the installed version holds the pointer to the next
// version, the script and the manifest; the directory of the next version holds the files to
// fetch. SetUp builds it all anew, so a test may spoil it.
class NetworkUpgradeTest : public upgradetest::UpgradeTest {
protected:
    void SetUp() override {
        UpgradeTest::SetUp();
        from_ = dir_ + "/server/k340/upgrade/WT100/1.00";
        to_ = dir_ + "/server/k340/upgrade/WT100/1.01";
        ASSERT_EQ(upgradetest::Shell("mkdir -p '" + from_ + "' '" + to_ + "/bin'"), 0);
        // Neither the comment line nor the 0.99 may be taken for the next version: the upgrade has
        // to go to 1.01.
        write_file(from_ + "/upgrade.to", "; the next version\nVersion=0.99\nVersion=1.01\n");
        write_file(from_ + "/trial.to", "Version=1.01\n");
        write_file(from_ + "/upgrade.txt", kScript);
        write_file(to_ + "/controller", "new program");
        write_file(to_ + "/bin/post.sh", "#!/bin/sh\n");
        // Signing comes last because the manifest vouches for the script and files as they are
        // now; changing one later without a new Sign leads to error -91.
        Sign("own.key");
    }
    // The manifest made by the tool, as the maker of an upgrade makes it.
    void Sign(const char* key) {
        std::string tool = testsupport::controller_binary();
        tool = tool.substr(0, tool.rfind('/')) + "/tools/mkupgrade";
        auto r = testsupport::run_program({tool, "manifest", dir_ + "/" + key, from_, to_}, dir_, {}, 120000);
        // A failed ASSERT returns from Sign only, so a test that calls it runs on, though marked
        // as failed.
        ASSERT_EQ(r.exit_code, 0) << r.output;
    }
    std::string from_, to_;
};

}  // namespace

TEST_F(NetworkUpgradeTest, ASignedUpgradeMovesTheUnitToTheNextVersionStepByStep) {
    write_file(Home("controller"), "old program");
    upgradetest::FolderSource server(dir_ + "/server");
    SoftwareUpgrade up(&snc, &server);
    // The status page reads the status and progress while the engine runs.
    std::atomic<bool> done{false};
    int reads = 0;
    std::thread page([&] {
        for (; !done; ++reads) {
            String s = up.Status();
            EXPECT_LE(up.PercentDone(), 1000);
            EXPECT_LT(s.length, 1024);
        }
    });
    testing::internal::CaptureStdout();
    bool started = up.StartUpgrade();
    if (started) up.ProcessScript();
    std::string out = testing::internal::GetCapturedStdout();
    // The thread is stopped and joined before the first ASSERT: returning early with it unjoined
    // would destroy a joinable std::thread and end the whole test program.
    done = true;
    page.join();
    ASSERT_TRUE(started) << up.Status().c_str() << out;
    EXPECT_GT(reads, 0);
    EXPECT_EQ(read_file(Home("controller")), "new program");
    EXPECT_EQ(read_file(Home("controller.old")), "old program");
    EXPECT_EQ(Setting("Hardware", "SoftwareID"), "WT100V1.01");
    EXPECT_NE(Commands().find("[\"/home/varotek/post.sh\"]"), std::string::npos);
    EXPECT_EQ(up.PercentDone(), 100);
    std::string log = Log();
    // Each search begins where the last step was found, so the steps must appear in this order;
    // other lines may lie between them.
    size_t at = 0;
    for (const char* step : {"Starting the Software upgrade utility on ",
                             "Upgrade is running in the background..please wait.!!!",
                             "Reading the current software version", "Current Remote Working Directory: /",
                             "Remote Working Directory: k340/upgrade/WT100/1.00",
                             "New Current Remote Working Directory: k340/upgrade/WT100/1.00",
                             "Remote current working directory is k340/upgrade/WT100/1.01 .",
                             "COMMAND=>{TBTR 21}", "File \"controller\" transfer is complete with attempt 1.",
                             "File \"bin/post.sh\" transfer is complete with attempt 1.",
                             "Renaming file \"/home/varotek/controller\" is complete with attempt 1.",
                             "File copy of \"/home/varotek/controller.new\" as \"/home/varotek/controller\" was success.",
                             "COMMAND=>{ACSV}", "Command execution success.", "Rebooting..."}) {
        size_t p = log.find(step, at);
        ASSERT_NE(p, std::string::npos) << step << "\n" << log;
        at = p;
    }
    // The manifest is fetched after the script and before the files it vouches for, and one
    // connection serves the whole upgrade.
    std::vector<std::string> expected = {"connect", "get upgrade.to", "get upgrade.txt", "get upgrade.sig",
                                         "get controller", "get bin/post.sh"};
    EXPECT_EQ(server.calls, expected);
    EXPECT_TRUE(StopsWithReboot(up));
}

TEST_F(NetworkUpgradeTest, StartFailuresEndWithTheirErrorAndRunNothing) {
    struct Case {
        const char* what;
        std::function<void(upgradetest::FolderSource&)> arrange;
        int error;
        // Tells whether the start got far enough to set the system state to upgrading. Finding the
        // next version comes before that point, fetching the script after it. Error -44 occurs on
        // both sides: for the installed version's directory before, for the next version's after.
        bool declared;
    } cases[] = {
        {"server unreachable", [](upgradetest::FolderSource& s) { s.reachable = false; }, -37, false},
        {"software id of one part", [&](upgradetest::FolderSource&) { Store("[Hardware]\nSoftwareID=WT100\n"); }, -38, false},
        {"no directory for this version", [&](upgradetest::FolderSource&) { Store("[Hardware]\nSoftwareID=WT100V0.50\n"); },
         -44, false},
        {"no upgrade.to", [&](upgradetest::FolderSource&) { unlink((from_ + "/upgrade.to").c_str()); }, -40, false},
        {"Version without a value", [&](upgradetest::FolderSource&) { write_file(from_ + "/upgrade.to", "Version=\n"); },
         -39, false},
        {"a version that is a path", [&](upgradetest::FolderSource&) { write_file(from_ + "/upgrade.to", "Version=../../x\n"); },
         -39, false},
        {"no script", [&](upgradetest::FolderSource&) { unlink((from_ + "/upgrade.txt").c_str()); }, -41, true},
        {"an empty script", [&](upgradetest::FolderSource&) { write_file(from_ + "/upgrade.txt", ""); }, -41, true},
        {"no manifest", [&](upgradetest::FolderSource&) { unlink((from_ + "/upgrade.sig").c_str()); }, -91, true},
        {"manifest of another key", [&](upgradetest::FolderSource&) {
             // This manifest fits the files; only the key is not the one the unit accepts.
             ASSERT_TRUE(upgradetest::MakeKeyPair("other.key", "other.pub"));
             Sign("other.key");
         }, -91, true},
        {"script changed after signing",
         [&](upgradetest::FolderSource&) { write_file(from_ + "/upgrade.txt", std::string(kScript) + "DELF *\n"); }, -91,
         true},
        {"new version's directory missing",
         [&](upgradetest::FolderSource&) { write_file(from_ + "/upgrade.to", "Version=2.00\n"); }, -44, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The framework runs SetUp before the first case and TearDown after the last, so only the
        // changes between cases are made by hand.
        if (&c != cases) {  // a fresh server and unit for each case
            TearDown();
            SetUp();
        }
        upgradetest::FolderSource server(dir_ + "/server");
        // Runs after SetUp has signed, so a script changed here no longer fits the manifest.
        c.arrange(server);
        SoftwareUpgrade up(&snc, &server);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(up.StartUpgrade());
        up.ProcessScript();  // nothing to run
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(up.Error(), c.error);
        EXPECT_EQ(gFlags.systemState.load(), c.declared ? kStateUpgrading : kStateNormal);
        EXPECT_EQ(Log().find("COMMAND=>"), std::string::npos);
        EXPECT_FALSE(file_exists(Home("controller.new")));
        // An id without a version part is turned down after connecting and before anything is
        // fetched.
        if (c.error == -38) {
            EXPECT_EQ(server.calls, std::vector<std::string>{"connect"});
        }
    }
}

TEST_F(NetworkUpgradeTest, FilesTheManifestDoesNotVouchForAreNotKept) {
    // The 3 is the true size of what is written to extra below, so only the manifest can refuse
    // that file. The ACST after it would leave a setting behind if the script went on.
    write_file(from_ + "/upgrade.txt", "GETF controller /home/varotek/a 11\nGETF extra /home/varotek/b 3\n"
                                      "ACST [Hardware]C=1\n");
    Sign("own.key");
    write_file(to_ + "/extra", "new");  // put on the server after signing
    upgradetest::FolderSource server(dir_ + "/server");
    SoftwareUpgrade up(&snc, &server);
    testing::internal::CaptureStdout();
    bool started = up.StartUpgrade();
    up.ProcessScript();
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(started) << out;
    // A file fetched before the failing step stays; the steps already done are not undone.
    EXPECT_EQ(read_file(Home("a")), "new program");
    EXPECT_FALSE(file_exists(Home("b")));
    EXPECT_EQ(up.Error(), -91);
    EXPECT_EQ(Setting("Hardware", "C"), "");
    EXPECT_NE(Log().find("File \"extra\" transfer has failed with error code -91 on attempt 5"), std::string::npos);

    // A signed file that changed on the server fails the same way.
    write_file(to_ + "/controller", "bad program");
    // The copy kept by the first run has to go, or the check at the end would find it. The changed
    // text has 11 bytes like the signed one, so its size does not give it away.
    unlink(Home("a").c_str());
    upgradetest::FolderSource login(dir_ + "/server");
    SoftwareUpgrade again(&snc, &login);
    testing::internal::CaptureStdout();
    started = again.StartUpgrade();
    again.ProcessScript();
    testing::internal::GetCapturedStdout();
    // The start succeeds because script and manifest still agree; the changed file is noticed only
    // when it is fetched.
    EXPECT_TRUE(started);
    EXPECT_FALSE(file_exists(Home("a")));
}

// Also covers the other form of id: S100v1.00 leads to directory 100/1.00, without the S and with
// a small v as separator, where WT100V1.00 leads to WT100/1.00.
TEST_F(NetworkUpgradeTest, TrialModeFetchesTheTrialFile) {
    Store("[Hardware]\nSoftwareID=S100v1.00\nUpgrade=Test\n");
    ASSERT_EQ(upgradetest::Shell("mv server/k340/upgrade/WT100 server/k340/upgrade/100"), 0);
    from_ = dir_ + "/server/k340/upgrade/100/1.00";
    // No directory exists for 9.99, so a start that followed this file instead of trial.to could
    // not reach 1.01.
    write_file(from_ + "/upgrade.to", "Version=9.99\n");
    upgradetest::FolderSource server(dir_ + "/server");
    SoftwareUpgrade up(&snc, &server);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(up.StartUpgrade());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string(up.NewVersion()), "1.01");
    EXPECT_EQ(server.calls[1], "get trial.to");
    EXPECT_NE(Log().find("Upgrade running in test mode.!!!"), std::string::npos);
    // The trial file is stored locally under the name upgrade.to.
    EXPECT_EQ(read_file("upgrade.to"), "Version=1.01\n");
}

// Whatever the fetch or the rename does wrong, the installed file stays as
// it was and nothing of the attempt is left beside it.
TEST_F(NetworkUpgradeTest, ARefusedOrBrokenStepLeavesTheInstalledFileWhole) {
    struct Case {
        const char* what;
        const char* script;
        std::function<void(upgradetest::FolderSource&)> arrange;
        // Log text that proves the step failed for the intended reason; the other checks would
        // also pass if the step had never been tried.
        const char* trace;
    } cases[] = {
        {"a file changed on the server after signing", "GETF controller /home/varotek/controller 11\n",
         [&](upgradetest::FolderSource&) { write_file(to_ + "/controller", "bad program"); },
         "transfer has failed with error code -91 on attempt 5"},
        {"a size that is not the file's", "GETF controller /home/varotek/controller 12\n",
         [](upgradetest::FolderSource&) {}, "transfer has failed with error code -31 on attempt 5"},
        {"a transfer broken in the middle", "GETF controller /home/varotek/controller 11\n",
         [](upgradetest::FolderSource& s) {
             // A file that arrives short gets the same -31 as a wrong size in the script.
             s.cutRemote = "controller";
             s.cut = 4;
         }, "transfer has failed with error code -31 on attempt 5"},
        {"a rename that cannot be done", "RENF /home/varotek/folder /home/varotek/controller\n",
         [](upgradetest::FolderSource&) {}, "Renaming file \"/home/varotek/controller\" has failed (Not a directory),Doing retry[5]"},
        {"a rename without its source", "RENF /home/varotek/none /home/varotek/controller\n",
         [](upgradetest::FolderSource&) {}, "Renaming file \"/home/varotek/none\" has failed: it is missing."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (&c != cases) {
            TearDown();
            SetUp();
        }
        // The setting after the tested command shows whether the script stopped: it stays empty
        // only if nothing ran after the failure. The new script has to be signed again, or the
        // start would already fail.
        write_file(from_ + "/upgrade.txt", std::string(c.script) + "ACST [Hardware]C=1\n");
        Sign("own.key");
        // Source of the rename case: a directory cannot replace a plain file, so the rename fails
        // on every try. It is made in all cases, which keeps the expected listing below the same.
        ASSERT_EQ(upgradetest::Shell("mkdir -p '" + Home("folder") + "'"), 0);
        write_file(Home("folder/inside"), "x");
        write_file(Home("controller"), "old program");
        upgradetest::FolderSource server(dir_ + "/server");
        c.arrange(server);
        SoftwareUpgrade up(&snc, &server);
        testing::internal::CaptureStdout();
        bool started = up.StartUpgrade();
        if (started) up.ProcessScript();
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(started) << out;
        EXPECT_EQ(read_file(Home("controller")), "old program");
        // ls -A lists hidden names too, so a temporary or half-fetched file under another name
        // makes the listing differ from controller and folder.
        EXPECT_EQ(upgradetest::Shell("test \"$(ls -A '" + Home("") + "')\" = \"$(printf 'controller\\nfolder')\""), 0)
            << "something was left beside the installed file";
        EXPECT_NE(Log().find(c.trace), std::string::npos) << Log();
        EXPECT_EQ(Setting("Hardware", "C"), "") << "the script ran on after the failed step";
    }
}
