// The master's file-transfer service against real FTP clients (Python's
// ftplib, curl) and a raw dialogue: login from the settings, transfers
// confined to the mailbox slot the peer reserved, data connections only back
// to the peer, whole lines of any length.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "net/addm.h"
#include "net/fsu.h"
#include "net/omf.h"
#include "tests/net/datagram_layout.h"
#include "tests/net/dialup_fixture.h"
#include "tests/net/loopback.h"
#include "tests/net/net_fixture.h"

namespace {

class FsuTest : public nettest::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        Store(nettest::UnitIni("M", "", "FsuUserName=k340\nFsuPassword=pw7-secret\n"));
        auto* addm = static_cast<Addm*>(service_mgr.Slot(ServiceMgr::ADDM));
        addm->Init();
        // The test's clients speak from 127.0.0.1, a listed slave.
        nettest::Bytes slave = nettest::Datagram(0, "127.0.0.1", 1, "slave", "T100V1.00");
        addm->Receive(reinterpret_cast<const char*>(slave.data()), static_cast<int>(slave.size()), loopback_);
        ASSERT_TRUE(IsListedSlave(loopback_));
        OmfService()->Init();
        fsu_ = static_cast<Fsu*>(service_mgr.Slot(ServiceMgr::FSU));
        Fsu::port = nettest::FreePort();
        Fsu::data_idle_seconds = 2;
        fsu_->Init();
        fsu_->QmStart();
        ASSERT_TRUE(nettest::WaitUntil(
            [] {
                // Until its greeting: the service has taken it by then, and
                // a test that counts connections sees it.
                int probe = nettest::ConnectLoopback(Fsu::port);
                if (probe < 0) return false;
                pollfd p{probe, POLLIN, 0};
                poll(&p, 1, 2000);
                close(probe);
                return true;
            },
            20));
    }
    void TearDown() override {
        fsu_->QmStop();
        EXPECT_TRUE(nettest::WaitUntil([&] { return fsu_->ended.load() != 0; }, 20));
        Fsu::port = 9004;
        Fsu::data_idle_seconds = 10;
        OmfService()->Init();
        Store("[Hardware]\n");
        service_mgr.Slot(ServiceMgr::ADDM)->Init();
        StoreTest::TearDown();
    }
    static std::string Run(const std::string& command) {
        std::string out;
        if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
            char piece[4096];
            size_t n;
            while ((n = fread(piece, 1, sizeof piece, p)) > 0) out.append(piece, n);
            pclose(p);
        }
        return out;
    }
    // A raw control connection: what the service answers to the bytes sent.
    struct Raw {
        int fd = nettest::ConnectLoopback(Fsu::port);
        ~Raw() {
            if (fd >= 0) close(fd);
        }
        std::string Say(const std::string& bytes, int wait_ms = 1000) {
            if (!bytes.empty()) send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            std::string got;
            char buf[4096];
            for (;;) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, wait_ms) <= 0) break;
                ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    closed = true;
                    break;
                }
                got.append(buf, static_cast<size_t>(n));
                wait_ms = 200;
            }
            return got;
        }
        bool closed = false;
    };
    Fsu* fsu_ = nullptr;
    const uint32_t loopback_ = inet_addr("127.0.0.1");
};

TEST_F(FsuTest, PythonsFtplibStoresFetchesAndDeletesOnlyItsSlot) {
    int slot = OmfService()->Reserve(loopback_);
    ASSERT_GE(slot, 0);
    std::string out = Run("/usr/bin/python3 '" + testsupport::source_dir() + "/tests/net/ftp_peer_client.py' " +
                          std::to_string(Fsu::port) + " k340 pw7-secret " + std::to_string(slot));
    const char* expected[] = {
        "early-retr error 530 ",
        "wrong-login error 530 Login incorrect.",
        "login ok 230 User logged in",
        "stor-empty error 451 STOR:local error",
        "stor ok 226 STOR Sucessfull. Received 10253 bytes",
        "retr ok 226 RETR Sucessfull. Sent 10253 bytes",
        "same True",
        "list error 502 Command not implemented",
        "stor-outside error 451 STOR:local error",
        "stor-other-slot error 451 STOR:local error",
        "retr-outside error 451 RETR:local error",
        "retr-missing error 451 RETR:local error",
        "port-third error 500 Illegal PORT command.",
        "dele ok 250 File deleted",
        "dele-again error 550 File not found",
        "noop error 502 Command not implemented",
        "quit ok 221 Bye from FSU Service",
    };
    for (const char* line : expected) EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_FALSE(testsupport::file_exists(dir_ + "/../evil.so"));
    EXPECT_FALSE(testsupport::file_exists(dir_ + "/mbox/msg.6"));
}

TEST_F(FsuTest, CurlStoresAndFetchesThroughActiveMode) {
    if (system("curl --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "curl is not installed";
    int slot = OmfService()->Reserve(loopback_);
    testsupport::write_file(dir_ + "/up.bin", std::string(5000, 'x') + "\r\n.\r\nend");
    std::string url = "ftp://k340:pw7-secret@127.0.0.1:" + std::to_string(Fsu::port) + "/mbox/msg." + std::to_string(slot);
    std::string flags = "curl -sS --disable-eprt -P 127.0.0.1 --ftp-method nocwd --max-time 60 ";
    std::string stored = Run(flags + "-T '" + dir_ + "/up.bin' '" + url + "'");
    EXPECT_EQ(testsupport::read_file(dir_ + "/mbox/msg." + std::to_string(slot)),
              testsupport::read_file(dir_ + "/up.bin"))
        << stored;
    std::string fetched = Run(flags + "-o '" + dir_ + "/down.bin' '" + url + "'");
    EXPECT_EQ(testsupport::read_file(dir_ + "/down.bin"), testsupport::read_file(dir_ + "/up.bin")) << fetched;
    struct stat st{};
    ASSERT_EQ(stat((dir_ + "/mbox/msg." + std::to_string(slot)).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A wrong password: nothing stored.
    std::string wrong = "ftp://k340:nope@127.0.0.1:" + std::to_string(Fsu::port) + "/mbox/msg.6";
    Run(flags + "-T '" + dir_ + "/up.bin' '" + wrong + "'");
    EXPECT_FALSE(testsupport::file_exists(dir_ + "/mbox/msg.6"));
}

TEST_F(FsuTest, TheDialogueTakesWholeLinesAndEndsOnBadLogins) {
    {
        Raw r;
        EXPECT_EQ(r.Say(""), "220 VUZ FTP\r\n");
        // Pipelined commands are each answered, in order.
        EXPECT_EQ(r.Say("USER k340\r\nPASS pw7-secret\r\nTYPE I\r\n"),
                  "331 Send password\r\n230 User logged in\r\n200 Type set to I.\r\n");
        // Four characters, and three hundred: one reply each, nothing split.
        EXPECT_EQ(r.Say("NOOP\r\n"), "502 Command not implemented\r\n");
        EXPECT_EQ(r.Say("DELE mbox/" + std::string(290, 'a') + "\r\n"), "550 File not found\r\n");
        EXPECT_EQ(r.Say(std::string(600, 'b') + "\r\nDELE mbox/msg.1\r\n"),
                  "500 Line too long.\r\n550 File not found\r\n");
        // A half line waits for its end.
        EXPECT_EQ(r.Say("DELE mbo", 300), "");
        EXPECT_EQ(r.Say("x/msg.2\r\n"), "550 File not found\r\n");
        // A data port anywhere but back to this peer, or a low one.
        EXPECT_EQ(r.Say("PORT 127,0,0,1,0,21\r\n"), "500 Illegal PORT command.\r\n");
        EXPECT_EQ(r.Say("PORT 10,0,0,9,39,16\r\n"), "500 Illegal PORT command.\r\n");
        // Without a data port a transfer is refused at once, not left open.
        EXPECT_EQ(r.Say("RETR mbox/msg.0\r\n"), "451 RETR:local error\r\n");
        EXPECT_EQ(r.Say("STOR mbox/msg.0\r\n"), "451 STOR:local error\r\n");
        EXPECT_EQ(r.Say("UPEN \r\n"), "601 Operation Failed.\r\n");
        EXPECT_EQ(r.Say("XCWD k340\r\n"), "601 CWD command failed.\r\n");
        EXPECT_EQ(r.Say("UPST \r\n"), "601 Upgrade Failed ..\r\n") << "no upgrade server set";
        EXPECT_TRUE(r.closed || r.Say("QUIT\r\n").empty());
    }
    {
        Raw r;
        r.Say("");
        EXPECT_EQ(r.Say("STOR mbox/msg.0\r\n"), "530 Please login with USER and PASS.\r\n");
        r.Say("USER k340\r\n");
        EXPECT_EQ(r.Say("PASS a\r\n"), "530 Login incorrect.\r\n");
        EXPECT_EQ(r.Say("PASS b\r\n"), "530 Login incorrect.\r\n");
        EXPECT_FALSE(r.closed);
        EXPECT_EQ(r.Say("PASS pw7-secre\r\n"), "530 Login incorrect.\r\n");
        r.Say("", 5000);
        EXPECT_TRUE(r.closed) << "the third wrong password ends the connection";
    }
    {
        // Before the login a peer has a few lines, then the connection ends.
        Raw r;
        r.Say("");
        for (int i = 0; i < 8; ++i) EXPECT_EQ(r.Say("NOOP\r\n"), "530 Please login with USER and PASS.\r\n") << i;
        EXPECT_EQ(r.Say("NOOP\r\n", 3000), "");
        EXPECT_TRUE(r.closed);
    }
    {
        // A bare command word without its line end ends the connection.
        Raw r;
        r.Say("");
        EXPECT_EQ(r.Say("QUIT", 3000), "");
        EXPECT_TRUE(r.closed);
    }
    {
        // A peer that closes mid-dialogue leaves the service serving.
        Raw r;
        r.Say("USER k340\r\nPA");
    }
    Store(nettest::UnitIni("M", "", "FsuUserName=k340\n"));
    Raw r;
    r.Say("");
    r.Say("USER k340\r\n");
    EXPECT_EQ(r.Say("PASS \r\n"), "530 Login not configured on this unit.\r\n");
    EXPECT_EQ(r.Say("PASS pw7-secret\r\n"), "530 Login not configured on this unit.\r\n");
}

// A connection from the given loopback address; the greeting, or nothing
// when the service hung up at once.
int ConnectFrom(const char* from, std::string& greeting) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = inet_addr(from);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    a.sin_addr.s_addr = inet_addr("127.0.0.1");
    a.sin_port = htons(static_cast<uint16_t>(Fsu::port));
    greeting.clear();
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return fd;
    pollfd p{fd, POLLIN, 0};
    char buf[64];
    if (poll(&p, 1, 3000) == 1) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n > 0) greeting.assign(buf, static_cast<size_t>(n));
    }
    return fd;
}

// Only listed slaves are served, each with a few connections, each given a
// short time to log in; a logged-in slave reaches only the slot it reserved.
TEST_F(FsuTest, OnlyListedSlavesAreServedAndEachReachesOnlyItsOwnSlot) {
    ASSERT_TRUE(nettest::WaitUntil([&] { return fsu_->Connections().Open() == 0; }, 10)) << "the start's probe";
    std::string greeting;
    int stranger = ConnectFrom("127.0.0.3", greeting);
    EXPECT_EQ(greeting, "") << "not a slave of this network";
    close(stranger);
    Fsu::login_seconds = 2;
    std::vector<int> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(ConnectFrom("127.0.0.1", greeting));
        EXPECT_EQ(greeting, "220 VUZ FTP\r\n") << i;
    }
    int extra = ConnectFrom("127.0.0.1", greeting);
    EXPECT_EQ(greeting, "") << "over the share of one address";
    close(extra);
    // Connections that never log in end after the login time.
    char buf[64];
    for (int fd : held) {
        pollfd p{fd, POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 10000), 1);
        EXPECT_EQ(recv(fd, buf, sizeof buf, 0), 0);
        close(fd);
    }
    EXPECT_TRUE(nettest::WaitUntil([&] { return fsu_->Connections().Open() == 0; }, 10));
    Fsu::login_seconds = 30;
    // The slot another slave reserved: neither fetched nor deleted.
    int theirs = OmfService()->Reserve(inet_addr("127.0.0.9"));
    int mine = OmfService()->Reserve(loopback_);
    ASSERT_GE(theirs, 0);
    ASSERT_GE(mine, 0);
    testsupport::write_file("mbox/msg." + std::to_string(theirs), "TYPE EMAIL \r\n");
    testsupport::write_file("mbox/msg." + std::to_string(mine), "TYPE EMAIL \r\n");
    Raw r;
    r.Say("");
    r.Say("USER k340\r\nPASS pw7-secret\r\n");
    int port = 0;
    int data = nettest::ListenLoopback(port);
    ASSERT_GE(data, 0);
    std::string at = "PORT 127,0,0,1," + std::to_string(port / 256) + "," + std::to_string(port % 256) + "\r\n";
    EXPECT_EQ(r.Say(at), "200 PORT Command successfull\r\n");
    EXPECT_EQ(r.Say("RETR mbox/msg." + std::to_string(theirs) + "\r\n", 3000),
              "150 Opening Data connection\r\n451 RETR:local error\r\n")
        << "another slave's slot is not sent";
    EXPECT_EQ(r.Say("RETR mbox/msg." + std::to_string(mine) + "\r\n", 3000),
              "150 Opening Data connection\r\n226 RETR Sucessfull. Sent 13 bytes\r\n");
    close(data);
    EXPECT_EQ(r.Say("DELE mbox/msg." + std::to_string(theirs) + "\r\n"), "550 File not found\r\n");
    EXPECT_TRUE(testsupport::file_exists("mbox/msg." + std::to_string(theirs)));
    EXPECT_EQ(r.Say("DELE mbox/msg." + std::to_string(mine) + "\r\n"), "250 File deleted\r\n");
}

}  // namespace
