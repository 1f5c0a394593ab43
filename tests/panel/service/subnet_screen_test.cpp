// The sub-network screen on a master of a loopback site: "Detect Subnet"
// sends the refresh through the service manager, the slaves that answer the
// broadcast are listed and one whose announcement expired is dropped. On a
// slave or an independent unit the button does nothing.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "net/addm.h"
#include "net/service.h"
#include "tests/net/datagram_layout.h"
#include "tests/panel/setup/setup_fixture.h"

namespace {
using nettest::Bytes;
using nettest::Datagram;

constexpr WORD kDetect = 3103;

uint32_t Ip(const char* text) { return inet_addr(text); }

int BoundSocket(const char* ip, int port) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = Ip(ip);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

class SubnetScreenTest : public SetupPanelTest {
protected:
    void SetUp() override {
        SetupPanelTest::SetUp();
        plat::sim::clock_set_rate(10);
        // Two slaves at 127.0.0.2 and .3 on the discovery port; the first one
        // is where the master's broadcasts go.
        slave2_ = BoundSocket("127.0.0.2", 0);
        ASSERT_GE(slave2_, 0);
        sockaddr_in a{};
        socklen_t len = sizeof a;
        getsockname(slave2_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        slave3_ = BoundSocket("127.0.0.3", port_);
        ASSERT_GE(slave3_, 0);
        slaves_ = std::thread([this] { Slaves(); });
    }
    void TearDown() override {
        if (addm()->Running()) {
            addm()->QmStop();
            for (int i = 0; i < 600 && !addm()->ended; ++i) usleep(10000);
        }
        for (int i = 0; i < 1000 && addm()->senders != 0; ++i) usleep(10000);
        stop_ = true;
        slaves_.join();
        close(slave2_);
        close(slave3_);
        SetupPanelTest::TearDown();
    }
    static Addm* addm() { return static_cast<Addm*>(service_mgr.Slot(ServiceMgr::ADDM)); }
    // The unit in the given role, listening on loopback.
    void Unit(const char* runAs) {
        Set("Hardware", "Ethernet_present", "yes");
        Set("Hardware", "RunAs", runAs);
        Set("Hardware", "ControllerName", "master");
        Set("Hardware", "SoftwareID", "WT100V1.00");
        Set("Communications", "EthernetIPAddr", "127.0.0.1");
        Set("Communications", "EthernetNetmask", "255.0.0.0");
        Set("Communications", "AddmPort", std::to_string(port_));
        addm()->ended = 0;
        addm()->stop_request = 0;
        addm()->Init();
        addm()->broadcast_address = Ip("127.0.0.2");
        addm()->broadcast_delay_ms = 0;
        service_mgr.Message(ServiceMgr::ADDM, ServiceMgr::kOutsideKind, ServiceMgr::kAddmListen, 0);
        ASSERT_TRUE(WaitFor([] { return addm()->Running(); }));
    }
    // Each slave answers a master's broadcast with its own datagram.
    void Slaves() {
        while (!stop_) {
            pollfd p{slave2_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            uint8_t d[64];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n = recvfrom(slave2_, d, sizeof d, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n != 44 || (d[0] & 8)) continue;  // answers to the slaves' own datagrams
            ++broadcasts_;
            sockaddr_in master{};
            master.sin_family = AF_INET;
            master.sin_port = htons(static_cast<uint16_t>(port_));
            master.sin_addr.s_addr = Ip("127.0.0.1");
            for (auto [fd, ip, name] : {std::tuple{slave2_, "127.0.0.2", "slave1"}, {slave3_, "127.0.0.3", "slave2"}}) {
                Bytes b = Datagram(0, ip, 0, name, "T100V1.00");
                sendto(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&master), sizeof master);
            }
        }
    }
    bool Listed(const char* ip) {
        Nlt* t = addm()->Table();
        for (int i = 1; t && i < 32; ++i) {
            int k = i;
            if (t->IsValid(k) && t->Addr(k) == Ip(ip)) return true;
        }
        return false;
    }
    template <class F>
    static bool WaitFor(F f, int seconds = 60) {
        for (int i = 0; i < seconds * 100 && !f(); ++i) usleep(10000);
        return f();
    }
    void Detect() {
        Open(W_SUBNET);
        ASSERT_EQ(Front(), W_SUBNET);
        ASSERT_EQ(Focus(), Find(W_SUBNET, kDetect));
        Key(PK_CR);
    }

    int slave2_ = -1, slave3_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> broadcasts_{0};
    std::thread slaves_;
};

TEST_F(SubnetScreenTest, DetectOnAMasterListsTheSlavesThatAnswerAndDropsAnExpiredOne) {
    Unit("M");
    // A slave that announced itself long ago and has been silent since.
    Bytes old = Datagram(0, "127.0.0.4", 0, "gone", "T100V1.00");
    addm()->Receive(reinterpret_cast<const char*>(old.data()), 44, Ip("127.0.0.4"));
    ASSERT_TRUE(Listed("127.0.0.4"));
    plat::sim::clock_step_ms(1000 * 1000);
    ASSERT_FALSE(Listed("127.0.0.2"));

    Detect();  // returns after the refresh's wait for answers
    EXPECT_GE(broadcasts_.load(), 1);
    EXPECT_FALSE(Listed("127.0.0.4"));
    EXPECT_TRUE(WaitFor([&] { return Listed("127.0.0.2") && Listed("127.0.0.3"); }));
    EXPECT_TRUE(addm()->PurgeResult());
    EXPECT_EQ(Front(), W_SUBNET);
}

TEST_F(SubnetScreenTest, DetectOnASlaveOrAnIndependentUnitDoesNothing) {
    for (const char* role : {"S", "I"}) {
        Unit(role);
        Detect();
        // Nothing is sent: a broadcast would reach the first slave at once.
        usleep(500000);
        EXPECT_EQ(broadcasts_.load(), 0) << role;
        Key(PK_ESC);
        addm()->QmStop();
        ASSERT_TRUE(WaitFor([] { return addm()->ended.load() != 0; }));
    }
}

}  // namespace
