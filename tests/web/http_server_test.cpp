// The server against real clients: status lines, header order, bodies.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/web/http_fixture.h"
#include "web/http_connection.h"
#include "web/http_date.h"
#include "web/http_server.h"
#include "web/request_layer.h"

using namespace webtest;

namespace {
// Requests go to the running server through curl, Python's http.client or raw bytes, and the
// replies are checked for status line, header order and body. No test here sets a page maker, so a
// served request comes back as an echo of its parsed method, path, parameters and query, which
// lets one string comparison check both the parsing and the reply. The server runs inside the test
// process, so its connection count and its descriptors can be inspected directly. The string below
// is what headerOrder gives for an echo: the status line, then the header names in the order sent,
// joined by bars.
const char* kEchoOrder =
    "HTTP/1.0 200 OK|Date|MIME-Version|Server|Content-Type|Content-Length|Last-Modified";
}

// The URL stands in single quotes because the shell would otherwise act on its ; and &. In the
// echo, %2F in the path is decoded to a slash, while the QUERY line keeps the query as sent. The
// lines after it hold the decoded pairs: %41 becomes A, and x+y%21 becomes "x y!".
TEST_F(HttpServerTest, GetAnswersWithHeaderInOrderAndTheParsedRequest) {
    std::string r = sh(std::string("curl -0 -s -i '") + url() + "/a%2Fb;x=1?y=%41&z=x+y%21'");
    EXPECT_EQ(headerOrder(r), kEchoOrder);
    EXPECT_NE(r.find("\r\nServer: Dorvane/1.0\r\n"), std::string::npos);
    EXPECT_NE(r.find("\r\nMIME-Version: 1.0\r\n"), std::string::npos);
    EXPECT_EQ(body(r), "METHOD=GET\nPATH=/a/b\nPARAMS=x=1\nQUERY=y=%41&z=x+y%21\ny=A\nz=x y!\n");
    std::string len = "Content-Length: " + std::to_string(body(r).size()) + "\r\n";
    EXPECT_NE(r.find(len), std::string::npos);
}

// A bad escape is reported with a status line and headers, but an unknown method gets the bare
// page even when its line ends in HTTP/1.0. Methods are case-sensitive, so "get" is unknown. The
// PUT case checks that markup characters from the request line are escaped before they are echoed
// into the HTML page.
TEST_F(HttpServerTest, UriErrorsGetTheirAnswers) {
    struct Case {
        const char* request;
        const char* status;  // "" : answered without a status line
        const char* text;
    } cases[] = {
        {"GET /a%4 HTTP/1.0\r\n\r\n", "HTTP/1.0 400 Bad Request", "Invalid hex escape sequence in URI"},
        {"GET /a%zz?b HTTP/1.0\r\n\r\n", "HTTP/1.0 400 Bad Request", "Invalid hex escape sequence in URI"},
        {"GET \r\n", "", "Empty URI in HTTP request"},
        {"DELETE /x HTTP/1.0\r\n\r\n", "", "Unrecognized method: DELETE /x HTTP/1.0"},
        {"get /x HTTP/1.0\r\n\r\n", "", "Unrecognized method: get /x HTTP/1.0"},
        {"PUT /<script>'\" HTTP/1.0\n\n", "", "Unrecognized method: PUT /&lt;script&gt;&#39;&quot; HTTP/1.0"},
    };
    for (const Case& c : cases) {
        std::string r = raw(c.request);
        if (*c.status) {
            EXPECT_EQ(r.compare(0, strlen(c.status), c.status), 0) << c.request << r;
            EXPECT_NE(r.find("Content-Type: text/html\r\n"), std::string::npos) << r;
            EXPECT_EQ(body(r), std::string("<HTML>\n<BODY>\n") + c.text + "\n</BODY>\n</HTML>\n");
        } else {
            // The whole reply is compared, not body(r), so a stray status line or header would
            // fail here.
            EXPECT_EQ(r, std::string("<HTML>\n<BODY>\n") + c.text + "\n</BODY>\n</HTML>\n") << c.request;
        }
    }
}

TEST_F(HttpServerTest, OldStyleRequestsAndLineEnds) {
    // HTTP/0.9: no headers read, the body alone comes back.
    EXPECT_EQ(raw("GET /nine\r\n"), "METHOD=GET\nPATH=/nine\n");
    // The expected path starts with a literal backslash, not a newline: a URI without a leading
    // slash is echoed as \nine.
    EXPECT_EQ(raw("GET nine\n"), "METHOD=GET\nPATH=\\nine\n");
    // Bare CR and bare LF end lines as CR LF does.
    for (const char* req : {"GET /e HTTP/1.0\rX: y\r\n\n", "GET /e HTTP/1.0\n\n", "GET /e HTTP/1.0\r\nX: y\r\n\r\n"}) {
        std::string r = raw(req);
        EXPECT_EQ(headerOrder(r), kEchoOrder) << req;
        EXPECT_EQ(body(r), "METHOD=GET\nPATH=/e\n") << req;
    }
}

// The last token of the line decides the form of the reply, provided it stands apart from the URI.
// "/t/HTTP/0 HTTP/1.0" gets headers, while "/HTTP/1.0" alone is just a path. In "/a HTTP/1.0 x"
// the last token is x, so the reply has no headers. The short cases send no blank line, as the
// server answers them after the request line.
TEST_F(HttpServerTest, VersionIsTheLastTokenAfterTheUri) {
    struct Case {
        const char* request;
        bool full;  // answered with a status line and headers
    } cases[] = {
        {"GET /t/HTTP/0 HTTP/1.0\r\n\r\n", true},
        {"GET /a HTTP/1.0 \r\n\r\n", true},
        {"GET /a  HTTP/1.1\r\n\r\n", true},
        {"GET /a?v=HTTP/1\r\n", false},
        {"GET /HTTP/1.0\r\n", false},
        {"GET /a HTTP/0.9\r\n", false},
        {"GET /a HTTP/1.0 x\r\n", false},
    };
    for (const Case& c : cases) {
        std::string r = raw(c.request);
        // Dropping the four characters of "GET " and cutting at the first blank, tab or CR leaves
        // the URI: "GET /a?v=HTTP/1" gives "/a?v=HTTP/1".
        std::string path = std::string(c.request).substr(4);
        path = path.substr(0, path.find_first_of(" \t\r"));
        EXPECT_EQ(r.compare(0, 17, "HTTP/1.0 200 OK\r\n") == 0, c.full) << c.request << r;
        // The path is expected up to the question mark. The query text is fixed because a single
        // case has a query; another case with a different one would need its own text.
        EXPECT_EQ(c.full ? body(r) : r, "METHOD=GET\nPATH=" + path.substr(0, path.find('?')) +
                                            (path.find('?') != std::string::npos ? "\nQUERY=v=HTTP/1\nv=HTTP/1" : "") +
                                            "\n")
            << c.request;
    }
}

TEST_F(HttpServerTest, TheHeaderCapCountsEveryReceivedByte) {
    // Header lines that take the cap to the byte, line ends and records
    // counted, are served; one byte more is refused. For every line end.
    for (std::string end : {"\r\n", "\r", "\n"}) {
        // With extra 0 the lines add up to exactly kHttpHeaderBytes and with extra 1 to one byte
        // more. The request line and the closing blank line are not added to held, and the exact
        // fit is still served.
        for (size_t extra : {0, 1}) {
            std::string head;
            size_t held = 0;
            for (int i = 0; held < kHttpHeaderBytes + extra; ++i) {
                size_t left = kHttpHeaderBytes + extra - held;
                // This length makes the last line land exactly on the target, since its record
                // cost and line end are taken off what is left. The numbers are unsigned, so what
                // is left must cover both of those and the "X12: " prefix, or the subtractions
                // wrap.
                size_t len = left - kHttpHeaderLineCost - end.size();
                // Stopping the 200-byte lines at 300 keeps room for the last line: with CR LF, at
                // least 99 bytes less one record cost remain.
                if (left > 300) len = 200;
                std::string line = "X" + std::to_string(i) + ": ";
                line += std::string(len - line.size(), 'v');
                head += line + end;
                held += kHttpHeaderLineCost + line.size() + end.size();
            }
            std::string r = raw("GET /cap HTTP/1.0\r\n" + head + "\r\n");
            const char* want = extra ? "HTTP/1.0 400 Bad Request\r\n" : "HTTP/1.0 200 OK\r\n";
            EXPECT_EQ(r.compare(0, strlen(want), want), 0) << end.size() << " " << extra << r.substr(0, 200);
        }
    }
}

// The s suffix builds strings that keep their NULs, where a plain literal would be cut at the
// first one. The NUL is tried in the request line, at the start, middle and end of a header, and
// alone on a line, which read as a C string would look like the blank line ending the head. In the
// last case a C string would show one byte of a line over 1000 long.
TEST_F(HttpServerTest, ANulAnywhereInTheHeadIsRefused) {
    using namespace std::string_literals;
    for (std::string end : {"\r\n", "\r", "\n"}) {
        const std::string heads[] = {
            "GET /a\0b HTTP/1.0"s + end + end,
            "GET /a HTTP/1.0"s + end + "\0X: y"s + end + end,
            "GET /a HTTP/1.0"s + end + "X: a\0b"s + end + end,
            "GET /a HTTP/1.0"s + end + "X: a\0"s + end + end,
            "GET /a HTTP/1.0"s + end + "\0"s + end + end,
            "GET /a HTTP/1.0"s + end + "A\0"s + std::string(1000, 'z') + end + end,
        };
        for (const std::string& h : heads) {
            // With bare CR the head would end on a CR that an LF could still follow; the added LF
            // completes that line end.
            std::string r = raw(h + (end == "\r" ? "\n" : ""));
            EXPECT_NE(r.find("NUL byte in HTTP request"), std::string::npos) << end.size() << " " << r;
            EXPECT_EQ(r.find("200 OK"), std::string::npos) << r;
        }
    }
    EXPECT_TRUE(connectionsDrained());
}

// Both texts are 1024 bytes with no line end: 5 + 1019 for the request line, 8 + 1016 for the
// header. The first fails before a version is known, so its page comes bare. The second has
// already given HTTP/1.0 and gets a 500 with headers.
TEST_F(HttpServerTest, OverlongLinesAndHeadersOverflowTheBuffer) {
    // Exactly a buffer full: a client that sends more than the server reads
    // finds the reply dropped, as the server gives up on a client that
    // keeps sending.
    std::string line = "GET /" + std::string(1019, 'a');
    EXPECT_EQ(raw(line), "<HTML>\n<BODY>\nHTTP request overflowed server's receive buffer\n</BODY>\n</HTML>\n");
    std::string header = "GET /h HTTP/1.0\r\nX-Long: " + std::string(1016, 'b');
    std::string r = raw(header);
    EXPECT_EQ(r.compare(0, 35, "HTTP/1.0 500 Internal Server Error\r"), 0) << r;
    EXPECT_NE(body(r).find("HTTP request overflowed server's receive buffer"), std::string::npos);
    // A line just under the buffer is still served.
    std::string fits = "GET /" + std::string(1000, 'c') + " HTTP/1.0\r\n\r\n";
    EXPECT_EQ(headerOrder(raw(fits)), kEchoOrder);
}

// The length must be that of the body a HEAD echo would have, 37 bytes here, though none is sent.
// curl -I does not print a body, so the raw request is what would reveal stray bytes.
TEST_F(HttpServerTest, HeadSendsTheFullHeaderWithoutBody) {
    std::string r = sh(std::string("curl -0 -s -I '") + url() + "/head?q=1'");
    EXPECT_EQ(headerOrder(r), kEchoOrder);
    std::string len = "Content-Length: " + std::to_string(strlen("METHOD=HEAD\nPATH=/head\nQUERY=q=1\nq=1\n"));
    EXPECT_NE(r.find(len + "\r\n"), std::string::npos) << r;
    EXPECT_EQ(body(raw("HEAD /head HTTP/1.0\r\n\r\n")), "");
}

// The GET echo is 21 bytes and the HEAD echo 22, as the method name is one letter longer. A
// length=3 after the date contradicts the 21 and brings the full page, while LENGTH=21 matches
// whatever its case and spacing. A date a day ahead, the epoch and unreadable text also bring the
// full page.
TEST_F(HttpServerTest, IfModifiedSinceGivesNotModifiedForGetOnly) {
    // Any date since the echo's page time is fresh.
    std::string script = R"PY(
import http.client, email.utils, time
def ask(method, date):
    c = http.client.HTTPConnection('127.0.0.1', 80, timeout=30)
    c.putrequest(method, '/ims', skip_host=True, skip_accept_encoding=True)
    c.putheader('If-Modified-Since', date)
    c.endheaders()
    r = c.getresponse()
    b = r.read()
    print(method, r.status, r.getheader('Content-Length'), r.getheader('Content-Type'), len(b))
# The echo fixes its page time at its first request: made before now is read,
# a second boundary between the two cannot make every date stale.
c = http.client.HTTPConnection('127.0.0.1', 80, timeout=30)
c.request('GET', '/ims')
c.getresponse().read()
now = time.time()
ask('GET', email.utils.formatdate(now, usegmt=True))
ask('GET', time.strftime('%A, %d-%b-%y %H:%M:%S GMT', time.gmtime(now)))
ask('GET', time.strftime('%a %b %e %H:%M:%S %Y', time.gmtime(now)))
ask('GET', email.utils.formatdate(now, usegmt=True) + '; length=3')
ask('GET', email.utils.formatdate(now, usegmt=True) + ';  LENGTH=21')
ask('GET', email.utils.formatdate(now + 86400, usegmt=True))
ask('GET', email.utils.formatdate(0, usegmt=True))
ask('HEAD', email.utils.formatdate(now, usegmt=True))
ask('GET', 'garbage')
)PY";
    EXPECT_EQ(python(script),
              "GET 304 0 None 0\n"
              "GET 200 21 text/plain 21\n"  // two-digit years count from 1900
              "GET 304 0 None 0\n"
              "GET 200 21 text/plain 21\n"
              "GET 304 0 None 0\n"
              "GET 200 21 text/plain 21\n"
              "GET 200 21 text/plain 21\n"
              "HEAD 200 22 text/plain 0\n"
              "GET 200 21 text/plain 21\n");
}

// All three date forms must give the same time, and 0 stands for a date that was not accepted. The
// one-digit day is refused in the first form but accepted, padded with a blank, in the third.
// Years before 1970 and the far future give 0 too.
TEST_F(HttpServerTest, HttpDatesFormatAndParse) {
    char out[40];
    EXPECT_STREQ(FormatHttpDate(784111777, out, true), "Sun, 06 Nov 1994 08:49:37 GMT");
    struct Case {
        const char* text;
        time_t when;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
        {"Sun Nov  6 08:49:37 1994", 784111777},
        {"Sun, 6 Nov 1994 08:49:37 GMT", 0},
        {"Sun, 06 Nov 1994 24:49:37 GMT", 0},
        {"Sun, 06 Nov 1994 08:49:37 UTC", 0},
        {"Sun, 06 Foo 1994 08:49:37 GMT", 0},
        {"Sun, 32 Nov 1994 08:49:37 GMT", 0},
        {"Sun, 06 Nov 1969 08:49:37 GMT", 0},
        {"Sun, 06 Nov 2999 08:49:37 GMT", 0},
        {"", 0},
        {"x", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseHttpDate(c.text), c.when) << c.text;
}

// A second start is refused and the running server goes on serving.
TEST_F(HttpServerTest, ASecondStartKeepsTheRunningServer) {
    // The return value 0 means refused. Port 9000 and port 80 must both still answer afterwards.
    EXPECT_EQ(StartWebServer(9000), 0);
    EXPECT_EQ(headerOrder(sh("curl -0 -s -i http://127.0.0.1:9000/p")), kEchoOrder);
    EXPECT_EQ(headerOrder(sh("curl -0 -s -i http://127.0.0.1/p")), kEchoOrder);
}

TEST_F(HttpServerTest, ConfiguredPortServesToo) {
    std::string r = sh("curl -0 -s -i http://127.0.0.1:9000/p");
    EXPECT_EQ(headerOrder(r), kEchoOrder);
}

// The listeners and a connection the server holds are closed on exec, so no
// program the controller starts keeps its ports or its clients.
TEST_F(HttpServerTest, ListenersAndConnectionsAreClosedOnExec) {
    // The client end lives in this same process and is scanned below as well, so it needs the
    // close-on-exec flag itself.
    int held = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(80);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(held, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // connect can return before the server has accepted, so wait up to about two seconds until the
    // connection is counted.
    for (int i = 0; i < 2000 && WebServerConnectionCount() < 1; ++i) usleep(1000);
    ASSERT_GE(WebServerConnectionCount(), 1);
    int sockets = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d)) {
            int fd = atoi(e->d_name);
            char target[64] = {};
            std::string link = std::string("/proc/self/fd/") + e->d_name;
            // readlink adds no NUL, so the zeroed buffer is filled to one byte short of its size.
            // The dot entries, and descriptors that are not sockets, such as the one opendir
            // holds, are passed over.
            if (e->d_name[0] == '.' || readlink(link.c_str(), target, sizeof target - 1) <= 0 ||
                strncmp(target, "socket:", 7) != 0)
                continue;
            ++sockets;
            EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd << " " << target;
        }
        closedir(d);
    }
    // This also fails if /proc/self/fd could not be opened, because the count then stays 0 and no
    // flag was checked.
    EXPECT_GE(sockets, 4) << "two listeners, the connection and its client";
    close(held);
}
