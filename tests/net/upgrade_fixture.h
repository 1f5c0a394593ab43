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
#include "tests/support/work_folder.h"

namespace upgradetest {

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
        gData.acf = nullptr;
        delete store_;
        store_ = nullptr;
        gData.acfFile = "";
        gData.bacfFile = "";
        if (!cwd_.Leave()) ADD_FAILURE() << "cannot return";
        BoardTest::TearDown();
    }
    void Store(const std::string& ini) {
        gData.acf = nullptr;
        delete store_;
        store_ = new IniSection();
        testsupport::write_file("store.ini", ini);
        store_->readAllSections(String("store.ini"));
        gData.acf = store_;
    }
    std::string Setting(const char* section, const char* key) {
        return store_->getFieldValue(String(section), String(key)).c_str();
    }
    static std::string Home(const std::string& name) { return plat::path(("/home/varotek/" + name).c_str()); }
    static std::string Commands() { return testsupport::read_file(plat::sim::sim_path("commands.log")); }
    static std::string Log() { return testsupport::read_file("swup.log"); }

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
