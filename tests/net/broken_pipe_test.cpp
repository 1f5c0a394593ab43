// Peers that close or reset the connection at every step: the process lives
// through each (a write to a peer that has gone fails, it never ends the
// program) and the failure is traced.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "alarms/alarm_messages.h"
#include "net/addm.h"
#include "net/fsu.h"
#include "net/ftp_client.h"
#include "net/message_services.h"
#include "net/omf.h"
#include "tests/net/datagram_layout.h"
#include "tests/net/dialup_fixture.h"
#include "tests/net/heard_master.h"
#include "tests/net/loopback.h"
#include "tests/net/mail_fixture.h"
#include "tests/net/modbus_client.h"
#include "tests/net/modbus_fixture.h"

namespace {

using nettest::AlarmRecord;
using nettest::MailTest;

// The tests loop over these values as integers and use them to index kStepNames, so the
// enumerators and the names must stay in the same order.
enum Step { kAfterConnect, kAfterEhlo, kAfterStartTls, kInHandshake, kInData, kBeforeQuit };
const char* const kStepNames[] = {"after connect", "after EHLO", "after STARTTLS", "inside the TLS handshake",
                                  "during DATA", "before QUIT"};

// The next CR LF line of a client, reading more while none is whole; false
// when the client has gone or stays silent for ten seconds. read(buf, size)
// waits for and reads the next bytes: their count, 0 or less at the end.
template <class Read>
bool NextLine(std::string& in, std::string& line, Read read) {
    for (;;) {
        size_t nl = in.find("\r\n");
        // Bytes behind the first CR LF stay in the caller's buffer for the next call, because one
        // read may bring several lines. With "EHLO a\r\nMAIL" in the buffer, the line is "EHLO a"
        // and "MAIL" waits for its own end.
        if (nl != std::string::npos) {
            line = in.substr(0, nl);
            in.erase(0, nl + 2);
            return true;
        }
        char buf[4096];
        int n = read(buf, static_cast<int>(sizeof buf));
        // A half line still in the buffer is not handed out: a peer that stops in the middle of a
        // line counts as gone.
        if (n <= 0) return false;
        in.append(buf, static_cast<size_t>(n));
    }
}

int WaitAndRecv(int fd, char* buf, int size) {
    pollfd p{fd, POLLIN, 0};
    // A timeout (0) and a poll error (-1) both become -1, which NextLine takes as the end of the
    // peer, just like the 0 that recv gives on an orderly close.
    return poll(&p, 1, 10000) == 1 ? static_cast<int>(recv(fd, buf, static_cast<size_t>(size), 0)) : -1;
}

// Ends a connection as a peer that vanished does: a close, or a reset.
void End(int fd, bool reset) {
    if (reset) {
        // Lingering switched on with a time of zero makes close drop unsent data and send a reset
        // instead of the normal end of stream.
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
        // Without a certificate ctx_ stays null, and that alone keeps Run from offering STARTTLS;
        // the key path is then ignored.
        if (!cert.empty()) {
            ctx_ = SSL_CTX_new(TLS_server_method());
            SSL_CTX_use_certificate_file(ctx_, cert.c_str(), SSL_FILETYPE_PEM);
            SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM);
        }
        // The listener must exist before the thread starts, since Serve polls it at once. It also
        // means that port() is valid and a client can connect as soon as the constructor returns.
        listener_ = nettest::ListenLoopback(port_);
        thread_ = std::thread([this] { Serve(); });
    }
    ~VanishingSmtp() {
        // The join comes first because Serve still uses listener_ and ctx_. It cannot hang on a
        // silent client: Serve waits at most 20 seconds for a connection and 10 seconds for each
        // further read.
        thread_.join();
        close(listener_);
        if (ctx_) SSL_CTX_free(ctx_);
    }
    int port() const { return port_; }

private:
    bool Put(const std::string& line) {
        std::string wire = line + "\r\n";
        if (ssl_) return SSL_write(ssl_, wire.data(), static_cast<int>(wire.size())) > 0;
        // The fake server shares the process with the client under test, so a SIGPIPE raised here
        // could end the test run for the wrong reason; MSG_NOSIGNAL turns it into a failed send.
        return send(fd_, wire.data(), wire.size(), MSG_NOSIGNAL) > 0;
    }
    bool Line(std::string& line) {
        return NextLine(in_, line, [this](char* buf, int size) {
            if (!ssl_) return WaitAndRecv(fd_, buf, size);
            pollfd p{fd_, POLLIN, 0};
            // One TLS record can hold more than a single read took. The rest is already decrypted
            // inside the SSL object, where poll on the socket can't see it, so SSL_pending is
            // asked first to avoid a needless ten-second wait.
            return SSL_pending(ssl_) || poll(&p, 1, 10000) == 1 ? SSL_read(ssl_, buf, size) : -1;
        });
    }
    // Serves exactly one connection. Run returns wherever the chosen step says so, and the
    // connection is always ended here, so no path in Run may close fd_ itself.
    void Serve() {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 20000) != 1) return;
        fd_ = accept(listener_, nullptr, nullptr);
        if (fd_ < 0) return;
        Run();
        // SSL_set_fd doesn't hand the descriptor over to the SSL object, so fd_ is still open
        // after this and End can choose between a close and a reset.
        if (ssl_) SSL_free(ssl_);  // no close_notify: the peer is simply gone
        End(fd_, reset_);
    }
    // Plays the server's half of the dialogue. At most steps it returns after reading a command
    // but before answering it, so the client is left waiting for a reply when the connection ends.
    void Run() {
        if (step_ == kAfterConnect) return;
        Put("220 test ESMTP");
        std::string line;
        bool data = false;
        while (Line(line)) {
            // Four characters are enough to tell the commands apart, which is why STARTTLS is
            // matched as "STAR" below.
            std::string verb = line.substr(0, 4);
            for (char& c : verb) c = static_cast<char>(toupper(c));
            // After DATA the lines are message text, not commands, until a lone dot. Without this
            // check a text line beginning with "QUIT" would end the session. The kInData step
            // leaves at the first such line, after the client has been told to go on.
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
                // The client says EHLO again once TLS is up; ssl_ is set by then, so STARTTLS is
                // not offered a second time. The dash in "250-test" marks a reply that continues
                // on the next line.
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
                // From here on Put and Line go through TLS. ssl_ is set before the handshake, so
                // Serve frees it even when SSL_accept fails.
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
    // Null as long as the connection is in the clear; Put and Line choose their transport by it.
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
                // A server without a certificate never offers STARTTLS, so these two steps can't
                // be reached in the clear. That leaves 6 steps over TLS and 4 in the clear, each
                // closed and reset: 20 rounds.
                if (!tls && (step == kAfterStartTls || step == kInHandshake)) continue;
                SCOPED_TRACE(std::string(tls ? "TLS, " : "clear, ") + kStepNames[step] + (reset ? ", reset" : ", closed"));
                Store(nettest::MailIni(tls ? "SMTPCAFile=" + dir_ + "/server.pem\n" : ""));
                // The server lives for one round, and its destructor waits for its thread before
                // the next round begins. Over TLS the same server.pem is the server's certificate
                // and the client's SMTPCAFile.
                VanishingSmtp server(static_cast<Step>(step), reset, tls ? dir_ + "/server.pem" : "",
                                     dir_ + "/server.key");
                Omf::OmfTmpMsgRec alarm = AlarmRecord();
                ASSERT_EQ(CrtSysSumEmlMsg("Alarm", "See attachment", "HTML", 65, 1, &alarm), 0);
                int r = Send("made.msg", server.port());
                std::string log = file("smtp.log");
                // Before QUIT the server has already answered "250 queued", so the message is
                // delivered and the sign of the result is left open. At every earlier step the
                // result has to be negative.
                if (step != kBeforeQuit) {
                    EXPECT_LT(r, 0) << log;
                }
                EXPECT_NE(log.find("Send result " + std::to_string(r)), std::string::npos) << log;
            }
}

// An FTP server that ends the control connection (and the data connection
// with it) at one step of a login, a directory change and a fetch.
enum FtpStep { kFtpAfterConnect, kFtpAfterUser, kFtpAfterPass, kFtpAfterCwd, kFtpAfterPort, kFtpInData, kFtpBeforeQuit };
const char* const kFtpStepNames[] = {"after connect", "after USER", "after PASS", "after CWD",
                                     "after PORT",    "during the data", "before QUIT"};

// Works in active mode: the client names an address with PORT, and the server opens the data
// connection to it on RETR.
class VanishingFtp {
public:
    VanishingFtp(FtpStep step, bool reset, std::string content)
        : step_(step), reset_(reset), content_(std::move(content)) {
        listener_ = nettest::ListenLoopback(port_);
        thread_ = std::thread([this] { Serve(); });
    }
    ~VanishingFtp() {
        thread_.join();
        close(listener_);
    }
    int port() const { return port_; }

private:
    void Put(int fd, const std::string& line) {
        std::string wire = line + "\r\n";
        // The result is not looked at; if the client has gone, the next Line call returns false
        // and ends Run.
        send(fd, wire.data(), wire.size(), MSG_NOSIGNAL);
    }
    bool Line(int fd, std::string& line) {
        return NextLine(in_, line, [fd](char* buf, int size) { return WaitAndRecv(fd, buf, size); });
    }
    void Serve() {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 20000) != 1) return;
        int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        // Run hands the data connection back through this reference when it leaves in
        // mid-transfer, so both connections end in the same way. -1 means there is none left to
        // end.
        int data = -1;
        Run(fd, data);
        if (data >= 0) End(data, reset_);
        End(fd, reset_);
    }
    void Run(int fd, int& data) {
        if (step_ == kFtpAfterConnect) return;
        Put(fd, "220 test");
        sockaddr_in back{};
        std::string line;
        while (Line(fd, line)) {
            // Verbs are compared as sent, without changing case, and a three-letter one includes
            // its blank: "CWD ".
            std::string verb = line.substr(0, 4);
            if (verb == "USER") {
                if (step_ == kFtpAfterUser) return;
                Put(fd, "331 password");
            } else if (verb == "PASS") {
                if (step_ == kFtpAfterPass) return;
                Put(fd, "230 in");
            } else if (verb == "CWD ") {
                if (step_ == kFtpAfterCwd) return;
                Put(fd, "250 there");
            } else if (verb == "PORT") {
                if (step_ == kFtpAfterPort) return;
                unsigned h[6] = {};
                sscanf(line.c_str() + 5, "%u,%u,%u,%u,%u,%u", &h[0], &h[1], &h[2], &h[3], &h[4], &h[5]);
                back.sin_family = AF_INET;
                back.sin_addr.s_addr = htonl(h[0] << 24 | h[1] << 16 | h[2] << 8 | h[3]);
                back.sin_port = htons(static_cast<uint16_t>(h[4] << 8 | h[5]));
                Put(fd, "200 ok");
            } else if (verb == "RETR") {
                Put(fd, "150 here it comes");
                data = socket(AF_INET, SOCK_STREAM, 0);
                if (connect(data, reinterpret_cast<sockaddr*>(&back), sizeof back) != 0) return;
                // During the data step only a third goes out: 66666 of the test's 200000 bytes.
                // Run then returns with data still open, and Serve ends it.
                size_t part = step_ == kFtpInData ? content_.size() / 3 : content_.size();
                send(data, content_.data(), part, MSG_NOSIGNAL);
                if (step_ == kFtpInData) return;
                // In this mode the end of the data connection marks the end of the file, so it is
                // closed before the 226. Setting data to -1 keeps Serve from closing the same
                // descriptor number again.
                close(data);
                data = -1;
                Put(fd, "226 done");
                if (step_ == kFtpBeforeQuit) return;
            } else if (verb == "QUIT") {
                Put(fd, "221 bye");
                return;
            } else {
                Put(fd, "200 ok");
            }
        }
    }
    FtpStep step_;
    bool reset_;
    std::string content_;
    int listener_ = -1, port_ = 0;
    std::string in_;
    std::thread thread_;
};

TEST_F(MailTest, AnFtpServerThatVanishesAtAnyStepNeverEndsTheProgram) {
    FtpClient::reply_wait_ms = 3000;
    FtpClient::data_wait_ms = 3000;
    const std::string content(200000, 'p');
    for (int step = kFtpAfterConnect; step <= kFtpBeforeQuit; ++step)
        for (bool reset : {false, true}) {
            SCOPED_TRACE(std::string(kFtpStepNames[step]) + (reset ? ", reset" : ", closed"));
            VanishingFtp server(static_cast<FtpStep>(step), reset, content);
            FtpClient ftp;
            // The chain stops at the first call that fails, so fetched is true only if login,
            // directory change and transfer all succeeded.
            bool fetched = ftp.Connect(inet_addr("127.0.0.1"), static_cast<unsigned short>(server.port()), "u", "p") &&
                           ftp.SetCwd("k340") && ftp.GetFile("controller", "fetched", static_cast<long>(content.size()));
            ftp.Disconnect();
            // A reset right after the 226 may reach the client before the
            // reply does: the fetch then failed as a whole.
            if (!(step == kFtpBeforeQuit && reset)) {
                EXPECT_EQ(fetched, step == kFtpBeforeQuit);
            }
            // A fetch shows its file under the final name only when it succeeded, and leaves no
            // ".part" behind either way, even after a third of the data has arrived.
            EXPECT_EQ(testsupport::file_exists("fetched"), fetched);
            EXPECT_FALSE(testsupport::file_exists("fetched.part"));
            // Otherwise the file of one round would make the next round's check see a fetch that
            // didn't happen.
            unlink("fetched");
        }
    // These waits are static and outlive the test, so later tests in the same process would run
    // with the short values.
    FtpClient::reply_wait_ms = 30000;
    FtpClient::data_wait_ms = 60000;
}

// A master (and its file-transfer service) that ends the connection at one
// step of a slave's hand-over of a message: the slave keeps the message and
// lives.
enum HandOverStep { kMasterAtAccept, kMasterAfterOffer, kMasterInStore };
const char* const kHandOverNames[] = {"at accept", "after the offer", "during the store"};

class VanishingMaster {
public:
    VanishingMaster(HandOverStep step, bool reset) : step_(step), reset_(reset) {
        // The ports are read at construction, so the test has to set Omf::port and Fsu::port
        // before it makes a master, and must check ok() afterwards.
        omf_ = nettest::ListenAt("127.0.0.2", Omf::port);
        fsu_ = nettest::ListenAt("127.0.0.2", Fsu::port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~VanishingMaster() {
        thread_.join();
        close(omf_);
        close(fsu_);
    }
    bool ok() const { return omf_ >= 0 && fsu_ >= 0; }

private:
    static int Accept(int listener) {
        pollfd p{listener, POLLIN, 0};
        // poll ignores a negative descriptor, so a listener that failed to open only lets the 20
        // seconds run out and gives -1.
        return poll(&p, 1, 20000) == 1 ? accept(listener, nullptr, nullptr) : -1;
    }
    void Serve() {
        int fd = Accept(omf_);
        if (fd < 0) return;
        if (step_ != kMasterAtAccept) {
            std::string heard;
            char buf[512];
            pollfd p{fd, POLLIN, 0};
            // Reads up to the end of the slave's first line, its offer. At kMasterAfterOffer the
            // connection then ends with no answer to it.
            while (heard.find("\r\n") == std::string::npos && poll(&p, 1, 10000) == 1) {
                ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                heard.append(buf, static_cast<size_t>(n));
            }
            if (step_ == kMasterInStore) {
                // Accepting the offer is what makes the slave open the second connection, to the
                // file-transfer port. That one is greeted, read once and ended before the first
                // connection is.
                std::string answer = "OSND 0 1700000000 syssum.txt\r\n";
                send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
                int store = Accept(fsu_);
                if (store >= 0) {
                    std::string hello = "220 master\r\n";
                    send(store, hello.data(), hello.size(), MSG_NOSIGNAL);
                    pollfd q{store, POLLIN, 0};
                    if (poll(&q, 1, 10000) == 1) (void)!recv(store, buf, sizeof buf, 0);
                    End(store, reset_);
                }
            }
        }
        End(fd, reset_);
    }
    HandOverStep step_;
    bool reset_;
    int omf_ = -1, fsu_ = -1;
    std::thread thread_;
};

TEST_F(MailTest, AMasterThatVanishesDuringAHandOverNeverEndsTheProgram) {
    Store(nettest::UnitIni("S", "", "FsuUserName=k340\nFsuPassword=subnet-pw\n"));
    SetMessageForwarder(nullptr);
    Omf::slot_pause_ms = 0;
    auto* addm = static_cast<Addm*>(service_mgr.Slot(ServiceMgr::ADDM));
    addm->Init();
    OmfService()->Init();
    service_mgr.Slot(ServiceMgr::FSU)->Init();  // it finds the master through discovery
    ASSERT_TRUE(addm->IsQmSlave());
    nettest::HearMaster(addm, "127.0.0.2");
    ASSERT_EQ(addm->QmMasterAddress(), inet_addr("127.0.0.2"));
    // Chosen once for all rounds: each fake master closes its listeners in its destructor, so the
    // next one can bind the same two ports.
    Omf::port = nettest::FreePort();
    Fsu::port = nettest::FreePort();
    Omf::line_wait_seconds = 3;
    FtpClient::reply_wait_ms = 3000;
    for (int step = kMasterAtAccept; step <= kMasterInStore; ++step)
        for (bool reset : {false, true}) {
            SCOPED_TRACE(std::string(kHandOverNames[step]) + (reset ? ", reset" : ", closed"));

            VanishingMaster fake(static_cast<HandOverStep>(step), reset);
            ASSERT_TRUE(fake.ok());
            Omf::OmfTmpMsgRec r{};
            // The hand-over must report failure and leave the message on disk; losing it here
            // would lose it for good.
            EXPECT_LT(CrtSysSumCellPhoneEmlMsg("Status", "b", "TEXT", 83, 1, &r), 0);
            EXPECT_TRUE(testsupport::file_exists("syssum.txt")) << "kept for the next attempt";
        }
    FtpClient::reply_wait_ms = 30000;
    Omf::line_wait_seconds = 30;
    Fsu::port = 9004;
    Omf::port = 9003;
    // The service objects are shared with other tests, so they are set up again from the plain
    // mail store rather than left as slaves of 127.0.0.2.
    Store(nettest::MailIni());
    addm->Init();
    OmfService()->Init();
    Omf::slot_pause_ms = 100;
}

// A Modbus client that asks and resets at once: the replies go to a peer
// that has gone, and the server serves the next client.
using ModbusVanishTest = mbtest::ModbusFixture;
TEST_F(ModbusVanishTest, ClientsThatResetBeforeTheirRepliesNeverEndTheProgram) {
    ASSERT_GT(Start(), 0);
    mbtest::Bytes burst;
    for (int i = 0; i < 64; ++i) {
        // Each request asks for 125 registers, so its reply takes 259 bytes (9 of header, 250 of
        // data). All 64 replies come to 16576 bytes, written to a client that never reads.
        mbtest::Bytes r = mbtest::Request(static_cast<uint16_t>(i), 1, 3, 3000, 125);
        burst.insert(burst.end(), r.begin(), r.end());
    }
    for (int round = 0; round < 6; ++round) {
        int fd = nettest::ConnectLoopback(server_.bound_port, 2 + round % 2);
        ASSERT_GE(fd, 0);
        mbtest::Send(fd, burst);
        // Even rounds reset the connection and odd ones close it, straight after sending and
        // without reading a reply.
        End(fd, round % 2 == 0);
    }
    // Gives the server up to 20 seconds to drop the dead connections before the last client asks.
    for (int i = 0; i < 2000 && server_.connections > 0; ++i) usleep(10000);
    int fd = Client();
    ASSERT_TRUE(mbtest::Send(fd, mbtest::Request(9, 1, 3, 1000, 2)));
    // A full answer for two registers shows that the server still works: 7 bytes of header, the
    // function, the byte count and 4 bytes of data make 13.
    EXPECT_EQ(mbtest::Reply(fd).size(), 13u);
}

}  // namespace
