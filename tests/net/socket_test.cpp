/*
 * Exercises Socket over real local connections: timed reads, line reads, writes that cannot
 * finish, failed connects and saving a stream to a file. The first fixture joins a non-blocking
 * Socket to a raw peer descriptor, and a test drives the peer by sending, staying silent or
 * closing it, then checks the count and bytes Socket returns. The connect tests make their own
 * Socket, and the file test works in a temporary folder.
 */
#include "net/socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/net/loopback.h"
#include "tests/support/work_folder.h"

namespace {

class SocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        int near = -1;
        ASSERT_TRUE(nettest::Pair(near, peer_));
        sock_ = near;
        sock_.Blocking(false);
    }
    // A test that closes the peer itself sets peer_ to -1, so that the descriptor is not closed a
    // second time here.
    void TearDown() override {
        if (peer_ >= 0) close(peer_);
    }
    void PeerSends(const std::string& s) { ASSERT_EQ(send(peer_, s.data(), s.size(), 0), static_cast<ssize_t>(s.size())); }
    Socket sock_;
    int peer_ = -1;
};

TEST_F(SocketTest, ReadKeepsRoomForItsNul) {
    PeerSends(std::string(2000, 'a'));
    char buf[1024];
    // The 1024-byte buffer takes 1023 bytes and the NUL; the other 2000 - 1023 = 977 bytes must
    // wait in the socket for the second Read.
    EXPECT_EQ(sock_.Read(buf, sizeof buf, 5), 1023);
    EXPECT_EQ(buf[1023], '\0');
    close(peer_);
    peer_ = -1;
    EXPECT_EQ(sock_.Read(buf, sizeof buf, 5), 977);  // the rest, then the close
}

TEST_F(SocketTest, ReadOfASilentPeerEndsAfterItsTime) {
    // The buffer starts with text, so the check below proves that a Read without data still writes
    // the NUL.
    char buf[64] = "x";
    EXPECT_EQ(sock_.Read(buf, sizeof buf, 1), 0);
    EXPECT_EQ(buf[0], '\0');
}

TEST_F(SocketTest, ReadLnKeepsTheLineEndAndSplitsLongLines) {
    PeerSends(std::string(100, 'b') + "\r\nNMSG x\r\n");
    char buf[64];
    // The first line is 100 + 2 = 102 bytes: 63 fit beside the NUL, and the next call returns the
    // remaining 37 letters and the line end, 39 bytes, without running on into the line after it.
    EXPECT_EQ(sock_.ReadLn(buf, sizeof buf), 63);
    EXPECT_EQ(std::string(buf), std::string(63, 'b'));
    EXPECT_EQ(sock_.ReadLn(buf, sizeof buf), 39);
    EXPECT_EQ(std::string(buf), std::string(37, 'b') + "\r\n");
    EXPECT_EQ(sock_.ReadLn(buf, sizeof buf), 8);
    EXPECT_STREQ(buf, "NMSG x\r\n");
}

// A peer that never reads must not hold the writer for good.
TEST_F(SocketTest, WriteToAPeerThatStopsReadingReturnsTheShortCount) {
    // write_wait is shared by all Sockets, so the old value goes back before the checks.
    int saved = Socket::write_wait;
    Socket::write_wait = 1;
    std::string big(8 << 20, 'c');
    int sent = sock_.Write(big.data(), static_cast<int>(big.size()));
    Socket::write_wait = saved;
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, static_cast<int>(big.size()));
    EXPECT_EQ(sock_.Write(big.data(), 0), 0);
}

TEST_F(SocketTest, WriteToAClosedPeerIsAnOrdinaryError) {
    close(peer_);
    peer_ = -1;
    std::string big(1 << 20, 'd');
    // How much the kernel takes before it reports the closed peer is not fixed, so the test checks
    // just that the two calls together fall short of the full 2 MiB.
    int first = sock_.Write(big.data(), static_cast<int>(big.size()));
    int second = sock_.Write(big.data(), static_cast<int>(big.size()));  // no SIGPIPE ends the test
    EXPECT_LT(first + second, 2 * static_cast<int>(big.size()));
}

// An empty name fails the look-up without asking any name server.
TEST(SocketConnectTest, AFailedLookUpConnectsNowhere) {
    Socket s;
    EXPECT_FALSE(s.Connect("", 9004));
    EXPECT_EQ(s.Descriptor(), -1);
    EXPECT_TRUE(s.ConnectFailed());
    EXPECT_FALSE(s.Connect(static_cast<const char*>(nullptr), 9004));
}

TEST(SocketConnectTest, CreateKeepsAHeldDescriptorAndConnectClosesOnFailure) {
    Socket s;
    ASSERT_TRUE(s.Create());
    int fd = s.Descriptor();
    EXPECT_TRUE(s.Create());
    EXPECT_EQ(s.Descriptor(), fd);
    int port = 0;
    // Opening and closing a listener yields a port number that was just free, so the connect is
    // refused at once instead of waiting.
    int l = nettest::ListenLoopback(port);
    ASSERT_GE(l, 0);
    close(l);  // nobody listens there now
    EXPECT_FALSE(s.Connect("127.0.0.1", static_cast<unsigned short>(port)));
    EXPECT_EQ(s.Descriptor(), -1);
}

class SocketFileTest : public testsupport::WorkFolderTest {};

// Received files are never made executable or open to everyone.
TEST_F(SocketFileTest, ToFileWritesWhatArrivesWithAnOrdinaryMode) {
    int near = -1, far = -1;
    ASSERT_TRUE(nettest::Pair(near, far));
    Socket s(near);
    s.Blocking(false);
    std::string data(20000, 'e');
    ASSERT_EQ(send(far, data.data(), data.size(), 0), static_cast<ssize_t>(data.size()));
    close(far);
    // The mask can only be read by setting it, hence the two calls. The same exchange after ToFile
    // shows whether ToFile left the process mask as it was.
    mode_t before = umask(022);
    umask(before);
    EXPECT_EQ(s.ToFile("got.bin", 5), 20000);
    EXPECT_EQ(file("got.bin"), data);
    struct stat st;
    ASSERT_EQ(stat("got.bin", &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0u);
    EXPECT_EQ(st.st_mode & 0002, 0u);
    mode_t after = umask(before);
    EXPECT_EQ(after, before);
}

}  // namespace
