// The Modbus server over real loopback connections: framing, the client
// limit, clients that vanish, bad headers, silence, stop and start.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/net/modbus_fixture.h"

namespace {

using mbtest::Bytes;
using mbtest::Closed;
using mbtest::Frame;
using mbtest::Reply;
using mbtest::Request;
using mbtest::Send;
using ModbusServerTest = mbtest::ModbusFixture;

// A request is answered: the reply carries its transaction id.
bool Answered(int fd, uint16_t tid) {
    if (!Send(fd, Request(tid, 1, 3, 1000, 2))) return false;
    Bytes r = Reply(fd);
    return r.size() == 13 && r[0] == (tid >> 8) && r[1] == (tid & 0xFF);
}

TEST_F(ModbusServerTest, TenClientsAreServedAndAnEleventhIsClosedAtOnce) {
    ASSERT_GT(Start(), 0);
    int fds[10];
    for (int i = 0; i < 10; ++i) {
        fds[i] = Client(i + 1);
        ASSERT_GE(fds[i], 0);
        ASSERT_TRUE(Answered(fds[i], static_cast<uint16_t>(i + 1))) << "client " << i + 1;
    }
    int eleventh = Client(11);
    ASSERT_GE(eleventh, 0);
    Send(eleventh, Request(99, 1, 3, 0, 1));
    EXPECT_TRUE(Reply(eleventh, 5000).empty());
    EXPECT_TRUE(Closed(eleventh));
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(Answered(fds[i], 100)) << "client " << i + 1 << " still served";

    // A slot freed by a client that left is taken by the next one.
    close(fds[0]);
    clients_.erase(clients_.begin());
    for (int i = 0; i < 2000 && server_.connections >= 10; ++i) usleep(10000);
    int next = Client(12);
    EXPECT_TRUE(Answered(next, 101));
}

// One, two and three addresses that take every slot they can and reconnect
// at once: each holds only its share, and a client from another address is
// still served while they keep at it.
TEST_F(ModbusServerTest, HostileAddressesThatReconnectAtOnceKeepOnlyTheirShare) {
    int port = Start();
    ASSERT_GT(port, 0);
    for (int hostile : {1, 2, 3}) {
        SCOPED_TRACE(std::to_string(hostile) + " hostile addresses");
        std::atomic<bool> stop{false};
        std::atomic<int> over{0};
        std::vector<std::thread> floods;
        for (int h = 0; h < hostile; ++h)
            floods.emplace_back([&, h] {
                std::vector<int> held;
                while (!stop && held.size() < 64) {
                    int fd = nettest::ConnectLoopback(port, 20 + h);
                    if (fd < 0) continue;
                    if (Answered(fd, 1)) held.push_back(fd);
                    else close(fd);
                    if (held.size() > static_cast<size_t>(Modbus::kMaxPerAddress)) ++over;
                }
                for (int fd : held) close(fd);
            });
        auto address = [](int host) { return htonl(INADDR_LOOPBACK - 1 + static_cast<uint32_t>(host)); };
        auto full = [&] {
            for (int h = 0; h < hostile; ++h)
                if (server_.limit.OpenFrom(address(20 + h)) < Modbus::kMaxPerAddress) return false;
            return true;
        };
        for (int i = 0; i < 2000 && !full(); ++i) usleep(5000);
        EXPECT_TRUE(full());
        for (int round = 0; round < 5; ++round) {
            int fd = nettest::ConnectLoopback(port, 2);
            ASSERT_GE(fd, 0);
            EXPECT_TRUE(Answered(fd, static_cast<uint16_t>(10 + round))) << "round " << round;
            close(fd);
            for (int i = 0; i < 2000 && server_.limit.OpenFrom(address(2)) > 0; ++i) usleep(1000);
        }
        stop = true;
        for (auto& t : floods) t.join();
        EXPECT_EQ(over.load(), 0) << "an address held more than its share";
        for (int i = 0; i < 3000 && server_.connections > 0; ++i) usleep(10000);
        ASSERT_EQ(server_.connections.load(), 0);
    }
}

TEST_F(ModbusServerTest, RequestsSplitOrJoinedInSegments) {
    ASSERT_GT(Start(), 0);
    Bytes req = Request(5, 1, 3, 2000, 4);
    Bytes head(req.begin(), req.begin() + 7), pdu(req.begin() + 7, req.end());

    // Two requests in one segment: two replies, in order.
    int fd = Client();
    Bytes two = Request(1, 1, 3, 0, 1);
    Bytes second = Request(2, 1, 3, 1000, 1);
    two.insert(two.end(), second.begin(), second.end());
    ASSERT_TRUE(Send(fd, two));
    EXPECT_EQ(Reply(fd)[1], 1);
    EXPECT_EQ(Reply(fd)[1], 2);

    // The whole header, then the PDU later: the server waits for the PDU.
    ASSERT_TRUE(Send(fd, head));
    usleep(300000);
    ASSERT_TRUE(Send(fd, pdu));
    EXPECT_EQ(Reply(fd).size(), 17u);

    // A header that is not whole within the frame wait ends the connection.
    int split = Client();
    ASSERT_TRUE(Send(split, Bytes(head.begin(), head.begin() + 3)));
    usleep(500000);
    Send(split, Bytes(head.begin() + 3, head.end()));
    Send(split, pdu);
    EXPECT_TRUE(Reply(split, 3000).empty());
    EXPECT_TRUE(Closed(split));

    // So does a PDU that arrives in two pieces.
    int torn = Client();
    Bytes start = head;
    start.insert(start.end(), pdu.begin(), pdu.begin() + 2);
    ASSERT_TRUE(Send(torn, start));
    usleep(500000);
    Send(torn, Bytes(pdu.begin() + 2, pdu.end()));
    EXPECT_TRUE(Reply(torn, 3000).empty());
    EXPECT_TRUE(Closed(torn));

    EXPECT_TRUE(Answered(fd, 9)) << "the first client is still served";
}

TEST_F(ModbusServerTest, BadHeadersCloseTheConnectionWithoutAReply) {
    ASSERT_GT(Start(), 0);
    const struct {
        const char* what;
        Bytes frame;
    } rows[] = {
        {"protocol 1", Frame(1, 1, {3, 0, 0, 0, 1}, 1)},
        {"protocol 0xFFFF", Frame(1, 1, {3, 0, 0, 0, 1}, 0xFFFF)},
        {"length 0", Frame(1, 1, {3, 0, 0, 0, 1}, 0, 0)},
        {"length 1", Frame(1, 1, {}, 0, 1)},
        {"length 255", Frame(1, 1, {3, 0, 0, 0, 1}, 0, 255)},
        {"length above what came", Frame(1, 1, {3, 0, 0, 0, 1}, 0, 200)},
        {"short header", Bytes{0, 1, 0, 0, 0}},
        {"garbage", Bytes{'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P'}},
    };
    for (const auto& r : rows) {
        int fd = Client();
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(Send(fd, r.frame)) << r.what;
        EXPECT_TRUE(Reply(fd, 3000).empty()) << r.what;
        EXPECT_TRUE(Closed(fd)) << r.what;
    }
    for (int i = 0; i < 2000 && server_.threads > 1; ++i) usleep(10000);
    EXPECT_EQ(server_.threads.load(), 1) << "only the listener is left";
}

TEST_F(ModbusServerTest, UnitZeroIsCarriedOutButNotAnswered) {
    ASSERT_GT(Start(), 0);
    int fd = Client();
    ASSERT_TRUE(Send(fd, Request(1, 0, 6, 9999, 0x0030)));
    ASSERT_TRUE(Send(fd, Request(2, 0, 3, 0, 1)));
    EXPECT_TRUE(Answered(fd, 3)) << "the first reply is the third request's";
    EXPECT_EQ(server_.Debug(), 0x30);
}

TEST_F(ModbusServerTest, ClientsThatLeaveMidRequestFreeTheirThreads) {
    ASSERT_GT(Start(), 0);
    Bytes req = Request(5, 1, 3, 3000, 125);
    int host = 2;
    for (size_t cut : {size_t{3}, size_t{7}, size_t{9}, req.size()}) {
        int fd = nettest::ConnectLoopback(server_.bound_port, host++);
        ASSERT_GE(fd, 0);
        Send(fd, Bytes(req.begin(), req.begin() + static_cast<long>(cut)));
        close(fd);  // a whole request's reply goes to a closed socket
    }
    // The listener takes connections in order: once a later client is
    // served, it has taken the four, so their count is not read too early.
    int last = Client();
    EXPECT_TRUE(Answered(last, 6));
    shutdown(last, SHUT_RDWR);
    for (int i = 0; i < 2000 && (server_.threads > 1 || server_.connections > 0); ++i) usleep(10000);
    EXPECT_EQ(server_.threads.load(), 1);
    EXPECT_EQ(server_.connections.load(), 0);
}

TEST_F(ModbusServerTest, SilentClientIsDisconnectedAfterTheIdleWait) {
    server_.idle_wait_ms = 1000;  // 60 s in service
    ASSERT_GT(Start(), 0);
    int fd = Client();
    ASSERT_TRUE(Answered(fd, 1));
    EXPECT_TRUE(Closed(fd, 30000));
    for (int i = 0; i < 2000 && server_.connections > 0; ++i) usleep(10000);
    EXPECT_EQ(server_.connections.load(), 0);
}

TEST_F(ModbusServerTest, ClientThatNeverReadsItsRepliesIsDisconnected) {
    server_.idle_wait_ms = 1000;
    ASSERT_GT(Start(), 0);
    int fd = Client();
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_TRUE(Answered(fd, 1));
    ASSERT_EQ(server_.connections.load(), 1);
    Bytes req = Request(1, 1, 3, 3000, 125);
    Bytes burst;
    for (int i = 0; i < 200; ++i) burst.insert(burst.end(), req.begin(), req.end());
    // Far more replies than the socket buffers hold; the requests stop
    // going out once the server stops taking them.
    for (int i = 0; i < 200 && server_.connections > 0; ++i) {
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 100) == 1) send(fd, burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    for (int i = 0; i < 3000 && server_.connections > 0; ++i) usleep(10000);
    EXPECT_EQ(server_.connections.load(), 0);
}

constexpr int kTrickleBurst = 500, kTrickleRoom = 65536, kTrickleTickMs = 300;

// Clients that leave their replies unread but open their window a little
// now and then: each partial send used to restart the send time-out, so ten
// of them held every slot long past the idle wait.
TEST_F(ModbusServerTest, TricklingReadersLeaveTheEleventhClientServedWithinTheIdleWait) {
    server_.idle_wait_ms = 1000;
    ASSERT_GT(Start(), 0);
    Bytes req = Request(1, 1, 3, 3000, 125);
    Bytes burst;
    for (int i = 0; i < kTrickleBurst; ++i) burst.insert(burst.end(), req.begin(), req.end());
    std::vector<int> slow;
    for (int i = 0; i < 10; ++i) {
        int fd = Client(i + 1);
        ASSERT_GE(fd, 0);
        int room = kTrickleRoom;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        ASSERT_TRUE(Answered(fd, 1));
        slow.push_back(fd);
    }
    auto start = std::chrono::steady_clock::now();
    auto since = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    };
    // Each tick takes what has come and asks for more: the replies always
    // back up, yet every blocked send moves on within the idle wait.
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        std::vector<char> sink(kTrickleRoom);
        while (!stop && since() < 8000) {
            for (int fd : slow) {
                recv(fd, sink.data(), sink.size(), MSG_DONTWAIT);
                send(fd, burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            usleep(kTrickleTickMs * 1000);
        }
    });
    long served = -1;
    while (served < 0 && since() < 4000) {
        int fd = nettest::ConnectLoopback(server_.bound_port, 11);
        if (fd >= 0 && Send(fd, Request(7, 1, 3, 1000, 2)) && Reply(fd, 200).size() == 13) served = since();
        if (fd >= 0) close(fd);
        if (served < 0) usleep(100000);
    }
    stop = true;
    trickle.join();
    EXPECT_GE(served, 0) << "no slot came free while the ten trickled";
    EXPECT_LT(served, 3 * server_.idle_wait_ms);
}

TEST_F(ModbusServerTest, StopClosesTheListenerAndStartOpensItAgain) {
    ASSERT_GT(Start(), 0);
    EXPECT_TRUE(server_.Running());
    server_.ModbusStart();  // already running: nothing more
    EXPECT_EQ(server_.threads.load(), 1);
    server_.Message(8, 18, 0);
    EXPECT_FALSE(server_.Running());
    for (int i = 0; i < 2000 && server_.bound_port != 0; ++i) usleep(10000);
    EXPECT_EQ(server_.bound_port.load(), 0);
    server_.Message(8, 17, 0);
    ASSERT_GT(Start(), 0);
    EXPECT_TRUE(Answered(Client(), 2));
}

}  // namespace
