#include "net/addm.h"
#include "tests/net/datagram_layout.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/snc.h"
#include "platform/sim/sim_clock.h"
#include "tests/net/net_fixture.h"

namespace {

using nettest::Bytes;
using nettest::Datagram;

uint32_t Ip(const char* text) { return inet_addr(text); }

class DiscoveryTest : public nettest::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The test's own end: 127.0.0.2 at a free port, which is also the
        // discovery port of the unit under test.
        peer_ = socket(AF_INET, SOCK_DGRAM, 0);
        int one = 1;
        setsockopt(peer_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = Ip("127.0.0.2");
        ASSERT_EQ(bind(peer_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t len = sizeof a;
        getsockname(peer_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    void TearDown() override {
        // A broadcast still waiting for its listener (on a stopped clock too)
        // ends before the unit goes.
        bool listening = addm_.running;
        addm_.QmStop();
        plat::sim::clock_set_rate(1000.0);
        if (listening)
            for (int i = 0; i < 600 && !addm_.ended; ++i) usleep(10000);
        for (int i = 0; i < 1000 && addm_.senders != 0; ++i) usleep(10000);
        EXPECT_EQ(addm_.senders, 0);
        close(peer_);
        StoreTest::TearDown();
    }
    void Unit(const char* runAs, const std::string& hw = "", const std::string& comm = "") {
        Store(nettest::UnitIni(runAs, hw, "AddmPort=" + std::to_string(port_) + "\n" + comm));
        addm_.Init();
        addm_.broadcast_address = Ip("127.0.0.2");
        addm_.broadcast_delay_ms = 0;
        addm_.refresh_wait_ms = 0;
    }
    void Feed(const Bytes& d, const char* source) {
        addm_.Receive(reinterpret_cast<const char*>(d.data()), static_cast<int>(d.size()), Ip(source));
    }
    // Datagrams that reach the test's end within a generous bound.
    std::vector<Bytes> Caught(size_t want, int ms = 20000) {
        std::vector<Bytes> got;
        while (got.size() < want) {
            pollfd p{peer_, POLLIN, 0};
            if (poll(&p, 1, ms) <= 0) break;
            Bytes b(64);
            ssize_t n = recv(peer_, b.data(), b.size(), 0);
            if (n < 0) break;
            b.resize(static_cast<size_t>(n));
            got.push_back(b);
        }
        return got;
    }
    Bytes Own(bool response = false) {
        Bytes d(44);
        addm_.MakeDDP(reinterpret_cast<char*>(d.data()), response, false);
        return d;
    }
    int peer_ = -1;
    int port_ = 0;
    Addm addm_;
};

TEST_F(DiscoveryTest, OwnDatagramFollowsTheLayout) {
    struct Case {
        const char* runAs;
        const char* rs485;
        uint8_t flags;
    } cases[] = {{"M", "no", 1}, {"S", "no", 0}, {"M", "yes", 3}, {"S", "yes", 2}, {"I", "no", 1}, {"m", "no", 1}};
    for (const Case& c : cases) {
        Unit(c.runAs, std::string("RS485Network=") + c.rs485 + "\n");
        EXPECT_EQ(Own(), Datagram(c.flags, "127.0.0.1", 0, "Tower-1", "T100V1.00")) << c.runAs << c.rs485;
        EXPECT_EQ(Own(true), Datagram(c.flags | 8, "127.0.0.1", 0, "Tower-1", "T100V1.00")) << c.runAs;
    }
}

TEST_F(DiscoveryTest, NameAndSoftwareIdAreCutToTheirFields) {
    Store(nettest::UnitIni("M") + "[Hardware]\nControllerName=ABCDEFGHIJKLMNOPQRST\nSoftwareID=X123456789012345\n");
    store_->acfset("Hardware", "ControllerName", "ABCDEFGHIJKLMNOPQRST");
    store_->acfset("Hardware", "SoftwareID", "X123456789012345");
    addm_.Init();
    EXPECT_EQ(Own(), Datagram(1, "127.0.0.1", 0, "ABCDEFGHIJKLMNO", "12345678901"));
    store_->acfset("Hardware", "SoftwareID", "Q");
    EXPECT_EQ(Own(), Datagram(1, "127.0.0.1", 0, "ABCDEFGHIJKLMNO", "Q"));
}

TEST_F(DiscoveryTest, MasterListsASlaveAndAnswersItOnTheWire) {
    Unit("M");
    ASSERT_TRUE(addm_.QmStart());
    // The broadcast, aimed at the test's end, carries the own entry.
    std::vector<Bytes> b = Caught(1);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0], Datagram(1, "127.0.0.1", 0, "Tower-1", "T100V1.00"));

    Bytes slave = Datagram(0, "127.0.0.2", 0, "Slave-2", "100V1.00");
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port_));
    to.sin_addr.s_addr = Ip("127.0.0.1");
    ASSERT_EQ(sendto(peer_, slave.data(), slave.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 44);
    std::vector<Bytes> r = Caught(1);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], Datagram(1 | 8, "127.0.0.1", 1, "Tower-1", "T100V1.00"));
    Nlt* t = addm_.Table();
    int one = 1;
    ASSERT_TRUE(t->IsValid(one));
    EXPECT_EQ(t->Addr(one), Ip("127.0.0.2"));
    EXPECT_STREQ(t->DeviceName(one), "Slave-2");
    EXPECT_STREQ(t->DeviceVersion(one), "100V1.00");
    EXPECT_EQ(t->NetworkSize(one), 0);
    EXPECT_FALSE(t->IsMaster(nullptr, one));
    int size = 32;
    EXPECT_FALSE(t->IsValid(size));
    EXPECT_EQ(addm_.QmMasterAddress(), Ip("127.0.0.1"));
}

TEST_F(DiscoveryTest, BadDatagramsAreDropped) {
    Unit("M");
    Bytes good = Datagram(0, "127.0.0.5", 0, "S", "x");
    Bytes bad = good;
    bad[9] ^= 1;
    Bytes byte30 = good;
    byte30[30] = 'Z';  // outside the checksum
    Bytes longer = good;
    longer.resize(64, 0x55);
    struct Case {
        const char* what;
        Bytes d;
        const char* source;
        bool listed;
    } cases[] = {
        {"short", Bytes(good.begin(), good.begin() + 43), "127.0.0.5", false},
        {"bad checksum", bad, "127.0.0.5", false},
        {"master to master", Datagram(1, "127.0.0.5", 0, "M", "x"), "127.0.0.5", false},
        {"source differs", good, "127.0.0.6", false},
        {"outside subnet", Datagram(0, "10.1.2.3", 0, "S", "x"), "10.1.2.3", false},
        {"subnet broadcast", Datagram(0, "127.255.255.255", 0, "S", "x"), "127.255.255.255", false},
        {"zero address", Datagram(0, "0.0.0.0", 0, "S", "x"), "0.0.0.0", false},
        {"byte 30", byte30, "127.0.0.5", true},
        {"64 bytes", longer, "127.0.0.5", true},
        {"response bit", Datagram(8, "127.0.0.5", 0, "S", "x"), "127.0.0.5", true},
    };
    for (const Case& c : cases) {
        addm_.Table()->Reset();
        Feed(c.d, c.source);
        EXPECT_EQ(addm_.Table()->ValidEntries(), c.listed ? 1 : 0) << c.what;
    }
}

TEST_F(DiscoveryTest, FullListStillAnswersAndAPurgeMakesRoom) {
    Unit("M", "RefRate=10\n");
    plat::sim::clock_set_rate(0);
    for (int i = 1; i <= 40; ++i) {
        std::string ip = "127.0.1." + std::to_string(i);
        Feed(Datagram(0, ip.c_str(), 0, "S", "x"), ip.c_str());
    }
    Nlt* t = addm_.Table();
    EXPECT_EQ(t->ValidEntries(), 31);
    unsigned long last = Ip("127.0.1.32");
    EXPECT_EQ(t->Search(&last), -1);
    plat::sim::clock_step_ms(29000);
    EXPECT_FALSE(t->PurgeNlt());
    plat::sim::clock_step_ms(2000);  // past three refresh periods
    addm_.PeriodicNetworkRefresh();
    EXPECT_TRUE(addm_.PurgeResult());
    EXPECT_EQ(t->ValidEntries(), 0);
    Feed(Datagram(0, "127.0.1.32", 0, "S", "x"), "127.0.1.32");
    EXPECT_EQ(t->Search(&last), 1);
    addm_.PeriodicNetworkRefresh();
    EXPECT_FALSE(addm_.PurgeResult());
}

// The master's list outlives its restarts, and strangers that announce
// themselves (1, 4 or all 31 the list can hold) never crowd out a slave
// that proved itself, whether they come before or after the restart.
TEST_F(DiscoveryTest, TheSlaveListOutlivesARestartAndStrangersNeverCrowdOutAProvenSlave) {
    Unit("M", "RefRate=10\n");
    plat::sim::clock_set_rate(0);
    Nlt* t = addm_.Table();
    for (int strangers : {1, 4, 31}) {
        SCOPED_TRACE(strangers);
        unlink(Addm::slaves_file);
        addm_.Init();
        const char* slaves[] = {"127.0.0.5", "127.0.0.6"};
        for (const char* ip : slaves) Feed(Datagram(0, ip, 0, "S", "x"), ip);
        addm_.Proved(Ip(slaves[0]));
        addm_.Init();  // the restart, before any slave announces itself again
        for (const char* ip : slaves) {
            unsigned long a = Ip(ip);
            EXPECT_GE(t->Search(&a), 1) << ip << " listed at once";
        }
        EXPECT_TRUE(t->Proven(Ip(slaves[0])));
        EXPECT_FALSE(t->Proven(Ip(slaves[1])));
        for (int i = 1; i <= strangers; ++i) {
            std::string ip = "127.0.1." + std::to_string(i);
            Feed(Datagram(0, ip.c_str(), 0, "S", "x"), ip.c_str());
        }
        // Both slaves away past three refresh periods: the strangers keep
        // announcing and take every entry there is.
        plat::sim::clock_step_ms(31000);
        t->PurgeNlt();
        for (int i = 1; i <= 40; ++i) {
            std::string ip = "127.0.1." + std::to_string(i);
            Feed(Datagram(0, ip.c_str(), 0, "S", "x"), ip.c_str());
        }
        addm_.Init();
        for (int i = 1; i <= 40; ++i) {
            std::string ip = "127.0.1." + std::to_string(i);
            Feed(Datagram(0, ip.c_str(), 0, "S", "x"), ip.c_str());
        }
        ASSERT_EQ(t->ValidEntries(), 31);
        for (const char* ip : slaves) Feed(Datagram(0, ip, 0, "S", "x"), ip);
        unsigned long proven = Ip(slaves[0]), other = Ip(slaves[1]);
        EXPECT_GE(t->Search(&proven), 1) << "the proven slave is back in";
        EXPECT_EQ(t->Search(&other), -1) << "a slave that never proved itself is one address among many";
        EXPECT_EQ(t->ValidEntries(), 31);
    }
    // A damaged list file keeps only whole lines of the own subnet.
    testsupport::write_file(Addm::slaves_file, "S 00\nP 1\nP abc\nS " + std::string(88, 'z') + "\n");
    addm_.Init();
    EXPECT_EQ(addm_.Table()->ValidEntries(), 0);
}

// The list's size is read under its lock, as Init changes it (for the
// thread sanitizer build).
TEST(NltTest, SizeIsReadUnderTheListsLock) {
    Nlt list;
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!stop) {
            int n = list.Size();
            EXPECT_TRUE(n == 0 || n == 2 || n == 32) << n;
            ++reads;
        }
    });
    while (reads == 0) std::this_thread::yield();
    for (int i = 0; i < 2000; ++i) list.Init(i % 2 ? 32 : 2);
    stop = true;
    reader.join();
    EXPECT_EQ(list.Size(), 32);
}

TEST_F(DiscoveryTest, SilentSlaveIsKeptNineHundredSecondsWithoutARate) {
    Unit("M", "RefRate=\n");
    plat::sim::clock_set_rate(0);
    Feed(Datagram(0, "127.0.0.7", 0, "S", "x"), "127.0.0.7");
    plat::sim::clock_step_ms(899000);
    EXPECT_FALSE(addm_.Table()->PurgeNlt());
    plat::sim::clock_step_ms(2000);
    EXPECT_TRUE(addm_.Table()->PurgeNlt());
}

TEST_F(DiscoveryTest, SlaveKeepsItsFirstMasterButAnswersAnother) {
    Unit("S");
    EXPECT_EQ(addm_.QmMasterAddress(), 0u);
    Feed(Datagram(0, "127.0.0.9", 0, "S", "x"), "127.0.0.9");  // slaves ignore slaves
    EXPECT_EQ(addm_.Table()->ValidEntries(), 0);
    Feed(Datagram(1, "127.0.0.2", 3, "Master", "x"), "127.0.0.2");
    EXPECT_EQ(addm_.QmMasterAddress(), Ip("127.0.0.2"));
    std::vector<Bytes> r = Caught(1);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], Datagram(8, "127.0.0.1", 1, "Tower-1", "T100V1.00"));
    Feed(Datagram(1, "127.0.0.3", 0, "Other", "x"), "127.0.0.3");
    EXPECT_EQ(addm_.QmMasterAddress(), Ip("127.0.0.2"));
    EXPECT_EQ(addm_.Table()->ValidEntries(), 1);
}

// A slave takes only the master it knew: the first it ever heard, kept
// across restarts, or the one its settings name; another is answered but
// never taken, so it gets neither messages nor the file-transfer login.
TEST_F(DiscoveryTest, ASlaveTakesOnlyTheMasterItKnows) {
    Unit("S");
    Feed(Datagram(1, "127.0.0.2", 1, "Master", "x"), "127.0.0.2");
    EXPECT_EQ(addm_.QmMasterAddress(), Ip("127.0.0.2"));
    EXPECT_EQ(addm_.ExpectedMaster(), Ip("127.0.0.2"));
    struct {
        const char* configured;  // SubnetMasterIPAddr, "" for none
        const char* first;       // heard first after the restart
        const char* taken;       // the master afterwards, "" for none
    } cases[] = {
        {"", "127.0.0.3", ""},                  // a rogue after a reboot
        {"", "127.0.0.2", "127.0.0.2"},         // the master it knew
        {"127.0.0.3", "127.0.0.2", ""},         // the settings move it...
        {"127.0.0.3", "127.0.0.3", "127.0.0.3"},  // ...to the new master
        {"", "127.0.0.2", ""},                  // which it keeps
        {"bad", "127.0.0.3", "127.0.0.3"},      // an unreadable setting names none
    };
    for (const auto& c : cases) {
        Unit("S", "", std::string("SubnetMasterIPAddr=") + c.configured + "\n");
        Feed(Datagram(1, c.first, 1, "Master", "x"), c.first);
        EXPECT_EQ(addm_.QmMasterAddress(), *c.taken ? Ip(c.taken) : 0u) << c.configured << " " << c.first;
    }
    // A changed setting takes effect at the next datagram of the new master.
    store_->acfset("Communications", "SubnetMasterIPAddr", "127.0.0.2");
    Feed(Datagram(1, "127.0.0.2", 1, "Master", "x"), "127.0.0.2");
    EXPECT_EQ(addm_.QmMasterAddress(), Ip("127.0.0.2"));
}

TEST_F(DiscoveryTest, PortAndStartRefusals) {
    struct Case {
        const char* runAs;
        const char* port;
        const char* address;
        int expectPort;
        bool starts;
    } cases[] = {
        {"M", "abc", "127.0.0.1", 9009, true}, {"S", "70000", "127.0.0.1", 9009, true},
        {"M", "0", "127.0.0.1", 9009, true},   {"I", "9009", "127.0.0.1", 9001, false},
        {"m", "9009", "127.0.0.1", 9001, false}, {"M", "9009", "", 9009, false},
        {"M", "9009", "junk", 9009, false},
    };
    for (const Case& c : cases) {
        Addm a;
        Store(nettest::UnitIni(c.runAs, "", std::string("AddmPort=") + c.port + "\n", c.address));
        a.Init();
        EXPECT_EQ(a.port, c.expectPort) << c.runAs << c.port;
        if (c.starts) continue;  // starting would listen on the real discovery port
        EXPECT_FALSE(a.QmStart()) << c.runAs << c.address;
        EXPECT_FALSE(a.running);
    }
}

}  // namespace
