// Peers that close or reset the connection at every step: the process lives
// through each (a write to a peer that has gone fails, it never ends the
// program) and the failure is traced.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tests/net/mail_fixture.h"
#include "tests/net/modbus_client.h"
#include "tests/net/modbus_fixture.h"

namespace {

using nettest::MailTest;

Omf::OmfTmpMsgRec AlarmRecord() {
    Omf::OmfTmpMsgRec r{};
    r.type = 65;
    r.newAlarms.byte[15] = 1;
    return r;
}

enum Step { kAfterConnect, kAfterEhlo, kAfterStartTls, kInHandshake, kInData, kBeforeQuit };
const char* const kStepNames[] = {"after connect", "after EHLO", "after STARTTLS", "inside the TLS handshake",
                                  "during DATA", "before QUIT"};

// Ends a connection as a peer that vanished does: a close, or a reset.
void End(int fd, bool reset) {
    if (reset) {
        linger l{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    close(fd);
}

// An SMTP server that offers STARTTLS (when it has a certificate) and ends
// the connection at one step.
class VanishingSmtp {
public:
    VanishingSmtp(Step step, bool reset, const std::string& cert, const std::string& key)
        : step_(step), reset_(reset) {
        if (!cert.empty()) {
            ctx_ = SSL_CTX_new(TLS_server_method());
            SSL_CTX_use_certificate_file(ctx_, cert.c_str(), SSL_FILETYPE_PEM);
            SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM);
        }
        listener_ = nettest::ListenLoopback(port_);
        thread_ = std::thread([this] { Serve(); });
    }
    ~VanishingSmtp() {
        thread_.join();
        close(listener_);
        if (ctx_) SSL_CTX_free(ctx_);
    }
    int port() const { return port_; }

private:
    bool Put(const std::string& line) {
        std::string wire = line + "\r\n";
        if (ssl_) return SSL_write(ssl_, wire.data(), static_cast<int>(wire.size())) > 0;
        return send(fd_, wire.data(), wire.size(), MSG_NOSIGNAL) > 0;
    }
    // The next line from the client; false when it has gone or is silent.
    bool Line(std::string& line) {
        for (;;) {
            size_t nl = in_.find("\r\n");
            if (nl != std::string::npos) {
                line = in_.substr(0, nl);
                in_.erase(0, nl + 2);
                return true;
            }
            pollfd p{fd_, POLLIN, 0};
            if (!(ssl_ && SSL_pending(ssl_)) && poll(&p, 1, 10000) != 1) return false;
            char buf[4096];
            int n = ssl_ ? SSL_read(ssl_, buf, sizeof buf) : static_cast<int>(recv(fd_, buf, sizeof buf, 0));
            if (n <= 0) return false;
            in_.append(buf, static_cast<size_t>(n));
        }
    }
    void Serve() {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 20000) != 1) return;
        fd_ = accept(listener_, nullptr, nullptr);
        if (fd_ < 0) return;
        Run();
        if (ssl_) SSL_free(ssl_);  // no close_notify: the peer is simply gone
        End(fd_, reset_);
    }
    void Run() {
        if (step_ == kAfterConnect) return;
        Put("220 test ESMTP");
        std::string line;
        bool data = false;
        while (Line(line)) {
            std::string verb = line.substr(0, 4);
            for (char& c : verb) c = static_cast<char>(toupper(c));
            if (data) {
                if (step_ == kInData) return;
                if (line != ".") continue;
                data = false;
                Put("250 queued");
                if (step_ == kBeforeQuit) return;
                continue;
            }
            if (verb == "EHLO") {
                if (step_ == kAfterEhlo) return;
                Put(ctx_ && !ssl_ ? "250-test\r\n250 STARTTLS" : "250 test");
            } else if (verb == "STAR") {
                Put("220 go ahead");
                if (step_ == kAfterStartTls) return;
                if (step_ == kInHandshake) {
                    char hello[64];
                    pollfd q{fd_, POLLIN, 0};
                    if (poll(&q, 1, 10000) == 1) (void)!recv(fd_, hello, sizeof hello, 0);  // a part of it only
                    return;
                }
                ssl_ = SSL_new(ctx_);
                SSL_set_fd(ssl_, fd_);
                if (SSL_accept(ssl_) != 1) return;
            } else if (verb == "DATA") {
                data = true;
                Put("354 go on");
            } else if (verb == "QUIT") {
                Put("221 bye");
                return;
            } else {
                Put("250 ok");
            }
        }
    }
    Step step_;
    bool reset_;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    int listener_ = -1, port_ = 0, fd_ = -1;
    std::string in_;
    std::thread thread_;
};

// Every step, closed and reset, over TLS and in the clear.
TEST_F(MailTest, AServerThatVanishesAtAnyStepNeverEndsTheProgram) {
    ASSERT_TRUE(Certificate("server"));
    MessageSender::reply_wait_ms = 3000;
    for (bool tls : {true, false})
        for (int step = kAfterConnect; step <= kBeforeQuit; ++step)
            for (bool reset : {false, true}) {
                if (!tls && (step == kAfterStartTls || step == kInHandshake)) continue;
                SCOPED_TRACE(std::string(tls ? "TLS, " : "clear, ") + kStepNames[step] + (reset ? ", reset" : ", closed"));
                Store(nettest::MailIni(tls ? "SMTPCAFile=" + dir_ + "/server.pem\n" : ""));
                VanishingSmtp server(static_cast<Step>(step), reset, tls ? dir_ + "/server.pem" : "",
                                     dir_ + "/server.key");
                Omf::OmfTmpMsgRec alarm = AlarmRecord();
                ASSERT_EQ(CrtSysSumEmlMsg("Alarm", "See attachment", "HTML", 65, 1, &alarm), 0);
                int r = Send("made.msg", server.port());
                std::string log = file("smtp.log");
                if (step != kBeforeQuit) {
                    EXPECT_LT(r, 0) << log;
                }
                EXPECT_NE(log.find("Send result " + std::to_string(r)), std::string::npos) << log;
            }
}

// A Modbus client that asks and resets at once: the replies go to a peer
// that has gone, and the server serves the next client.
using ModbusVanishTest = mbtest::ModbusFixture;
TEST_F(ModbusVanishTest, ClientsThatResetBeforeTheirRepliesNeverEndTheProgram) {
    ASSERT_GT(Start(), 0);
    mbtest::Bytes burst;
    for (int i = 0; i < 64; ++i) {
        mbtest::Bytes r = mbtest::Request(static_cast<uint16_t>(i), 1, 3, 3000, 125);
        burst.insert(burst.end(), r.begin(), r.end());
    }
    for (int round = 0; round < 6; ++round) {
        int fd = nettest::ConnectLoopback(server_.bound_port, 2 + round % 2);
        ASSERT_GE(fd, 0);
        mbtest::Send(fd, burst);
        End(fd, round % 2 == 0);
    }
    for (int i = 0; i < 2000 && server_.connections > 0; ++i) usleep(10000);
    int fd = Client();
    ASSERT_TRUE(mbtest::Send(fd, mbtest::Request(9, 1, 3, 1000, 2)));
    EXPECT_EQ(mbtest::Reply(fd).size(), 13u);
}

}  // namespace
