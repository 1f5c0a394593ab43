// A unit ready for a software upgrade: working folder, simulated board,
// live configuration, its own upgrade key pair (the program gets only the
// public key), and helpers to look at what the upgrade did.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "core/globals.h"
#include "core/hw/fram_layout.h"
#include "core/section.h"
#include "platform/plat.h"
#include "platform/sim/sim_env.h"
#include "tests/core/hw/board_fixture.h"
#include "tests/net/upgrade_keys.h"
#include "tests/support/config_store.h"
#include "tests/support/work_folder.h"

namespace upgradetest {

// The script from 1.00 to 1.01 that uses every command up to the restart.
// The three fetch lines name the new program, a program to run and a
// firmware file as the upgrade's source holds them; the caller ends the
// script.
inline std::string EveryCommandTo101(const std::string& getController, const std::string& getPost,
                                     const std::string& getHex) {
    return "TBTR 33\n" + getController + " /home/varotek/controller.new 11\n" + getPost +
           " /home/varotek/post.sh 10\n" + getHex +
           " /home/varotek/ci_b.hex 12\n"
           "DELF /home/varotek/*.old\n"
           "RENF /home/varotek/controller /home/varotek/controller.old\n"
           "COPY /home/varotek/controller.new /home/varotek/controller\n"
           "ACST [Hardware]SoftwareID=WT100V1.01\n"
           "ACST [Communications]ASMTPPassword=hunter2\n"
           "ACDL [Hardware]Obsolete\n"
           "ACSV\n"
           "EXSR /home/varotek/post.sh\n"
           "UPFM /usr/bin/avrflash /home/varotek/ci_b.hex\n";
}

class UpgradeTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        ASSERT_TRUE(cwd_.Enter(dir_));
        ASSERT_TRUE(MakeKeyPair("own.key", "upgrade.pub"));
        gData.acfFile = "acf.ini";
        gData.bacfFile = "bacf.ini";
        Store("[Hardware]\nSoftwareID=WT100V1.00\nUpgrade=R\nObsolete=1\n[Communications]\nEthernetIPAddr=127.0.0.1\n");
        gFlags.systemState = kStateNormal;
        gFlags.upgradeRebootWarn = 0;
    }
    void TearDown() override {
        gFlags.systemState = kStateNormal;
        gFlags.upgradeRebootWarn = 0;
        testsupport::use_store(nullptr);
        delete store_;
        store_ = nullptr;
        gData.acfFile = "";
        gData.bacfFile = "";
        if (!cwd_.Leave()) ADD_FAILURE() << "cannot return";
        BoardTest::TearDown();
    }
    void Store(const std::string& ini) {
        testsupport::use_store(nullptr);
        delete store_;
        store_ = new IniSection();
        testsupport::write_file("store.ini", ini);
        store_->readAllSections(String("store.ini"));
        testsupport::use_store(store_);
    }
    std::string Setting(const char* section, const char* key) {
        return store_->getFieldValue(String(section), String(key)).c_str();
    }
    static std::string Home(const std::string& name) { return plat::path(("/home/varotek/" + name).c_str()); }
    static std::string Commands() { return testsupport::read_file(plat::sim::sim_path("commands.log")); }
    static std::string Log() { return testsupport::read_file("swup.log"); }

    // The files EveryCommandTo101 fetches, in a version's folder.
    static void WriteFilesOf101(const std::string& folder, const std::string& post) {
        testsupport::write_file(folder + "/controller", "new program");
        testsupport::write_file(folder + "/" + post, "#!/bin/sh\n");
        testsupport::write_file(folder + "/ci_b.hex", ":00000001FF\n");
    }
    // The unit's program before the upgrade, and a stale file to delete.
    static void WriteOldProgram() {
        testsupport::write_file(Home("controller"), "old program");
        testsupport::write_file(Home("x.old"), "stale");
    }
    // What EveryCommandTo101 leaves once it has run: the new program with
    // the old one kept, the stale file gone, the settings changed and saved,
    // the program and the flasher run, the password never in the log.
    void ExpectEveryCommandDone() {
        EXPECT_EQ(testsupport::read_file(Home("controller")), "new program");
        EXPECT_EQ(testsupport::read_file(Home("controller.old")), "old program");
        EXPECT_FALSE(testsupport::file_exists(Home("x.old")));
        EXPECT_EQ(Setting("Hardware", "SoftwareID"), "WT100V1.01");
        EXPECT_EQ(Setting("Hardware", "Obsolete"), "");
        EXPECT_NE(testsupport::read_file("acf.ini").find("WT100V1.01"), std::string::npos);
        std::string cmds = Commands();
        EXPECT_NE(cmds.find("[\"/home/varotek/post.sh\"]"), std::string::npos) << cmds;
        EXPECT_NE(cmds.find("[\"/usr/bin/avrflash\",\"/home/varotek/ci_b.hex\"]"), std::string::npos) << cmds;
        EXPECT_EQ(Log().find("hunter2"), std::string::npos);
    }

    // Ends the upgrade in a child as the thread would; true when it rebooted
    // with the upgrade's restart code.
    template <class Engine>
    bool StopsWithReboot(Engine& engine) {
        fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            engine.StopUpgrade();
            _exit(3);
        }
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != plat::sim::kRebootExit)
            return false;
        sim().Restart();
        std::vector<uint8_t> fram = sim().Fram();
        return fram.size() > static_cast<size_t>(kFramRestartCode + 1) &&
               (fram[kFramRestartCode] | fram[kFramRestartCode + 1] << 8) == 2 &&
               testsupport::read_file(plat::sim::sim_path("reboot.log")).find("reboot") != std::string::npos;
    }

    IniSection* store_ = nullptr;
    testsupport::WorkingDir cwd_;
};

}  // namespace upgradetest
