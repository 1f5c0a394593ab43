// Clients that misbehave: slow, silent, many at once. Each gets its answer
// or a closed connection, and the server goes on serving.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/sim/sim_clock.h"
#include "tests/web/http_fixture.h"
#include "web/http_connection.h"
#include "web/http_server.h"

using namespace webtest;

TEST_F(HttpServerTest, SlowClientDoesNotHoldOthersUp) {
    // One byte a second for a while; meanwhile others are served.
    std::string script = R"PY(
import socket, subprocess, time, sys
slow = socket.create_connection(('127.0.0.1', 80), timeout=30)
served = 0
for ch in b'GET /slow':
    slow.send(bytes([ch]))
    for _ in range(3):
        r = subprocess.run(['curl', '-0', '-s', '-m', '20', 'http://127.0.0.1/quick'], capture_output=True)
        served += r.stdout == b'METHOD=GET\nPATH=/quick\n'
    time.sleep(1 if served < 6 else 0.05)
slow.send(b' HTTP/1.0\r\n\r\n')
reply = slow.recv(4096)
print(served, reply.split(b'\r\n')[0].decode())
)PY";
    EXPECT_EQ(python(script), "27 HTTP/1.0 200 OK\n");
}

TEST_F(HttpServerTest, IncompleteRequestTimesOut) {
    // Sixty seconds of the simulated clock pass in under a second.
    plat::sim::clock_set_rate(120);
    std::string headers = raw("GET /t HTTP/1.0\r\nX: y\r\n");
    std::string line = raw("GET /t HTT");
    std::string post = raw("POST /t HTTP/1.0\r\nContent-Length: 9\r\n\r\nabc");
    plat::sim::clock_set_rate(1);
    EXPECT_EQ(headers.compare(0, 25, "HTTP/1.0 400 Bad Request\r"), 0) << headers;
    EXPECT_EQ(body(headers), "<HTML>\n<BODY>\nServer timed out waiting for complete request\n</BODY>\n</HTML>\n");
    EXPECT_EQ(line, "<HTML>\n<BODY>\nServer timed out waiting for complete request\n</BODY>\n</HTML>\n");
    EXPECT_EQ(post.compare(0, 25, "HTTP/1.0 400 Bad Request\r"), 0) << post;
    EXPECT_EQ(body(post), "<HTML>\n<BODY>\nServer timed out waiting for POSTed entity-body\n</BODY>\n</HTML>\n");
    EXPECT_TRUE(connectionsDrained());
}

TEST_F(HttpServerTest, ThousandConnectionsAtOnce) {
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    if (lim.rlim_cur < 4096 && lim.rlim_max > lim.rlim_cur) {
        lim.rlim_cur = lim.rlim_max < 4096 ? lim.rlim_max : 4096;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    // All connect first, then all ask, then all read: the answers are the
    // echo or a closed connection, never a hang.
    std::string script = R"PY(
import socket, resource
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 4096), hard))
socks = []
for i in range(1000):
    try:
        s = socket.create_connection(('127.0.0.1', 80), timeout=60)
        socks.append(s)
    except OSError:
        pass
for i, s in enumerate(socks):
    try:
        s.send(b'GET /n%d HTTP/1.0\r\n\r\n' % i)
    except OSError:
        pass
good = closed = other = 0
for i, s in enumerate(socks):
    data = b''
    try:
        while True:
            b = s.recv(4096)
            if not b: break
            data += b
    except OSError:
        pass
    s.close()
    if data.endswith(b'PATH=/n%d\n' % i): good += 1
    elif not data: closed += 1
    else: other += 1
print(len(socks), good + closed, other, good > 0)
)PY";
    EXPECT_EQ(python(script), "1000 1000 0 True\n");
    EXPECT_TRUE(connectionsDrained());
    EXPECT_EQ(body(raw("GET /after HTTP/1.0\r\n\r\n")), "METHOD=GET\nPATH=/after\n");
}

TEST_F(HttpServerTest, VanishingClientsLeaveNoThread) {
    for (const char* req : {"", "GET /x HTTP/1.0\r\n", "POST /x HTTP/1.0\r\nContent-Length: 5\r\n\r\na", "GET"})
        EXPECT_EQ(raw(req, true), "") << req;
    EXPECT_TRUE(connectionsDrained());
    EXPECT_EQ(body(raw("GET /after HTTP/1.0\r\n\r\n")), "METHOD=GET\nPATH=/after\n");
}

// A client that resets its connection at any step, the whole request sent
// included (its reply then goes to a peer that has gone): the process lives
// and serves the next client.
TEST_F(HttpServerTest, ClientsThatResetAtAnyStepLeaveTheServerServing) {
    for (const char* req : {"", "GET /x HT", "GET /x HTTP/1.0\r\nX: y\r\n", "POST /x HTTP/1.0\r\nContent-Length: 5\r\n\r\nab",
                            "GET /whole HTTP/1.0\r\n\r\n", "POST /whole HTTP/1.0\r\nContent-Length: 2\r\n\r\nab"}) {
        for (int round = 0; round < 4; ++round) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(80);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << req;
            (void)!send(fd, req, strlen(req), MSG_NOSIGNAL);
            if (round % 2) usleep(20000);  // the server may have begun its reply
            linger l{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            close(fd);
        }
    }
    EXPECT_TRUE(connectionsDrained());
    EXPECT_EQ(body(raw("GET /after HTTP/1.0\r\n\r\n")), "METHOD=GET\nPATH=/after\n");
}

TEST_F(HttpServerTest, PortInUseReboots) {
    // Port 80 is the running server's: a second listener cannot bind it.
    std::string log = dir_ + "/bind.out";
    pid_t pid = fork();
    if (pid == 0) {
        if (!freopen(log.c_str(), "w", stdout) || dup2(fileno(stdout), 2) < 0) _exit(99);
        static int port = 80;
        WebServerListenThread(&port);
        _exit(98);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    for (int i = 0; i < 600 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(100000);
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the listener did not end";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 75);
    std::string out = testsupport::read_file(log);
    EXPECT_NE(out.find("bind: Address already in use"), std::string::npos) << out;
    EXPECT_NE(out.find("reboot: 23"), std::string::npos) << out;
}

TEST_F(HttpServerTest, HeaderLinesAreBoundedPerRequest) {
    // Each line is held until the connection ends: a request may bring a
    // browser's worth, not an endless stream.
    struct Case {
        int lines;
        const char* status;
    } cases[] = {{30, "HTTP/1.0 200 OK\r\n"}, {100, "HTTP/1.0 400 Bad Request\r\n"}};
    for (const Case& c : cases) {
        std::string request = "GET /h HTTP/1.0\r\n";
        for (int i = 0; i < c.lines; ++i) request += "X-Header-Of-Some-Length: a value of some length\r\n";
        std::string r = raw(request + "\r\n");
        EXPECT_EQ(r.compare(0, strlen(c.status), c.status), 0) << c.lines << r;
    }
    // Short lines count by the records that hold them.
    std::string tiny = "GET /h HTTP/1.0\r\n";
    for (int i = 0; i < 300; ++i) tiny += "x\n";
    EXPECT_EQ(body(raw(tiny + "\n")), "<HTML>\n<BODY>\nRequest header too large\n</BODY>\n</HTML>\n");
}

TEST_F(HttpServerTest, AFloodFromOneAddressLeavesOthersServed) {
    // Idle connections from 127.0.0.2 beyond its share are closed at once;
    // 127.0.0.1 is still served meanwhile.
    std::string script = R"PY(
import select, socket, subprocess, time
socks = []
for i in range(120):
    s = socket.socket()
    s.bind(('127.0.0.2', 0))
    s.connect(('127.0.0.1', 80))
    socks.append(s)
closed = set()
end = time.time() + 3
while time.time() < end:
    ready, _, _ = select.select([s for s in socks if s not in closed], [], [], 0.2)
    for s in ready:
        try:
            gone = s.recv(1) == b''
        except OSError:
            gone = True
        if gone: closed.add(s)
r = subprocess.run(['curl', '-0', '-s', '-m', '20', 'http://127.0.0.1/other'], capture_output=True)
print(len(closed), r.stdout.decode().replace('\n', '|'))
for s in socks: s.close()
)PY";
    // One address holds its share of 16.
    EXPECT_EQ(python(script), "104 METHOD=GET|PATH=/other|\n");
    EXPECT_TRUE(connectionsDrained());
    EXPECT_GE(WebServerRefusedConnections(), 104);
}

TEST_F(HttpServerTest, HostileAddressesNeverLockABrowserOut) {
    // 1, 2, 3 and 10 addresses each keep 100 connections open (far over an
    // address's share, so that two of them could fill the table), trickle a byte
    // a second into each and reconnect whatever is closed. A browser from
    // another address opens six connections at once, three times: every
    // one is served.
    std::string script = R"PY(
import resource, socket, sys, threading, time
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 4096), hard))
def hostile(addresses, stop):
    socks = {}
    def connect(a, k):
        s = socket.socket()
        s.setblocking(False)
        s.bind(('127.0.1.%d' % a, 0))
        try: s.connect(('127.0.0.1', 80))
        except BlockingIOError: pass
        socks[(a, k)] = [s, 0]
    for a in range(1, addresses + 1):
        for k in range(100): connect(a, k)
    reconnects = 0
    while not stop.is_set():
        for key, entry in list(socks.items()):
            s = entry[0]
            try:
                gone = s.recv(64) == b''
            except BlockingIOError:
                gone = False
            except OSError:
                gone = True
            if not gone:
                try: s.send(b'GET /trickle HTTP/1.0\r\n'[entry[1] % 10:entry[1] % 10 + 1]); entry[1] += 1
                except BlockingIOError: pass
                except OSError: gone = True
            if gone and reconnects < 20000:
                s.close()
                reconnects += 1
                connect(*key)
        stop.wait(1.0)
    for entry in socks.values(): entry[0].close()
def fetch(i, results):
    try:
        c = socket.create_connection(('127.0.0.1', 80), timeout=10)
        c.sendall(b'GET /browser%d HTTP/1.0\r\n\r\n' % i)
        data = b''
        while True:
            b = c.recv(4096)
            if not b: break
            data += b
        c.close()
        results[i] = data.endswith(b'PATH=/browser%d\n' % i)
    except OSError:
        results[i] = False
for addresses in (1, 2, 3, 10):
    stop = threading.Event()
    t = threading.Thread(target=hostile, args=(addresses, stop))
    t.start()
    time.sleep(2)
    served = 0
    for round in range(3):
        results = [False] * 6
        fs = [threading.Thread(target=fetch, args=(i, results)) for i in range(6)]
        for f in fs: f.start()
        for f in fs: f.join()
        served += sum(results)
        time.sleep(1)
    stop.set()
    t.join()
    print(addresses, served)
)PY";
    EXPECT_EQ(python(script), "1 18\n2 18\n3 18\n10 18\n");
    EXPECT_TRUE(connectionsDrained());
    EXPECT_EQ(body(raw("GET /after HTTP/1.0\r\n\r\n")), "METHOD=GET\nPATH=/after\n");
}

TEST_F(HttpServerTest, AnIncompleteHeadGetsFarLessTimeThanTheRequest) {
    // On a fast simulated clock: a head that never ends is dropped after
    // the head's limit, a body that never ends only after the request's.
    plat::sim::clock_set_rate(20);
    struct Case {
        const char* request;
        int atLeast, below;  // seconds of the simulated clock
    } cases[] = {
        {"GET /t HTTP/1.0\r\nX: y\r\n", kHttpHeadSeconds, kHttpRequestSeconds},
        {"GET /t HTT", kHttpHeadSeconds, kHttpRequestSeconds},
        {"POST /t HTTP/1.0\r\nContent-Length: 9\r\n\r\nabc", kHttpRequestSeconds, 10 * kHttpRequestSeconds},
    };
    for (const Case& c : cases) {
        uint64_t from = plat::monotonic_ms();
        std::string r = raw(c.request);
        uint64_t took = plat::monotonic_ms() - from;
        EXPECT_NE(r.find("Server timed out waiting for"), std::string::npos) << c.request << r;
        EXPECT_GE(took, c.atLeast * 1000ull) << c.request;
        EXPECT_LT(took, c.below * 1000ull) << c.request;
    }
    plat::sim::clock_set_rate(1);
    EXPECT_TRUE(connectionsDrained());
}
