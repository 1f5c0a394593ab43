// The file-transfer client against Debian's vsftpd, run by the test in a
// network of its own with its files in the test's folder: login, directory,
// listing and whole-file fetches of an upgrade tree.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <sys/stat.h>
#include <sys/wait.h>

#include "net/ftp_client.h"
#include "tests/net/vsftpd_server.h"
#include "tests/support/own_network.h"
#include "tests/support/work_folder.h"

namespace {

class VsftpdTest : public testsupport::WorkFolderTest {
protected:
    // The server over a tree of files (name -> bytes).
    bool Start(const std::vector<std::pair<std::string, std::string>>& files) {
        std::string tree = dir_ + "/tree";
        mkdir(tree.c_str(), 0755);
        for (const auto& f : files) {
            std::string path = tree + "/" + f.first;
            for (size_t at = tree.size(); (at = path.find('/', at + 1)) != std::string::npos;)
                mkdir(path.substr(0, at).c_str(), 0755);
            testsupport::write_file(path, f.second);
        }
        return server_.Start(dir_, tree, 2121);
    }
    nettest::VsftpdServer server_;
};

TEST_F(VsftpdTest, TheClientFetchesAnUpgradeTree) {
    if (!nettest::VsftpdServer::Unavailable().empty()) GTEST_SKIP() << nettest::VsftpdServer::Unavailable();
    if (!testsupport::enter_own_network()) GTEST_SKIP() << "no network namespace could be made";
    std::string binary;
    for (int i = 0; i < 3000; ++i) binary += static_cast<char>(i * 7 % 256);
    const std::string base = "k340/upgrade/100/";
    ASSERT_TRUE(Start({{base + "upgrade.to", "Version=124\r\n"},
                       {base + "124/upgrade.txt", "GETF controller 3000\r\n"},
                       {base + "124/controller", binary}}))
        << file("vsftpd.log");
    FtpClient ftp;
    EXPECT_FALSE(ftp.Connect(inet_addr("127.0.0.1"), 2121, "someone", "x")) << "only anonymous logins here";
    ASSERT_TRUE(ftp.Connect(inet_addr("127.0.0.1"), 2121, "anonymous", "unit@plant.example"));
    ASSERT_TRUE(ftp.SetCwd(base));
    std::string dir;
    ASSERT_TRUE(ftp.GetCwd(dir));
    EXPECT_EQ(dir, "/k340/upgrade/100");
    std::vector<std::string> names;
    ASSERT_TRUE(ftp.List("", names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"124", "upgrade.to"}));
    std::string text;
    ASSERT_TRUE(ftp.GetFileIntoMemory("upgrade.to", text, 4096));
    EXPECT_EQ(text, "Version=124\r\n");
    ASSERT_TRUE(ftp.SetCwd("124"));
    ASSERT_TRUE(ftp.GetFile("controller", dir_ + "/controller.new", 3000));
    EXPECT_EQ(file("controller.new"), binary) << "every byte as it is, line ends included";
    // A size that does not match, a missing file: a failure and no file.
    EXPECT_FALSE(ftp.GetFile("upgrade.txt", dir_ + "/upgrade.txt", 1000));
    EXPECT_FALSE(testsupport::file_exists(dir_ + "/upgrade.txt"));
    EXPECT_FALSE(ftp.GetFile("nothing.here", dir_ + "/nothing"));
    EXPECT_FALSE(testsupport::file_exists(dir_ + "/nothing"));
    EXPECT_FALSE(ftp.SetCwd("no-such-dir"));
    // The connection still serves after the failures.
    ASSERT_TRUE(ftp.GetFile("upgrade.txt", dir_ + "/upgrade.txt", 22));
    EXPECT_EQ(file("upgrade.txt"), "GETF controller 3000\r\n");
    ftp.Disconnect();
    EXPECT_FALSE(ftp.Connected());
}

}  // namespace
