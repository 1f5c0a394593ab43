// The network upgrade from a real FTP server (vsftpd, in a network of the
// test's own): the unit goes from 1.00 to 1.01 by a script that uses every
// command, then on to 1.02 by one that ends with SREN, the log showing each
// step.
#include <arpa/inet.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "net/fsu.h"
#include "net/snc.h"
#include "net/software_upgrade.h"
#include "tests/net/upgrade_fixture.h"
#include "tests/net/vsftpd_server.h"
#include "tests/support/own_network.h"

using testsupport::read_file;
using testsupport::write_file;

namespace {

// Takes the simulated unit through network upgrades from a real vsftpd on loopback. A test fills
// version folders below the server's root, signs them with the manifest tool, starts the server
// and stores settings that point at it. StartUpgrade then finds the next version, and
// ProcessScript runs only if that succeeded. A manifest must be made after the script and files it
// covers, since later changes would not match it. The upgrades of a test share one Fsu, whose
// client is disconnected after each. In this script the last line stands after SREN and must have
// no effect.
const char kTo102[] =
    "GETF notes /home/varotek/notes 6\n"
    "ACST [Hardware]SoftwareID=WT100V1.02\n"
    "ACSV\n"
    "SREN\n"
    "ACST [Hardware]Never=1\n";

class VsftpdUpgradeTest : public upgradetest::UpgradeTest {
protected:
    // The server's root is dir_/server, so the folder seen over FTP is the rest of the path, such
    // as k340/upgrade/WT100/1.00.
    std::string Version(const char* v) { return dir_ + "/server/k340/upgrade/WT100/" + v; }
    void Manifest(const char* from, const char* to) {
        std::string tool = testsupport::controller_binary();
        tool = tool.substr(0, tool.rfind('/')) + "/tools/mkupgrade";
        auto r = testsupport::run_program({tool, "manifest", dir_ + "/own.key", Version(from), Version(to)}, dir_, {},
                                          120000);
        ASSERT_EQ(r.exit_code, 0) << r.output;
    }
    // One upgrade as the upgrade thread runs it, up to its restart.
    void Upgrade(Fsu* fsu, const char* newVersion) {
        SoftwareUpgrade up(&snc, fsu);
        testing::internal::CaptureStdout();
        bool started = up.StartUpgrade();
        if (started) up.ProcessScript();
        // The capture ends before the ASSERT below, which leaves the function when it fails and
        // would otherwise keep the output swallowed.
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(started) << up.Status().c_str() << "\n" << out << read_file(dir_ + "/vsftpd.log");
        EXPECT_EQ(std::string(up.NewVersion()), newVersion);
        EXPECT_EQ(out.find("hunter2"), std::string::npos);
        EXPECT_TRUE(StopsWithReboot(up));
        fsu->client.Disconnect();  // the child's reboot ended its copy only
    }
    // Its destructor stops the server and waits for it, so a test left early by a failed ASSERT
    // leaves none running.
    nettest::VsftpdServer server_;
};

}  // namespace

TEST_F(VsftpdUpgradeTest, TheUnitMovesVersionByVersionFromTheUpgradeServer) {
    if (!nettest::VsftpdServer::Unavailable().empty()) GTEST_SKIP() << nettest::VsftpdServer::Unavailable();
    // Has to come before the server starts: the forked server listens on port 21 of the network
    // this process is in at that time.
    if (!testsupport::enter_own_network()) GTEST_SKIP() << "no network namespace could be made";
    ASSERT_EQ(upgradetest::Shell("mkdir -p '" + Version("1.00") + "' '" + Version("1.01") + "/bin' '" +
                                 Version("1.02") + "'"),
              0);
    // Line ends are CRLF here and plain LF in the 1.01 folder, so both forms of upgrade.to are
    // read.
    write_file(Version("1.00") + "/upgrade.to", "; from 1.00\r\nVersion=1.01\r\n");
    write_file(Version("1.00") + "/upgrade.txt",
               upgradetest::EveryCommandTo101("GETF controller", "GETF bin/post.sh", "GETF ci_b.hex") + "REBT\n");
    WriteFilesOf101(Version("1.01"), "bin/post.sh");
    // The 1.01 folder plays two parts: its files are the target of the first upgrade, its
    // upgrade.to and script the start of the second.
    write_file(Version("1.01") + "/upgrade.to", "Version=1.02\n");
    write_file(Version("1.01") + "/upgrade.txt", kTo102);
    // Six bytes with the line end, the size the GETF line in kTo102 names.
    write_file(Version("1.02") + "/notes", "v1.02\n");
    Manifest("1.01", "1.02");
    Manifest("1.00", "1.01");
    ASSERT_TRUE(server_.Start(dir_, dir_ + "/server", 21)) << read_file(dir_ + "/vsftpd.log");
    Store("[Hardware]\nSoftwareID=WT100V1.00\nObsolete=1\n[Communications]\nVarotekWebIP=127.0.0.1\n"
          "UpgradeFtpUser=anonymous\nUpgradeFtpPassword=unit@plant.example\n");
    WriteOldProgram();
    auto* fsu = static_cast<Fsu*>(service_mgr.Slot(ServiceMgr::FSU));
    ASSERT_NE(fsu, nullptr);

    Upgrade(fsu, "1.01");
    ExpectEveryCommandDone();
    std::string log = Log();
    // Each search starts where the step before was found, so the steps must be logged in this
    // order, not merely be present.
    size_t at = 0;
    for (const char* step :
         {"Current Remote Working Directory: /", "New Current Remote Working Directory: k340/upgrade/WT100/1.00",
          "Remote current working directory is k340/upgrade/WT100/1.01 .", "COMMAND=>{TBTR 33}",
          "File \"controller\" transfer is complete with attempt 1.",
          "File \"bin/post.sh\" transfer is complete with attempt 1.",
          "File \"ci_b.hex\" transfer is complete with attempt 1.", "is complete with attempt 1.",
          "Renaming file \"/home/varotek/controller\" is complete with attempt 1.",
          "File copy of \"/home/varotek/controller.new\" as \"/home/varotek/controller\" was success.",
          "COMMAND=>{ACST [Communications]ASMTPPassword=***}", "COMMAND=>{ACDL [Hardware]Obsolete}",
          "COMMAND=>{ACSV}", "Command execution success.", "Firmware upgrade was success.", "Rebooting...",
          "Stopping upgrade.."}) {
        size_t p = log.find(step, at);
        ASSERT_NE(p, std::string::npos) << step << "\n" << log;
        at = p;
    }

    // The next boot's check finds 1.02 waiting, and the next upgrade takes it.
    gFlags.systemState = kStateNormal;
    // No setting is stored in between: the SoftwareID written by the first script is what leads
    // this upgrade to the 1.01 folder.
    Upgrade(fsu, "1.02");
    EXPECT_EQ(read_file(Home("notes")), "v1.02\n");
    EXPECT_EQ(Setting("Hardware", "SoftwareID"), "WT100V1.02");
    EXPECT_EQ(Setting("Hardware", "Never"), "");
    log = Log();
    EXPECT_NE(log.find("Remote current working directory is k340/upgrade/WT100/1.02 ."), std::string::npos) << log;
    EXPECT_NE(log.find("Reached end of script ..exiting"), std::string::npos) << log;
}

// The program fetched straight over the installed one, by the FTP client from
// vsftpd: it comes out whole and runnable, and the board's restart loop starts
// it after the upgrade's reboot.
TEST_F(VsftpdUpgradeTest, AProgramFetchedOverTheInstalledOneStartsAfterTheReboot) {
    if (!nettest::VsftpdServer::Unavailable().empty()) GTEST_SKIP() << nettest::VsftpdServer::Unavailable();
    if (!testsupport::enter_own_network()) GTEST_SKIP() << "no network namespace could be made";
    ASSERT_EQ(upgradetest::Shell("mkdir -p '" + Version("1.00") + "' '" + Version("1.01") + "'"), 0);
    // The old, the fetched and the built program each print a line of their own, so the output of
    // the board's loop tells which one was started.
    const std::string program = "#!/bin/sh\necho upgraded program\nexit 0\n";
    const std::string notes = "plain notes\n";
    write_file(Version("1.00") + "/upgrade.to", "Version=1.01\n");
    // The sizes are taken from the strings themselves, because a fetch whose size differs from its
    // GETF line fails.
    write_file(Version("1.00") + "/upgrade.txt",
               "GETF controller /home/varotek/controller " + std::to_string(program.size()) +
                   "\nGETF notes /home/varotek/notes " + std::to_string(notes.size()) + "\nREBT\n");
    write_file(Version("1.01") + "/controller", program);
    write_file(Version("1.01") + "/notes", notes);
    Manifest("1.00", "1.01");
    ASSERT_TRUE(server_.Start(dir_, dir_ + "/server", 21)) << read_file(dir_ + "/vsftpd.log");
    Store("[Hardware]\nSoftwareID=WT100V1.00\n[Communications]\nVarotekWebIP=127.0.0.1\n"
          "UpgradeFtpUser=anonymous\nUpgradeFtpPassword=unit@plant.example\n");
    write_file(Home("controller"), "#!/bin/sh\necho old program\nexit 0\n");
    ASSERT_EQ(chmod(Home("controller").c_str(), 0755), 0);
    auto* fsu = static_cast<Fsu*>(service_mgr.Slot(ServiceMgr::FSU));
    ASSERT_NE(fsu, nullptr);

    Upgrade(fsu, "1.01");
    struct stat st {};
    ASSERT_EQ(stat(Home("controller").c_str(), &st), 0);
    EXPECT_EQ(read_file(Home("controller")), program);
    // The mask 07777 also takes in the set-user, set-group and sticky bits, so none of them may be
    // set either.
    EXPECT_EQ(st.st_mode & 07777, 0755u) << std::oct << (st.st_mode & 07777);
    ASSERT_EQ(stat(Home("notes").c_str(), &st), 0);
    EXPECT_EQ(read_file(Home("notes")), notes);
    // The plain file ends up runnable too: the mode does not depend on what was fetched.
    EXPECT_EQ(st.st_mode & 07777, 0755u) << std::oct << (st.st_mode & 07777);
    // ls -A lists hidden names as well, so a temporary file left by the fetch would break the
    // match.
    EXPECT_EQ(upgradetest::Shell("test \"$(ls -A '" + Home("") + "')\" = \"$(printf 'controller\\nnotes')\""), 0)
        << "something was left beside the installed files";

    // The board's loop, in the working folder whose root holds /home/varotek.
    std::string root = Home("controller");
    // Cuts the known tail off the path: /t/w/root/home/varotek/controller leaves /t/w, the folder
    // the loop has to run in.
    root = root.substr(0, root.size() - std::string("/root/home/varotek/controller").size());
    // The loop gets this program as its argument; it must not be started while an installed one is
    // there.
    write_file(dir_ + "/built", "#!/bin/sh\necho built program\nexit 0\n");
    chmod((dir_ + "/built").c_str(), 0755);
    std::string loop;
    FILE* p = popen(("cd '" + root + "' && bash '" + testsupport::source_dir() + "/tools/board_loop.sh' '" + dir_ +
                     "/built' 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[256];
    while (fgets(line, sizeof line, p)) loop += line;
    int rc = pclose(p);
    // pclose returns a wait status, so the exit code counts only once WIFEXITED says the shell
    // ended by itself.
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << loop;
    EXPECT_NE(loop.find("upgraded program\n"), std::string::npos) << loop;
    EXPECT_EQ(loop.find("built program"), std::string::npos) << loop;
}

// A fetch that cannot be written (the disk full: the file-size limit stands
// in for it), one that comes short of its size and one of a file the server
// does not have: each is traced as what it is, and nothing is installed.
TEST_F(VsftpdUpgradeTest, AFetchThatFailsIsTracedAsTheFailureItIs) {
    if (!nettest::VsftpdServer::Unavailable().empty()) GTEST_SKIP() << nettest::VsftpdServer::Unavailable();
    if (!testsupport::enter_own_network()) GTEST_SKIP() << "no network namespace could be made";
    ASSERT_EQ(upgradetest::Shell("mkdir -p '" + Version("1.00") + "' '" + Version("1.01") + "'"), 0);
    write_file(Version("1.00") + "/upgrade.to", "Version=1.01\n");
    // Far over the 65536 bytes the size limit allows below, so writing this file breaks off part
    // way.
    write_file(Version("1.01") + "/big", std::string(200000, 'b'));
    write_file(Version("1.01") + "/notes", "v1.01\n");
    ASSERT_TRUE(server_.Start(dir_, dir_ + "/server", 21)) << read_file(dir_ + "/vsftpd.log");
    Store("[Hardware]\nSoftwareID=WT100V1.00\n[Communications]\nVarotekWebIP=127.0.0.1\n"
          "UpgradeFtpUser=anonymous\nUpgradeFtpPassword=unit@plant.example\n");
    auto* fsu = static_cast<Fsu*>(service_mgr.Slot(ServiceMgr::FSU));
    ASSERT_NE(fsu, nullptr);
    // The error code tells the failures apart: -34 for a file that cannot be written, -31 for one
    // of the wrong size, -30 for one the server does not have. notes holds 6 bytes and the script
    // asks for 60. Each fetch is given up on the fifth attempt.
    struct {
        const char* what;
        std::string script;
        bool diskFull;
        const char* trace;
    } cases[] = {
        {"the disk full", "GETF big /home/varotek/big 200000\n", true, "error code -34 on attempt 5"},
        {"short of its size", "GETF notes /home/varotek/notes 60\n", false, "error code -31 on attempt 5"},
        {"not on the server", "GETF none /home/varotek/none 6\n", false, "error code -30 on attempt 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The added line would set After if the script went on past the failed fetch. As the
        // script changes in each round, the manifest has to be made again.
        write_file(Version("1.00") + "/upgrade.txt", c.script + "ACST [Hardware]After=1\n");
        Manifest("1.00", "1.01");
        gFlags.systemState = kStateNormal;
        SoftwareUpgrade up(&snc, fsu);
        testing::internal::CaptureStdout();
        bool started = up.StartUpgrade();
        rlimit saved {};
        getrlimit(RLIMIT_FSIZE, &saved);
        struct sigaction ignore {}, before {};
        // Passing the file-size limit raises SIGXFSZ, which ends a process by default. With the
        // signal ignored the write fails with an error instead, as it does on a full disk.
        ignore.sa_handler = SIG_IGN;
        if (c.diskFull) {
            sigaction(SIGXFSZ, &ignore, &before);
            rlimit small = saved;
            // Only the soft limit is lowered, so it can be raised again afterwards. It is set
            // after StartUpgrade and covers whatever file the process writes while the script
            // runs, the log included.
            small.rlim_cur = 64 * 1024;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        if (started) up.ProcessScript();
        if (c.diskFull) {
            // The limit goes back before the signal handling, so there is no moment when a large
            // write could end the test. Both come before the first ASSERT, which may leave the
            // function.
            setrlimit(RLIMIT_FSIZE, &saved);
            sigaction(SIGXFSZ, &before, nullptr);
        }
        std::string out = testing::internal::GetCapturedStdout();
        // No reboot is played out here, so the connection is closed by hand and the next round
        // logs in anew.
        fsu->client.Disconnect();
        ASSERT_TRUE(started) << out;
        std::string log = Log();
        EXPECT_NE(log.find(c.trace), std::string::npos) << log;
        EXPECT_EQ(Setting("Hardware", "After"), "") << "the script ran on";
        // An empty listing also rules out a partial file, which matters most for the fetch cut off
        // by the limit.
        EXPECT_EQ(upgradetest::Shell("test -z \"$(ls -A '" + Home("") + "')\""), 0) << "something was installed or left";
    }
}
