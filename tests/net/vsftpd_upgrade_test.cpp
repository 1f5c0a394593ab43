// The network upgrade from a real FTP server (vsftpd, in a network of the
// test's own): the unit goes from 1.00 to 1.01 by a script that uses every
// command, then on to 1.02 by one that ends with SREN, the log showing each
// step.
#include <arpa/inet.h>

#include "net/fsu.h"
#include "net/snc.h"
#include "net/software_upgrade.h"
#include "tests/net/upgrade_fixture.h"
#include "tests/net/vsftpd_server.h"
#include "tests/support/own_network.h"

using testsupport::read_file;
using testsupport::write_file;

namespace {

const char kTo102[] =
    "GETF notes /home/varotek/notes 6\n"
    "ACST [Hardware]SoftwareID=WT100V1.02\n"
    "ACSV\n"
    "SREN\n"
    "ACST [Hardware]Never=1\n";

class VsftpdUpgradeTest : public upgradetest::UpgradeTest {
protected:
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
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(started) << up.Status().c_str() << "\n" << out << read_file(dir_ + "/vsftpd.log");
        EXPECT_EQ(std::string(up.NewVersion()), newVersion);
        EXPECT_EQ(out.find("hunter2"), std::string::npos);
        EXPECT_TRUE(StopsWithReboot(up));
        fsu->client.Disconnect();  // the child's reboot ended its copy only
    }
    nettest::VsftpdServer server_;
};

}  // namespace

TEST_F(VsftpdUpgradeTest, TheUnitMovesVersionByVersionFromTheUpgradeServer) {
    if (!nettest::VsftpdServer::Unavailable().empty()) GTEST_SKIP() << nettest::VsftpdServer::Unavailable();
    if (!testsupport::enter_own_network()) GTEST_SKIP() << "no network namespace could be made";
    ASSERT_EQ(upgradetest::Shell("mkdir -p '" + Version("1.00") + "' '" + Version("1.01") + "/bin' '" +
                                 Version("1.02") + "'"),
              0);
    write_file(Version("1.00") + "/upgrade.to", "; from 1.00\r\nVersion=1.01\r\n");
    write_file(Version("1.00") + "/upgrade.txt",
               upgradetest::EveryCommandTo101("GETF controller", "GETF bin/post.sh", "GETF ci_b.hex") + "REBT\n");
    WriteFilesOf101(Version("1.01"), "bin/post.sh");
    write_file(Version("1.01") + "/upgrade.to", "Version=1.02\n");
    write_file(Version("1.01") + "/upgrade.txt", kTo102);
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
    Upgrade(fsu, "1.02");
    EXPECT_EQ(read_file(Home("notes")), "v1.02\n");
    EXPECT_EQ(Setting("Hardware", "SoftwareID"), "WT100V1.02");
    EXPECT_EQ(Setting("Hardware", "Never"), "");
    log = Log();
    EXPECT_NE(log.find("Remote current working directory is k340/upgrade/WT100/1.02 ."), std::string::npos) << log;
    EXPECT_NE(log.find("Reached end of script ..exiting"), std::string::npos) << log;
}
