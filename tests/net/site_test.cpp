// The simulated site: a master and two slaves, whole controllers in network
// namespaces of their own on one bridge. Needs root; skips without it.
#include <arpa/inet.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/clog.h"
#include "tests/net/datagram_layout.h"
#include "tests/support/smtp_peer.h"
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
    void Start(const std::string& extra_env = "") {
        env_ = extra_env + " SITE_REFRATE=60 SITE_CONTROLLER='" + testsupport::controller_binary() + "' SITE_EMULATOR='" +
                          CTRL_TEST_EMULATOR + "' ";
        ASSERT_EQ(Sh(env_ + "bash " + script_ + " start --dir " + dir_ + " --tag " + tag_ +
                     " --rate 100 --web-stub" + (rogue_ ? " --rogue" : "") + " --hub-only >" + dir_ +
                     "/site.log 2>&1"),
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
        if (before_units_) before_units_();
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
        for (int i = 0; i < testsupport::scaled_ms(seconds * 10); ++i) {
            if (f()) return true;
            usleep(100000);
        }
        return f();
    }
    std::string Hub(const std::string& cmd) { return Out("ip netns exec " + tag_ + "-hub " + cmd + " 2>/dev/null"); }

    std::string tag_, dir_, script_, env_;
    pid_t sniffer_ = -1;
    std::function<void()> before_units_;
    bool rogue_ = false;  // one more host on the segment, 10.77.0.66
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

namespace {

// The records of a ring log file that hold something.
std::vector<std::vector<uint32_t>> Records(const std::string& path, size_t size) {
    std::string bytes = testsupport::read_file(path);
    std::vector<std::vector<uint32_t>> out;
    for (size_t at = 0; at + size <= bytes.size(); at += size) {
        std::vector<uint32_t> fields;
        for (size_t f = 0; f + 4 <= size; f += 4)
            fields.push_back(GetLe32(reinterpret_cast<const unsigned char*>(bytes.data() + at + f)));
        if (fields[0] != 0) out.push_back(fields);
    }
    return out;
}

// A slave's status report goes to the master's mailbox by the sub-network,
// the master mails it to the server beside it, and the receipt comes back:
// each side's log holds it once.
class SiteMailTest : public SiteTest {
protected:
    void TearDown() override {
        StopSmtp();
        StopRogue();
        SiteTest::TearDown();
    }
    void StopRogue() {
        if (rogue_pid_ <= 0) return;
        kill(rogue_pid_, SIGTERM);
        waitpid(rogue_pid_, nullptr, 0);
        rogue_pid_ = -1;
    }
    // The rogue host announces itself as a master all the time and notes
    // every connection to its message and file-transfer ports.
    void StartRogue() {
        std::string out = dir_ + "/rogue.txt";
        std::string announce = Hex(Datagram(1, "10.77.0.66", 0, "rogue", "T100V1.00"));
        rogue_pid_ = fork();
        if (rogue_pid_ == 0) {
            execl("/usr/sbin/ip", "ip", "netns", "exec", (tag_ + "-rogue").c_str(), "/usr/bin/python3", "-c",
                  "import socket,sys,time\n"
                  "out=open(sys.argv[1],'a',buffering=1)\n"
                  "d=bytes.fromhex(sys.argv[2])\n"
                  "u=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                  "u.setsockopt(socket.SOL_SOCKET,socket.SO_BROADCAST,1)\n"
                  "ls=[]\n"
                  "for p in (9003,9004):\n"
                  "  s=socket.socket(); s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
                  "  s.bind(('',p)); s.listen(8); s.setblocking(False); ls.append(s)\n"
                  "out.write('ready\\n')\n"
                  "end=time.time()+240\n"
                  "while time.time()<end:\n"
                  "  u.sendto(d,('255.255.255.255',9009))\n"
                  "  for s in ls:\n"
                  "    try:\n"
                  "      c,a=s.accept(); out.write('conn %d %s\\n'%(s.getsockname()[1],a[0])); c.close()\n"
                  "    except BlockingIOError: pass\n"
                  "  time.sleep(0.2)\n",
                  out.c_str(), announce.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_TRUE(Until([&] { return testsupport::read_file(out).find("ready") != std::string::npos; }, 30));
    }
    void StopSmtp() {
        if (smtp_ <= 0) return;
        kill(smtp_, SIGTERM);
        waitpid(smtp_, nullptr, 0);
        smtp_ = -1;
    }
    // `extra` is a sed script for every unit's settings; `before` runs once
    // the network stands, before the units start.
    void StartMailing(const std::string& extra, std::function<void()> before = nullptr) {
        std::string settings = dir_ + "/settings.sed";
        testsupport::write_file(settings,
                                "s/^SMTPIPAddr=.*/SMTPIPAddr=127.0.0.1/\n"
                                "s/^1stEMailAddr=.*/1stEMailAddr=ops@example.com/\n"
                                "s/^ControllerEMailAddr=.*/ControllerEMailAddr=unit@example.com/\n"
                                "s/^StRptEnable=.*/StRptEnable=y/\n"
                                "/^\\[Communications\\]/a FsuUserName=k340\n"
                                "/^\\[Communications\\]/a FsuPassword=site-secret\n" +
                                    extra);
        mail_ = dir_ + "/mail";
        mkdir(mail_.c_str(), 0700);
        before_units_ = [this, before] {
            if (smtp_at_start_) StartSmtp();
            if (before) before();
        };
        Start("SITE_SETTINGS='" + settings + "' SITE_UNIT_ENV='CTRL_SMTP_PORT=2525'");
    }
    // The mail server beside the master, in its namespace.
    void StartSmtp() {
        smtp_ = fork();
        if (smtp_ == 0) {
            std::string peer = testsupport::source_dir() + "/tests/net/smtp_peer.py";
            execl("/usr/sbin/ip", "ip", "netns", "exec", (tag_ + "-master").c_str(), "/usr/bin/python3", peer.c_str(),
                  "--port", "2525", "--out", mail_.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    // The subject lines of slave1's mails.
    std::vector<std::string> Slave1Subjects() {
        std::vector<std::string> out;
        for (int n = 1; n <= 20; ++n) {
            std::string m = testsupport::read_file(mail_ + "/" + std::to_string(n) + ".eml");
            if (m.empty()) break;
            if (m.find("\"slave1\"") == std::string::npos) continue;
            size_t at = m.find("Subject:");
            out.push_back(at == std::string::npos ? "" : m.substr(at, m.find('\n', at) - at));
        }
        return out;
    }
    static std::string Tail(const std::string& path) {
        std::string text = testsupport::read_file(path);
        return "\n--- " + path + "\n" + (text.size() > 8000 ? text.substr(text.size() - 8000) : text);
    }
    int Slave1Mails() {
        int found = 0;
        for (int n = 1; n <= 20; ++n) {
            std::string env = testsupport::read_file(mail_ + "/" + std::to_string(n) + ".env");
            if (env.empty()) break;
            std::string m = testsupport::read_file(mail_ + "/" + std::to_string(n) + ".eml");
            if (m.find("\"slave1\"") != std::string::npos) ++found;
        }
        return found;
    }
    std::string Consoles() {
        return testsupport::read_file(dir_ + "/slave1/console.log").substr(0, 6000) + "\n---\n" +
               testsupport::read_file(dir_ + "/master/console.log").substr(0, 6000);
    }
    // slave1's mail arrives and both logs record it; returns the master's
    // records of slave1's messages and leaves slave1's in `rpt`.
    void ExpectMailedAndLogged(uint32_t type, std::vector<std::vector<uint32_t>>& rpt,
                               std::vector<std::vector<uint32_t>>& mine) {
        bool mailed = Until([&] { return Slave1Mails() > 0; }, 150);
        bool logged = mailed && Until([&] {
            rpt = Records(dir_ + "/slave1/Rpt.log", 20);
            return !rpt.empty();
        }, 60);
        // The master logs its receipt before it sends it.
        std::vector<std::vector<uint32_t>> msg = Records(dir_ + "/master/Msg.log", 32);
        StopSmtp();
        ASSERT_TRUE(mailed) << Consoles();
        ASSERT_TRUE(logged) << Consoles();
        // The slave's report log: its type, Ethernet, first attempt, sent.
        ASSERT_GE(rpt.size(), 1u);
        EXPECT_EQ(rpt[0][1], type);
        EXPECT_EQ(rpt[0][2], static_cast<uint32_t>('E'));
        EXPECT_EQ(rpt[0][3], 1u);
        EXPECT_EQ(rpt[0][4], 0u);
        // The master's receipt log: one record per message of slave1.
        std::vector<uint32_t> times;
        for (const auto& r : msg)
            if (r[7] == inet_addr("10.77.0.2")) {
                EXPECT_EQ(std::count(times.begin(), times.end(), r[0]), 0) << "a message logged twice";
                times.push_back(r[0]);
                EXPECT_EQ(r[2], 0u);   // e-mail
                EXPECT_EQ(r[3], type);
                EXPECT_EQ(r[4], static_cast<uint32_t>('E'));
                EXPECT_EQ(r[5], 1u);
                EXPECT_EQ(r[6], 0u);
                EXPECT_EQ(r[1] >= r[0], true);
                mine.push_back(r);
            }
        EXPECT_GE(mine.size(), 1u);
    }

    std::string mail_;
    pid_t smtp_ = -1;
    pid_t rogue_pid_ = -1;
    bool smtp_at_start_ = true;
};

TEST_F(SiteMailTest, ASlavesHourlyReportIsMailedByTheMasterAndLoggedOnBothSides) {
    StartMailing("s/^StRptMode=.*/StRptMode=H/\n");
    std::vector<std::vector<uint32_t>> rpt, mine;
    // An hour of the fast clock may bring the next report already.
    ExpectMailedAndLogged(83, rpt, mine);
}

// A user logs in on slave1's own web server and asks for a test report: the
// master mails it at once, and each log holds it once.
TEST_F(SiteMailTest, ASlavesWebReportCommandIsMailedByTheMasterAndLoggedOnBothSides) {
    StartMailing("s/^StRptMode=.*/StRptMode=X/\n"
                 "s/^LevelTwoAccessCode=.*/LevelTwoAccessCode=2468/\n",
                 [this] {
                     std::string w = dir_ + "/slave1";
                     mkdir(w.c_str(), 0755);
                     std::string page = testsupport::read_file(std::string(CTRL_PLUGIN_DIR) + "/login.so");
                     ASSERT_FALSE(page.empty());
                     testsupport::write_file(w + "/login.so", page);
                     chmod((w + "/login.so").c_str(), 0644);
                 });
    // Port 80 is the stand-in page's; the unit's own server is on 8080.
    std::string login = Hub("curl -s --retry 10 --retry-connrefused --retry-delay 2 --max-time 60 "
                            "-d 'USER=op&UPDATE_ACF=0&CODE=2468' http://10.77.0.2:8080/htm_login.htm");
    size_t at = login.find("SESSION_ID=");
    ASSERT_NE(at, std::string::npos) << login << Consoles();
    std::string session = login.substr(at + 11, 50);
    // The slave hands its messages over once it knows its master.
    Bytes masterWithTwo = Datagram(1, "10.77.0.1", 2, "master", "T100V1.00");
    ASSERT_TRUE(Until([&] { return Seen("10.77.0.1", masterWithTwo); }, 120)) << Datagrams();
    // No schedule is set, so nothing is mailed before the command.
    EXPECT_EQ(Slave1Mails(), 0);
    std::string reply = Hub("curl -s --max-time 60 'http://10.77.0.2:8080/cmd_3008.txt?SESSION_ID=" + session + "'");
    EXPECT_NE(reply.find("RESULT=DONE;"), std::string::npos) << reply;
    std::vector<std::vector<uint32_t>> rpt, mine;
    ExpectMailedAndLogged(84, rpt, mine);  // a test report
    EXPECT_EQ(Slave1Mails(), 1);
    EXPECT_EQ(rpt.size(), 1u);
    // Nothing follows it, not even an attempt: no schedule is set (five
    // minutes of the units' clock).
    usleep(3000000);
    EXPECT_EQ(Records(dir_ + "/slave1/Rpt.log", 20).size(), 1u);
    EXPECT_EQ(mine.size(), 1u);
}

// A host on the segment announces itself as a master from before the units
// start: slave1, whose settings name its master, hands its report to that
// master alone and never connects to the rogue.
TEST_F(SiteMailTest, ARogueMasterOnTheSegmentGetsNothingFromASlave) {
    rogue_ = true;
    StartMailing("s/^StRptMode=.*/StRptMode=H/\n"
                 "/^\\[Communications\\]/a SubnetMasterIPAddr=10.77.0.1\n",
                 [this] { StartRogue(); });
    std::vector<std::vector<uint32_t>> rpt, mine;
    ExpectMailedAndLogged(83, rpt, mine);
    std::string heard = testsupport::read_file(dir_ + "/rogue.txt");
    StopRogue();
    EXPECT_EQ(heard.find("conn"), std::string::npos) << heard;
    EXPECT_NE(testsupport::read_file(dir_ + "/slave1/debug.log").find("Master 10.77.0.66 ignored"), std::string::npos)
        << Consoles();
}

// The master is killed after it took slave1's report over and before it
// could mail it (its mail server is not up yet): after its restart the
// report is mailed, once, and slave1's log holds the outcome.
TEST_F(SiteMailTest, AReportTakenOverOutlivesTheMastersRestart) {
    // Its waits are for a retry after a restart in real time, which an
    // emulator under load cannot keep; the hand-over's own test covers the rest.
    if (testsupport::emulated_build()) GTEST_SKIP() << testsupport::kEmulatedBuildSkip;
    smtp_at_start_ = false;
    StartMailing("s/^StRptMode=.*/StRptMode=H/\n");
    std::string console = dir_ + "/master/console.log";
    ASSERT_TRUE(Until([&] { return testsupport::read_file(console).find("Received >> SMSG") != std::string::npos; },
                      150))
        << Consoles();
    // The slave's message (its slot named in the offer's reply) is tried once
    // with the mail server down, and the pass that tried it has ended, so its
    // attempt is in the slot table when the master is killed.
    std::string text = testsupport::read_file(console);
    size_t smsg = text.rfind("Sending >> OSND ", text.find("Received >> SMSG"));
    ASSERT_NE(smsg, std::string::npos) << Consoles();
    std::string tried = "Attempting to send message: mbox/msg." + std::to_string(atoi(text.c_str() + smsg + 16));
    ASSERT_TRUE(Until([&] {
        std::string now = testsupport::read_file(console);
        size_t at = now.find(tried, smsg);
        return at != std::string::npos && now.find("Next message attempt in", at) != std::string::npos;
    }, 60))
        << Consoles();
    ASSERT_EQ(Sh("kill -KILL $(cat " + dir_ + "/master/pid); while kill -0 $(cat " + dir_ +
                 "/master/pid) 2>/dev/null; do sleep 0.1; done"),
              0);
    EXPECT_TRUE(Slave1Subjects().empty());
    StartSmtp();
    ASSERT_EQ(Sh("timeout 30 ip netns exec " + tag_ +
                 "-master bash -c 'until (exec 3<>/dev/tcp/127.0.0.1/2525) 2>/dev/null; do sleep 0.1; done'"),
              0);
    ASSERT_EQ(Sh(env_ + "bash " + script_ + " start-unit master --dir " + dir_), 0);
    // The report taken over goes out at a later attempt (a later report, with
    // the mail server up, at its first).
    std::vector<std::vector<uint32_t>> rpt;
    auto retrySent = [&] {
        rpt = Records(dir_ + "/slave1/Rpt.log", 20);
        for (const auto& r : rpt)
            if (r[3] >= 2 && r[4] == 0) return true;
        return false;
    };
    EXPECT_TRUE(Until(retrySent, 150)) << Tail(dir_ + "/master/console.log") << Tail(dir_ + "/slave1/console.log");
    EXPECT_FALSE(Slave1Subjects().empty());
    usleep(2000000);
    std::vector<std::string> subjects = Slave1Subjects();
    for (size_t i = 0; i < subjects.size(); ++i)
        EXPECT_EQ(std::count(subjects.begin(), subjects.end(), subjects[i]), 1) << "mailed twice: " << subjects[i];
}

}  // namespace
