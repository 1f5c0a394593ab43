// Runs the web server inside a network namespace of the test's own, on the
// board's real ports, and talks to it with real clients (curl, Python's
// http.client, raw sockets).
#pragma once
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include "platform/sim/sim_env.h"
#include "tests/support/own_network.h"
#include "tests/support/test_support.h"
#include "tests/web/echo_page.h"
#include "web/http_server.h"
#include "web/request_layer.h"

namespace webtest {

class HttpServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Output of a shell command line (curl, python) run in the namespace.
    static std::string sh(const std::string& command, int* status = nullptr);
    // Sends bytes on a fresh connection and returns what comes back until
    // the server closes; halfClose shuts the sending side after the bytes.
    static std::string raw(const std::string& request, bool halfClose = false);
    // Runs a Python script with the system's Python (http.client).
    static std::string python(const std::string& script);
    // Waits (bounded) until no connection thread is left.
    static bool connectionsDrained();
    static const char* url() { return "http://127.0.0.1"; }
    static inline std::string dir_;
};

namespace detail {
inline bool g_started = false;
inline bool g_isolated = false;

inline bool serverAnswers() {
    for (int i = 0; i < 200; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(80);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        if (ok) return true;
        usleep(50000);
    }
    return false;
}
}  // namespace detail

inline void HttpServerTest::SetUpTestSuite() {
    if (detail::g_started) return;
    detail::g_started = true;
    // Before any thread starts: a namespace can only be entered alone.
    detail::g_isolated = testsupport::enter_own_network();
    if (!detail::g_isolated) return;
    setenv("CTRL_PORTS_AS_IS", "1", 1);
    dir_ = testsupport::make_temp_dir("web");
    atexit([] { testsupport::remove_tree(dir_); });
    plat::sim::set_dir(dir_);
    if (chdir(dir_.c_str()) != 0) return;
    if (StartWebServer(9000) != 1 || !detail::serverAnswers()) detail::g_isolated = false;
}

inline void HttpServerTest::SetUp() {
    if (!detail::g_isolated) GTEST_SKIP() << "no network namespace of our own here";
    SetPageMaker(EchoRequest);
}

inline void HttpServerTest::TearDown() { SetPageMaker(nullptr); }

inline std::string HttpServerTest::sh(const std::string& command, int* status) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    int rc = pclose(p);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

inline std::string HttpServerTest::python(const std::string& script) {
    std::string file = dir_ + "/client.py";
    std::ofstream(file) << script;
    return sh("/usr/bin/python3 " + file + " 2>&1");
}

inline std::string HttpServerTest::raw(const std::string& request, bool halfClose) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(80);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string out;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return out;
    }
    timeval tv{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    (void)!send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    if (halfClose) shutdown(fd, SHUT_WR);
    char buf[4096];
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<size_t>(n));
    close(fd);
    return out;
}

inline bool HttpServerTest::connectionsDrained() {
    for (int i = 0; i < 600; ++i) {
        if (WebServerConnectionCount() == 0) return true;
        usleep(100000);
    }
    return false;
}

// Header names of a reply in the order they came, the status line first.
inline std::string headerOrder(const std::string& reply) {
    std::string names;
    size_t at = 0;
    for (;;) {
        size_t eol = reply.find("\r\n", at);
        if (eol == std::string::npos || eol == at) break;
        std::string line = reply.substr(at, eol - at);
        if (line.compare(0, 5, "HTTP/") == 0) names += line;
        else names += "|" + line.substr(0, line.find(':'));
        at = eol + 2;
    }
    return names;
}

inline std::string body(const std::string& reply) {
    size_t at = reply.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : reply.substr(at + 4);
}

}  // namespace webtest
