// A dial-up unit on this machine: a working folder with its store, the
// simulated modem on the folder's /dev/modem, the peers the PPP side has, a
// queue for the link's address and a call-home server on loopback.
#pragma once
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/thread.h"
#include "net/call_home.h"
#include "net/link_signal.h"
#include "net/message_queue.h"
#include "net/ppp_manager.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_env.h"
#include "platform/sim/sim_modem.h"
#include "tests/net/loopback.h"
#include "tests/net/net_fixture.h"

namespace nettest {

// The call-home server: records each request and answers with `reply`.
class CallHomeServer {
public:
    CallHomeServer() {
        fd_ = ListenLoopback(port_);
        thread_ = std::thread([this] { Run(); });
    }
    ~CallHomeServer() {
        // Must be set before the join, or Run would never leave its loop. Run sees it within about
        // 20 ms when idle, but first finishes a connection it is serving.
        stop_ = true;
        thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    int port() const { return port_; }
    void Reply(const std::string& r) {
        std::lock_guard<std::mutex> l(m_);
        reply_ = r;
    }
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> l(m_);
        return requests_;
    }
    int Connections() const { return connections_; }

private:
    void Run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            // Counted at accept, before the request is read, so Connections() can be ahead of the
            // number of recorded requests.
            ++connections_;
            std::string got;
            char buf[256];
            for (;;) {
                pollfd q{c, POLLIN, 0};
                // A request ends at its zero byte, when the client closes, or after 5 seconds of
                // silence. Whatever came by then is recorded, even if it is empty.
                if (poll(&q, 1, 5000) <= 0) break;
                ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                got.append(buf, static_cast<size_t>(n));
                if (got.find('\0') != std::string::npos) break;
            }
            std::string r;
            {
                // One lock covers recording the request and copying the reply, which the test's
                // thread may change at any time. The send happens outside it, so a slow client
                // can't block the test.
                std::lock_guard<std::mutex> l(m_);
                requests_.push_back(got);
                r = reply_;
            }
            send(c, r.data(), r.size(), MSG_NOSIGNAL);
            close(c);
        }
    }
    int fd_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::mutex m_;
    std::string reply_ = "ACK";
    std::vector<std::string> requests_;
    std::thread thread_;
};

// Undoes the scrambling of a request with a phone number.
inline std::string Plain(std::string wire) {
    // The recorded request still carries the zero byte that ended it; it is taken off so that only
    // the text is converted, in place.
    if (!wire.empty() && wire.back() == '\0') wire.pop_back();
    nibble_swap_encode(&wire[0]);
    return wire;
}

inline int FreePort() {
    int port = 0;
    int fd = ListenLoopback(port);
    // The port is free but not reserved once the listener is closed, so the caller should bind it
    // soon.
    close(fd);
    return port;
}

template <class F>
bool WaitUntil(F&& ready, int seconds = 60) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The condition is tested before the time limit, so one that already holds succeeds even with
    // a limit of 0. It runs every 5 ms and often looks at state another thread changes, so it has
    // to be cheap and thread-safe.
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class DialupTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        plat::sim::clock_set_rate(20.0);
        for (const char* peer : {"razu", "dtap"}) {
            std::string f = plat::sim::root_path((std::string("/etc/ppp/peers/") + peer).c_str());
            plat::sim::make_dirs(f.substr(0, f.rfind('/')));
            testsupport::write_file(f, "noauth\n");
        }
        std::string program = dir_ + "/controller";
        testsupport::write_file(program, "");
        testing::internal::CaptureStdout();
        SetupMessageQueue(&program[0]);
        testing::internal::GetCapturedStdout();
        // PPPManager is global and keeps its state between tests; without this reset a dial
        // request or error from one test would leak into the next.
        CPPPManager& m = PPPManager;
        m.startRequest = m.stopRequest = m.hold = m.manualDial = m.linkUp = m.callHomeDone = 0;
        m.users = -1;
        m.modemType = 0;
        m.lastError = kDialLinkUp;
        m.connectionMode = 3;
        ppp_down = 0;
        call_home_port = server_.port();
        call_home_reply_wait_ms = 5000;
        ping_port = FreePort();
    }
    void TearDown() override {
        ping_port = 0;  // the listeners of this test end
        // The listeners must be gone before the modem and the folder are taken down below.
        EXPECT_TRUE(WaitUntil([] { return ping_listeners.load() == 0; }));
        modem_.reset();
        // A System V queue outlives the process that made it, so each run would leave one behind
        // in the system.
        if (MessageQueueId() >= 0) msgctl(MessageQueueId(), IPC_RMID, nullptr);
        plat::sim::clock_set_rate(1.0);
        StoreTest::TearDown();
    }
    // A store for the dial-up side; the "key=value" lines of comm set
    // [Communications] keys over the defaults.
    void DialStore(const std::string& comm) {
        Store("[Hardware]\nModem_present=yes\n[Diagnostics]\nModemLogSize=50\n[Communications]\n"
              "VarotekWebIP=127.0.0.1\nControllerPhoneNum=1;555-123-4567\nPPPTimeOut=1\nPPPOptions=razu\n");
        size_t at = 0;
        // The last line needs no newline. For "A=1\nB=2" the lines end at 3 and at 7, the size,
        // and the next start, 8, stops the loop.
        while (at < comm.size()) {
            size_t end = comm.find('\n', at);
            if (end == std::string::npos) end = comm.size();
            std::string line = comm.substr(at, end - at);
            size_t eq = line.find('=');
            // Lines without "=" are skipped, and only the first "=" splits, so a value may contain
            // more of them.
            if (eq != std::string::npos)
                gData.acf->editField(String("Communications"), String(line.substr(0, eq).c_str()),
                                     String(line.substr(eq + 1).c_str()));
            at = end + 1;
        }
    }
    std::string Comm(const char* key) {
        return gData.acf->getFieldValue(String("Communications"), String(key)).c_str();
    }
    void Modem() { modem_ = std::make_unique<plat::sim::SimModem>(); }
    std::string Commands() { return testsupport::read_file(plat::sim::sim_path("commands.log")); }
    void Script(const std::string& text) { testsupport::write_file(plat::sim::sim_path("script"), text); }

    // One dial-server round on its own thread.
    void StartRound() {
        // A future from std::async waits for its task when it is replaced or destroyed, so
        // starting a second round blocks until the first has ended.
        round_ = std::async(std::launch::async, [] { PPPManager.DialServerRound(); });
    }
    bool RoundEnds(int seconds = 90) {
        // False also when no round was started. The result is not fetched, so this can be called
        // again.
        return round_.valid() && round_.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready;
    }

    CallHomeServer server_;
    std::unique_ptr<plat::sim::SimModem> modem_;
    // Declared last and so destroyed first: a round still running is waited for while server_
    // still exists.
    std::future<void> round_;
};

}  // namespace nettest
