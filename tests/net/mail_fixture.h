// A unit that writes and sends mail in a working folder of its own: its
// store, the message files its creators make (kept instead of forwarded),
// and a scripted SMTP server on loopback for the failure cases.
#pragma once
#include <poll.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "core/globals.h"
#include "core/thread.h"
#include "net/message_sender.h"
#include "net/message_services.h"
#include "tests/net/loopback.h"
#include "tests/net/net_fixture.h"
#include "tests/support/smtp_peer.h"

namespace nettest {

// An SMTP server that answers from a table: the reply to each command by
// its verb ("GREETING", "EHLO", "HELO", "AUTH", "USER", "PASS", "MAIL",
// "RCPT", "DATA", "END" for the end of data, "QUIT"). A reply of "SILENT"
// is never sent, "DROP" closes the connection; "DROPDATA" in "END" closes
// as soon as content arrives. "/" in a reply splits it into two sends.
class ScriptedSmtp {
public:
    explicit ScriptedSmtp(std::map<std::string, std::string> replies) : replies_(std::move(replies)) {
        fd_ = ListenLoopback(port_);
        thread_ = std::thread([this] { Run(); });
    }
    ~ScriptedSmtp() {
        stop_ = true;
        thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    int port() const { return port_; }
    int Connections() const { return connections_; }
    int Delivered() const { return delivered_; }
    std::string Data() {
        std::lock_guard<std::mutex> l(m_);
        return data_;
    }
    std::string Commands() {
        std::lock_guard<std::mutex> l(m_);
        return commands_;
    }

private:
    std::string Reply(const std::string& verb) const {
        auto it = replies_.find(verb);
        if (it != replies_.end()) return it->second;
        static const std::map<std::string, std::string> normal = {
            {"GREETING", "220 test ESMTP"}, {"EHLO", "250-test\r\n250-AUTH LOGIN\r\n250 8BITMIME"},
            {"HELO", "250 test"}, {"AUTH", "334 VXNlcm5hbWU6"}, {"USER", "334 UGFzc3dvcmQ6"},
            {"PASS", "235 ok"}, {"MAIL", "250 ok"}, {"RCPT", "250 ok"}, {"DATA", "354 go on"},
            {"END", "250 queued"}, {"QUIT", "221 bye"}};
        auto n = normal.find(verb);
        return n == normal.end() ? "500 what" : n->second;
    }
    // False when the connection is to end.
    bool Answer(int c, const std::string& verb) {
        std::string r = Reply(verb);
        if (r == "SILENT") return true;
        if (r == "DROP") return false;
        size_t split = r.find('/');
        std::string first = split == std::string::npos ? r + "\r\n" : r.substr(0, split);
        send(c, first.data(), first.size(), MSG_NOSIGNAL);
        if (split != std::string::npos) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::string rest = r.substr(split + 1) + "\r\n";
            send(c, rest.data(), rest.size(), MSG_NOSIGNAL);
        }
        return true;
    }
    void Run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            ++connections_;
            Serve(c);
            close(c);
        }
    }
    void Serve(int c) {
        if (!Answer(c, "GREETING")) return;
        std::string in;
        bool data = false;
        int auth = 0;
        char buf[4096];
        while (!stop_) {
            pollfd q{c, POLLIN, 0};
            if (poll(&q, 1, 20) == 0) continue;
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0) return;
            in.append(buf, static_cast<size_t>(n));
            for (;;) {
                if (data) {
                    {
                        std::lock_guard<std::mutex> l(m_);
                        data_.append(in);
                    }
                    if (Reply("END") == "DROPDATA") return;
                    in.clear();
                    std::string all = Data();
                    size_t end = all.find("\r\n.\r\n");
                    if (end == std::string::npos) break;
                    in = all.substr(end + 5);
                    {
                        std::lock_guard<std::mutex> l(m_);
                        data_.resize(end + 5);
                    }
                    data = false;
                    if (Reply("END").compare(0, 1, "2") == 0) ++delivered_;
                    if (!Answer(c, "END")) return;
                    continue;
                }
                size_t nl = in.find("\r\n");
                if (nl == std::string::npos) break;
                std::string line = in.substr(0, nl);
                in.erase(0, nl + 2);
                {
                    std::lock_guard<std::mutex> l(m_);
                    commands_ += line + "\n";
                }
                std::string verb;
                if (auth == 1) verb = "USER", auth = 2;
                else if (auth == 2) verb = "PASS", auth = 0;
                else verb = line.substr(0, line.find_first_of(" :"));
                for (char& ch : verb) ch = static_cast<char>(toupper(ch));
                if (verb == "AUTH") auth = 1;
                if (verb == "DATA" && Reply("DATA").compare(0, 3, "354") == 0) data = true;
                if (!Answer(c, verb)) return;
            }
        }
    }
    std::map<std::string, std::string> replies_;
    int fd_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0}, delivered_{0};
    std::mutex m_;
    std::string data_, commands_;
    std::thread thread_;
};

// The record of an alarm mail, alarm byte 15 raised.
inline Omf::OmfTmpMsgRec AlarmRecord() {
    Omf::OmfTmpMsgRec r{};
    r.type = 65;
    r.newAlarms.byte[15] = 1;
    return r;
}

// The unit's settings for mail; `comm` lines are added to [Communications].
inline std::string MailIni(const std::string& comm = "") {
    return "[Hardware]\nControllerName=Tower-1\nEthernet_present=yes\nRunAs=I\n"
           "[Communications]\nEthernetIPAddr=127.0.0.1\nEthernetNetmask=255.0.0.0\nEMailVia=Ethernet\n"
           "SMTPIPAddr=127.0.0.1\nControllerEMailAddr=tower@plant.example\n"
           "1stEMailAddr=ops@example.com\n2ndEMailAddr=\n3rdEMailAddr=boss@example.com\n4thEMailAddr=\n"
           "1stCellAddr=5550100@sms.example.com\n" +
           comm;
}

class MailTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        Store(MailIni());
        MessageSender::command_pause_ms = 1;
        MessageSender::reply_wait_ms = 5000;
        SetMessageForwarder(&Keep);
        message_file_sleep = [](unsigned long) {};
    }
    void TearDown() override {
        SetMessageForwarder(nullptr);
        message_file_sleep = Sleep;
        MessageSender::command_pause_ms = 200;
        MessageSender::reply_wait_ms = 30000;
        MessageSender::smtp_port = 25;
        gData.almEmailDll = "";
        gData.almLimitDll = "";
        StoreTest::TearDown();
    }
    // The creators' files stay as made.msg.
    static int Keep(const char* path, Omf::OmfTmpMsgRec*) { return rename(path, "made.msg") == 0 ? 0 : -2; }
    // A test plug-in installed in the working folder as the program loads it.
    void Plugin(const char* name) {
        std::string bytes = testsupport::read_file(std::string(CTRL_TEST_PLUGIN_DIR) + "/" + name);
        testsupport::write_file(dir_ + "/" + name, bytes);
        chmod((dir_ + "/" + name).c_str(), 0644);
    }
    // Sends a message file as the dispatcher does: TYPE and INTR already read.
    int Send(const std::string& path = "made.msg", int port = 0) {
        if (port) MessageSender::smtp_port = port;
        FILE* f = fopen(path.c_str(), "rb");
        if (!f) return 1;
        char line[1024];
        for (int i = 0; i < 2; ++i)
            if (!fgets(line, sizeof line, f)) break;
        unsigned long sender = 0, local = 0;
        int type = 0;
        int r = ms.SendEmailMessage(f, "127.0.0.1", &sender, &type, &local);
        fclose(f);
        return r;
    }
    // A self-signed certificate for an address, 127.0.0.1 unless told (files
    // <name>.pem, <name>.key).
    bool Certificate(const std::string& name, const std::string& address = "127.0.0.1") {
        std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=" + address +
                              " -addext subjectAltName=IP:" + address + " -keyout '" +
                              dir_ + "/" + name + ".key' -out '" + dir_ + "/" + name + ".pem' >/dev/null 2>&1";
        return system(command.c_str()) == 0;
    }
};

}  // namespace nettest
