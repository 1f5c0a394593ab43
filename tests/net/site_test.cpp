// The simulated site: a master and two slaves, whole controllers in network
// namespaces of their own on one bridge. Needs root; skips without it.
#include <arpa/inet.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/net/datagram_layout.h"
#include "tests/support/test_support.h"

namespace {

using nettest::Bytes;
using nettest::Datagram;

std::string Hex(const Bytes& b) {
    std::string s;
    char x[3];
    for (uint8_t c : b) {
        snprintf(x, sizeof x, "%02x", c);
        s += x;
    }
    return s;
}

int Sh(const std::string& cmd) { return system(cmd.c_str()); }

std::string Out(const std::string& cmd) {
    std::string got;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p)) got += buf;
        pclose(p);
    }
    return got;
}

class SiteTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces";
        tag_ = "wcs" + std::to_string(getpid() % 100000);
        if (Sh("ip netns add " + tag_ + "-probe 2>/dev/null && ip netns del " + tag_ + "-probe") != 0)
            GTEST_SKIP() << "network namespaces cannot be created here";
        dir_ = testsupport::make_temp_dir("site");
        script_ = testsupport::source_dir() + "/tools/site.sh";
    }
    void TearDown() override {
        if (dir_.empty()) return;
        if (sniffer_ > 0) {
            kill(sniffer_, SIGTERM);
            waitpid(sniffer_, nullptr, 0);
        }
        Sh("bash " + script_ + " stop --dir " + dir_ + " >/dev/null 2>&1");
        if (!getenv("CTRL_KEEP_TEST_DIRS")) testsupport::remove_tree(dir_);
    }
    void Start() {
        env_ = "SITE_REFRATE=60 SITE_CONTROLLER='" + testsupport::controller_binary() + "' SITE_EMULATOR='" +
                          CTRL_TEST_EMULATOR + "' ";
        ASSERT_EQ(Sh(env_ + "bash " + script_ + " start --dir " + dir_ + " --tag " + tag_ +
                     " --rate 100 --web-stub --hub-only >" + dir_ + "/site.log 2>&1"),
                  0)
            << testsupport::read_file(dir_ + "/site.log");
        // The hub watches every datagram on the segment from its own address.
        sniffer_ = fork();
        if (sniffer_ == 0) {
            std::string out = dir_ + "/datagrams.txt";
            execl("/usr/sbin/ip", "ip", "netns", "exec", (tag_ + "-hub").c_str(), "/usr/bin/python3", "-c",
                  "import socket,sys,time\n"
                  "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                  "s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
                  "s.bind(('',9009)); s.settimeout(1)\n"
                  "end=time.time()+240\n"
                  "f=open(sys.argv[1],'a',buffering=1)\n"
                  "f.write('ready\\n')\n"
                  "while time.time()<end:\n"
                  "  try: d,a=s.recvfrom(64)\n"
                  "  except socket.timeout: continue\n"
                  "  f.write(a[0]+' '+d.hex()+'\\n')\n",
                  out.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_TRUE(Until([&] { return Datagrams().find("ready") != std::string::npos; }, 30));
        ASSERT_EQ(Sh(env_ + "bash " + script_ + " start --dir " + dir_ + " --units >>" + dir_ + "/site.log 2>&1"), 0)
            << testsupport::read_file(dir_ + "/site.log");
    }
    std::string Datagrams() { return testsupport::read_file(dir_ + "/datagrams.txt"); }
    // Whether a datagram was seen, after the first `since` bytes of the record.
    bool Seen(const char* from, const Bytes& d, size_t since = 0) {
        return Datagrams().find(std::string(from) + " " + Hex(d), since) != std::string::npos;
    }
    template <class F>
    bool Until(F f, int seconds) {
        for (int i = 0; i < seconds * 10; ++i) {
            if (f()) return true;
            usleep(100000);
        }
        return f();
    }
    std::string Hub(const std::string& cmd) { return Out("ip netns exec " + tag_ + "-hub " + cmd + " 2>/dev/null"); }

    std::string tag_, dir_, script_, env_;
    pid_t sniffer_ = -1;
};

TEST_F(SiteTest, SlavesFindTheMasterWhichListsAndPurgesThem) {
    Start();
    // Each slave announces itself at start (its count tells whether it has
    // heard the master yet); the master's refresh then tells how many slaves
    // it lists.
    auto announced = [&](const char* ip, const char* name) {
        return Seen(ip, Datagram(0, ip, 0, name, "T100V1.00")) || Seen(ip, Datagram(0, ip, 1, name, "T100V1.00"));
    };
    Bytes masterWithTwo = Datagram(1, "10.77.0.1", 2, "master", "T100V1.00");
    EXPECT_TRUE(Until([&] { return announced("10.77.0.2", "slave1") && announced("10.77.0.3", "slave2"); }, 120))
        << Datagrams();
    ASSERT_TRUE(Until([&] { return Seen("10.77.0.1", masterWithTwo); }, 120)) << Datagrams();

    // The slaves' own pages answer, and the gateway refuses a browser that
    // holds no session on the master.
    EXPECT_EQ(Hub("curl -s --retry 5 --retry-connrefused --retry-delay 2 --max-time 30 http://10.77.0.2/index.html"), "<html>slave1 page</html>\n");
    EXPECT_EQ(Hub("curl -s --http0.9 --retry 5 --retry-connrefused --retry-delay 2 --max-time 30 http://10.77.0.1:9002/xqm_dev_1_-1h10.77.0.1_N_x_S/"),
              "Unknown slave device. Login to master again!");

    ASSERT_EQ(Sh("bash " + script_ + " stop-unit slave2 --dir " + dir_), 0);
    size_t stopped = Datagrams().size();  // a slow start may have shown one slave before
    Bytes masterWithOne = Datagram(1, "10.77.0.1", 1, "master", "T100V1.00");
    EXPECT_TRUE(Until([&] { return Seen("10.77.0.1", masterWithOne, stopped); }, 120)) << Datagrams();
    std::string console = testsupport::read_file(dir_ + "/master/console.log");
    EXPECT_NE(console.find("Found an extinct device.."), std::string::npos);
}

}  // namespace
