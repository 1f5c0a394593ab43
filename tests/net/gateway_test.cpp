#include "net/httpg.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "core/globals.h"
#include "core/timer.h"
#include "net/addm.h"
#include "platform/sim/sim_clock.h"
#include "tests/net/loopback.h"
#include "tests/net/net_fixture.h"

extern char** environ;

namespace {

uint32_t Ip(const char* text) { return inet_addr(text); }

std::atomic<bool> g_admit{true};
bool TestAdmit(uint32_t browser) { return g_admit && browser == Ip("127.0.0.1"); }

// Reads everything until the other side closes (bounded).
std::string ReadAll(int fd, int ms = 20000) {
    std::string got;
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return got + "<no close>";
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return got;
        got.append(buf, static_cast<size_t>(n));
    }
}

// A stand-in slave on a loopback address that runs `serve` on one connection.
class FakeSlave {
public:
    FakeSlave(const char* address, int port, std::function<void(int)> serve) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = Ip(address);
        ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 4) == 0;
        if (ok_)
            thread_ = std::thread([this, serve] {
                pollfd p{fd_, POLLIN, 0};
                if (poll(&p, 1, 30000) <= 0) return;
                int c = accept(fd_, nullptr, nullptr);
                if (c < 0) return;
                serve(c);
                close(c);
            });
    }
    ~FakeSlave() {
        Join();
        close(fd_);
    }
    void Join() {
        if (thread_.joinable()) thread_.join();
    }
    bool ok() const { return ok_; }

private:
    int fd_ = -1;
    bool ok_ = false;
    std::thread thread_;
};

class GatewayTest : public nettest::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        Store(nettest::UnitIni("M"));
        addm_.Init();
        int one = 1;
        plat::sim::clock_set_rate(0);
        AddSlave(one, "127.0.0.1");  // the web server stand-in
        g_admit = true;
        saved_admit_ = Httpg::admit;
        Httpg::admit = TestAdmit;
        gw_.discovery = &addm_;
        gw_.listen_port = 0;
        gw_.accept_wait_ms = 100;
        int l = nettest::ListenLoopback(slave_port_);  // a free port for the slaves
        close(l);
        gw_.slave_port = slave_port_;
    }
    void TearDown() override {
        gw_.QmStop();
        for (int i = 0; i < 3000 && (gw_.bound_port != 0 || gw_.pipes != 0); ++i) usleep(10000);
        Httpg::admit = saved_admit_;
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
        StoreTest::TearDown();
    }
    void AddSlave(int index, const char* ip) {
        Nlte_ e{};
        e.address = Ip(ip);
        snprintf(e.name, sizeof e.name, "Slave-%d", index);
        int period = 100000;
        ASSERT_EQ(addm_.Table()->Add(&e, &period), index);
    }
    void StartGateway() {
        gw_.QmStart();
        ASSERT_TRUE(gw_.Running());
        for (int i = 0; i < 3000 && gw_.bound_port == 0; ++i) usleep(10000);
        ASSERT_NE(gw_.bound_port.load(), 0);
    }
    // Debian's python web server on 127.0.0.1, serving the test folder.
    void StartWebServer() {
        std::string port = std::to_string(slave_port_);
        const char* argv[] = {"/usr/bin/python3", "-m", "http.server", port.c_str(), "--bind", "127.0.0.1",
                              "--directory", dir_.c_str(), nullptr};
        ASSERT_EQ(posix_spawn(&server_, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        for (int i = 0; i < 1000; ++i) {
            int fd = nettest::ConnectLoopback(slave_port_);
            if (fd >= 0) {
                close(fd);
                return;
            }
            usleep(20000);
        }
        FAIL() << "web server stand-in did not start";
    }
    // A raw browser: sends the request and reads the whole answer.
    std::string Ask(const std::string& request) {
        int fd = nettest::ConnectLoopback(gw_.bound_port);
        if (fd < 0) return "<no connection>";
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::string got = ReadAll(fd);
        close(fd);
        return got;
    }
    std::string Curl(const std::string& path, const std::string& out) {
        std::string cmd = "curl -s --max-time 60 -o '" + out + "' -w '%{http_code}' 'http://127.0.0.1:" +
                          std::to_string(gw_.bound_port) + path + "'";
        std::string code;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[64];
            while (fgets(buf, sizeof buf, p)) code += buf;
            pclose(p);
        }
        return code;
    }

    Addm addm_;
    Httpg gw_;
    int slave_port_ = 0;
    pid_t server_ = -1;
    bool (*saved_admit_)(uint32_t) = nullptr;
};

const char kLink[] = "/xqm_dev_1_-1h127.0.0.1_N_x_S/";
const char kUnknown[] = "Unknown slave device. Login to master again!";

TEST_F(GatewayTest, BrowserGetsTheSlavesPagesWhole) {
    StartWebServer();
    std::string folder = dir_ + std::string(kLink);
    ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
    testsupport::write_file(folder + "index.html", "<html>slave page</html>\n");
    std::string big(3 << 20, '\0');
    std::mt19937 rng(7);
    for (char& c : big) c = static_cast<char>(rng());
    testsupport::write_file(folder + "big.bin", big);
    StartGateway();

    EXPECT_EQ(Curl(std::string(kLink) + "index.html", dir_ + "/page.out"), "200");
    EXPECT_EQ(file("page.out"), "<html>slave page</html>\n");
    EXPECT_EQ(Curl(std::string(kLink) + "big.bin", dir_ + "/big.out"), "200");
    EXPECT_TRUE(file("big.out") == big) << "large page differs";
}

TEST_F(GatewayTest, RequestsThatNameNoListedSlaveAreRefused) {
    StartGateway();
    const char* requests[] = {
        "GET /index.html HTTP/1.0\r\n\r\n",
        "GET /xqm_dev_0_-1h_N_x_S/ HTTP/1.0\r\n\r\n",
        "GET /xqm_dev_32_-1h_N_x_S/ HTTP/1.0\r\n\r\n",
        "GET /xqm_dev_-1_-1h_N_x_S/ HTTP/1.0\r\n\r\n",
        "GET /xqm_dev_abc_-1h_N_x_S/ HTTP/1.0\r\n\r\n",
        "GET /xqm_dev_2_-1h_N_x_S/ HTTP/1.0\r\n\r\n",  // not in the list
        "GET /xqm_dev_1 HTTP/1.0\r\n\r\n",
        "GET /xqm_dev_99999999999_ HTTP/1.0\r\n\r\n",
    };
    for (const char* r : requests) EXPECT_EQ(Ask(r), kUnknown) << r;
}

TEST_F(GatewayTest, BrowserWithoutASessionOnTheMasterIsRefused) {
    StartWebServer();
    StartGateway();
    g_admit = false;
    EXPECT_EQ(Ask(std::string("GET ") + kLink + " HTTP/1.0\r\n\r\n"), kUnknown);
}

// Admission is decided at accept: a browser without a session is refused
// before it sends a byte, and one with a session gets its share of pipes.
TEST_F(GatewayTest, BrowsersAreAdmittedAtAcceptEachToItsShare) {
    StartGateway();
    g_admit = false;
    int idle = nettest::ConnectLoopback(gw_.bound_port);
    ASSERT_GE(idle, 0);
    EXPECT_EQ(ReadAll(idle), kUnknown);
    close(idle);
    EXPECT_EQ(gw_.pipes, 0);
    g_admit = true;
    std::vector<int> held;
    for (int i = 0; i < 8; ++i) held.push_back(nettest::ConnectLoopback(gw_.bound_port));
    for (int i = 0; i < 500 && gw_.pipes != 8; ++i) usleep(10000);
    EXPECT_EQ(gw_.pipes, 8);
    int extra = nettest::ConnectLoopback(gw_.bound_port);
    ASSERT_GE(extra, 0);
    EXPECT_EQ(ReadAll(extra), "") << "closed at once";
    close(extra);
    EXPECT_EQ(gw_.pipes, 8);
    for (int fd : held) close(fd);
    for (int i = 0; i < 500 && gw_.pipes != 0; ++i) usleep(10000);
    EXPECT_EQ(gw_.connections.Open(), 0);
}

TEST_F(GatewayTest, SlaveThatRefusesGetsTheBusyText) {
    AddSlave(2, "127.0.0.3");  // nobody listens there
    StartGateway();
    EXPECT_EQ(Ask("GET /xqm_dev_2_-1h_N_x_S/ HTTP/1.0\r\n\r\n"),
              "Slave web server busy. Not accepting new connections!. Try again in 10 secs.(111)");
}

TEST_F(GatewayTest, IdleBrowserIsClosed) {
    gw_.idle_wait_ms = 300;
    StartGateway();
    int fd = nettest::ConnectLoopback(gw_.bound_port);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ReadAll(fd), "");
    close(fd);
}

TEST_F(GatewayTest, SlaveThatVanishesMidReplyEndsTheBrowsersConnection) {
    AddSlave(2, "127.0.0.4");
    FakeSlave slave("127.0.0.4", slave_port_, [](int c) {
        char buf[2048];
        recv(c, buf, sizeof buf, 0);
        const char part[] = "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\npartial";
        send(c, part, strlen(part), MSG_NOSIGNAL);
    });
    ASSERT_TRUE(slave.ok());
    StartGateway();
    EXPECT_EQ(Ask("GET /xqm_dev_2_-1h_N_x_S/ HTTP/1.0\r\n\r\n"),
              "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\npartial");
}

TEST_F(GatewayTest, BrowserThatStopsReadingEndsTheSlavesConnection) {
    gw_.browser_write_wait_ms = 300;
    AddSlave(2, "127.0.0.5");
    std::atomic<bool> slaveSawTheEnd{false};
    FakeSlave slave("127.0.0.5", slave_port_, [&](int c) {
        char buf[2048];
        recv(c, buf, sizeof buf, 0);
        std::string block(65536, 'z');
        for (int i = 0; i < 2000; ++i) {  // at most 128 MB
            pollfd p{c, POLLOUT, 0};
            if (poll(&p, 1, 30000) <= 0) return;
            if (send(c, block.data(), block.size(), MSG_NOSIGNAL) < 0) {
                slaveSawTheEnd = true;
                return;
            }
        }
    });
    ASSERT_TRUE(slave.ok());
    StartGateway();
    int fd = nettest::ConnectLoopback(gw_.bound_port);
    ASSERT_GE(fd, 0);
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const char req[] = "GET /xqm_dev_2_-1h_N_x_S/ HTTP/1.0\r\n\r\n";
    send(fd, req, strlen(req), MSG_NOSIGNAL);
    slave.Join();
    EXPECT_TRUE(slaveSawTheEnd.load());
    close(fd);
}

TEST_F(GatewayTest, RequestParsing) {
    struct Case {
        const char* text;
        int index, number;
        short found;
    } cases[] = {
        {"GET /xqm_dev_3_-1h10.0.0.1_N_x_S/", 3, -1, 1},
        {"GET /xqm_dev_12_", 12, 77, 1},           // no "h": the number stays
        {"Referer: http://m:9002/xqm_dev_5_7h/", 5, 7, 1},
        {"GET /xqm_dev_5", -1, 77, 0},            // no "_" after the index
        {"GET /index.html", -1, 77, 0},
        {"GET /xqm_dev_abc_1h", 0, 1, 1},
        {"GET /xqm_dev_123456789_", 1234567, 77, 1},  // seven digits at most
    };
    for (const Case& c : cases) {
        int index = -1, number = 77;
        short found = 0;
        gw_.GetRequest(c.text, index, number, found);
        EXPECT_EQ(index, c.index) << c.text;
        EXPECT_EQ(number, c.number) << c.text;
        EXPECT_EQ(found, c.found) << c.text;
    }
}

TEST_F(GatewayTest, StartsOnlyOnAMaster) {
    Addm slave;
    Store(nettest::UnitIni("S"));
    slave.Init();
    Httpg g;
    g.discovery = &slave;
    g.QmStart();
    EXPECT_FALSE(g.Running());
}

// Admission reads the web session table: a live slot of the address at a
// web level 1 to 3.
TEST_F(GatewayTest, SessionTableDecidesAdmission) {
    SessionControl saved = gData.sessions;
    long now = rtime();
    SessionSlot& s = gData.sessions.slots[3];
    struct Case {
        uint32_t address;
        int level, lastSeen, timeout;
        bool admitted;
    } cases[] = {
        {Ip("127.0.0.1"), 1, static_cast<int>(now), 600, true},
        {Ip("127.0.0.1"), 3, static_cast<int>(now - 100), 600, true},
        {Ip("127.0.0.1"), 4, static_cast<int>(now), 600, false},
        {Ip("127.0.0.1"), 0, static_cast<int>(now), 600, false},
        {Ip("127.0.0.1"), 2, static_cast<int>(now - 700), 600, false},
        {Ip("127.0.0.1"), 2, static_cast<int>(now), -1, false},
        {Ip("127.0.0.9"), 2, static_cast<int>(now), 600, false},
    };
    for (const Case& c : cases) {
        s.address.s_addr = c.address;
        s.level = c.level;
        s.lastAccess = c.lastSeen;
        s.timeout = c.timeout;
        EXPECT_EQ(GatewayBrowserHasSession(Ip("127.0.0.1")), c.admitted) << c.level << "/" << c.timeout;
    }
    gData.sessions = saved;
}

}  // namespace
