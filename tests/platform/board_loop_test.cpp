// The run command's restart loop: after an upgrade installed a program and
// rebooted, the loop starts the installed program.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/test_support.h"

using testsupport::write_file;

TEST(BoardLoopTest, AfterAnUpgradeRebootTheInstalledProgramStarts) {
    std::string dir = testsupport::make_temp_dir("loop");
    // The build's program installs a new one, as an upgrade script does, and reboots.
    write_file(dir + "/built", "#!/bin/sh\necho built program\nmkdir -p root/home/varotek\n"
                               "printf '#!/bin/sh\\necho upgraded program\\nexit 0\\n' > root/home/varotek/controller\n"
                               "chmod 755 root/home/varotek/controller\nexit 75\n");
    std::string cmd = "cd '" + dir + "' && chmod 755 built && bash " + testsupport::source_dir() +
                      "/tools/board_loop.sh '" + dir + "/built' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    int rc = pclose(p);
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << out;
    size_t built = out.find("built program"), restarted = out.find("=== controller restarted (reboot) ==="),
           upgraded = out.find("upgraded program\n");
    ASSERT_NE(built, std::string::npos) << out;
    ASSERT_NE(restarted, std::string::npos) << out;
    ASSERT_NE(upgraded, std::string::npos) << out;
    EXPECT_LT(built, restarted);
    EXPECT_LT(restarted, upgraded);
    EXPECT_NE(out.find("controller ended with status 0"), std::string::npos) << out;
    testsupport::remove_tree(dir);
}
