// POSTed forms through the server: URL-encoded and multipart bodies from
// curl and hand-made ones, and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "platform/sim/sim_clock.h"
#include "tests/web/http_fixture.h"

using namespace webtest;

namespace {
std::string errorPage(const char* text) { return std::string("<HTML>\n<BODY>\n") + text + "\n</BODY>\n</HTML>\n"; }

// A hand-made multipart POST with the given boundary header and body.
std::string multipart(const std::string& typeTail, const std::string& content) {
    return "POST /m?q=1 HTTP/1.0\r\nContent-Type: multipart/form-data; " + typeTail +
           "\r\nContent-Length: " + std::to_string(content.size()) + "\r\n\r\n" + content;
}
}  // namespace

TEST_F(HttpServerTest, UrlEncodedBodiesJoinTheQuery) {
    struct Case {
        const char* query;
        const char* data;
        const char* expect;
    } cases[] = {
        {"?a=1&b=2", "c=3", "QUERY=a=1&b=2&c=3\na=1\nb=2\nc=3\n"},
        {"?a", "c=3", "QUERY=a=&c=3\na=\nc=3\n"},
        {"", "c=x+y%21&d=%26%3D", "QUERY=c=x+y%21&d=%26%3D\nc=x y!\nd=&=\n"},
        {"?a=1", "", "QUERY=a=1\na=1\n"},
    };
    for (const Case& c : cases) {
        std::string cmd = std::string("curl -0 -s -i -H 'Content-Type: application/x-www-form-urlencoded' --data-raw '") +
                          c.data + "' '" + url() + "/f" + c.query + "'";
        std::string r = sh(cmd);
        EXPECT_EQ(r.compare(0, 17, "HTTP/1.0 200 OK\r\n"), 0) << r;
        EXPECT_EQ(body(r), std::string("METHOD=POST\nPATH=/f\n") + c.expect) << cmd;
    }
    // Without a form type the body goes on as it came.
    std::string r = sh(std::string("curl -0 -s -H 'Content-Type: text/plain' --data-raw 'abc' ") + url() + "/t");
    EXPECT_EQ(r, "METHOD=POST\nPATH=/t\nBODY=3\n");
}

TEST_F(HttpServerTest, MultipartFormsFromCurl) {
    std::string file = dir_ + "/up.bin";
    std::string bytes("A\0B\r\n--x\0\r\nend", 14);
    std::ofstream(file, std::ios::binary) << bytes;
    std::string base = std::string("curl -0 -s ") + url() + "/m?q=1 ";
    // One file with NUL bytes, fields with '&', '=' and a blank.
    std::string r = sh(base + "-F 'a=1&b=2' -F 'c=x y' -F 'f=@" + file + ";filename=my file.bin'");
    EXPECT_EQ(r, "METHOD=POST\nPATH=/m\nQUERY=q=1&a=1%26b%3D2&c=x y&f=my file%2Ebin\nq=1\na=1&b=2\nc=x y\nf=my file.bin\nBODY=14\n");
    // Fields only: no body.
    EXPECT_EQ(sh(base + "-F 'a=' -F 'b=2'"), "METHOD=POST\nPATH=/m\nQUERY=q=1&a=&b=2\nq=1\na=\nb=2\n");
    // A second file is refused.
    EXPECT_EQ(sh(base + "-F 'f=@" + file + "' -F 'g=@" + file + "'"),
              errorPage("Server error, cannot process forms containing more than one file"));
}

TEST_F(HttpServerTest, MultipartFormsByHand) {
    const std::string ok = "METHOD=POST\nPATH=/m\nQUERY=q=1&n=v&f=x\nq=1\nn=v\nf=x\n";
    const std::string bad = errorPage("Server error, could not interpret the form");
    struct Case {
        std::string type, content, expect;
    } cases[] = {
        {"boundary=zz",
         "--zz\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\nv\r\n--zz\r\n"
         "Content-Disposition: form-data; name=\"f\"; filename=\"x\"\r\n\r\n\r\n--zz--\r\n",
         ok},
        {"boundary=zz",
         "--zz\r\ncontent-disposition: FORM-DATA; NAME=\"n\"\r\n\r\nv\r\n--zz\r\n"
         "Content-Disposition: form-data; name=\"f\"; FileName=\"x\"\r\nContent-Type: text/plain\r\n\r\n"
         "12\r\n--z\r\n--zz--",
         "METHOD=POST\nPATH=/m\nQUERY=q=1&n=v&f=x\nq=1\nn=v\nf=x\nBODY=7\n"},
        {"boundary=\"zz\"", "--zz\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\nv\r\n--zz--\r\n", bad},
        {"boundary=zz", "preamble\r\n--zz\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\nv\r\n--zz--\r\n", bad},
        {"boundary=zz", "--zz\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\nv", bad},
        {"boundary=zz", "--zz\r\nContent-Disposition: form-data; name=\"n\"\r\nContent-Type: a\r\n\r\nv\r\n--zz--", bad},
        {"charset=x", "--zz--", bad},
    };
    for (const Case& c : cases) EXPECT_EQ(body(raw(multipart(c.type, c.content))), c.expect) << c.content;
    // No body at all: there is no boundary to find.
    EXPECT_EQ(body(raw("POST /m HTTP/1.0\r\nContent-Type: multipart/form-data; boundary=zz\r\n\r\n")), bad);
}

TEST_F(HttpServerTest, ContentLengthOddities) {
    struct Case {
        const char* length;
        const char* expectBody;
    } cases[] = {
        {"-5", "METHOD=POST\nPATH=/c\n"},
        {"garbage", "METHOD=POST\nPATH=/c\n"},
        {"0", "METHOD=POST\nPATH=/c\n"},
        // Past what any page takes: refused before anything is allocated or read.
        {"99999999999999999999", "<HTML>\n<BODY>\nPOSTed entity-body too large\n</BODY>\n</HTML>\n"},
        {"2147483647", "<HTML>\n<BODY>\nPOSTed entity-body too large\n</BODY>\n</HTML>\n"},
        {"1048577", "<HTML>\n<BODY>\nPOSTed entity-body too large\n</BODY>\n</HTML>\n"},
    };
    for (const Case& c : cases) {
        std::string r = raw(std::string("POST /c HTTP/1.0\r\nContent-Length: ") + c.length + "\r\n\r\n");
        EXPECT_EQ(body(r), c.expectBody) << c.length;
    }
    // Bytes beyond the length are not part of the body.
    EXPECT_EQ(body(raw("POST /c HTTP/1.0\r\nContent-Length: 2\r\n\r\nab")), "METHOD=POST\nPATH=/c\nBODY=2\n");
    // A body cut short by a half-close ends the request without a reply.
    EXPECT_EQ(raw("POST /c HTTP/1.0\r\nContent-Length: 10\r\n\r\nabc", true), "");
    EXPECT_EQ(raw("GET /c HTTP/1.0\r\nHost: x", true), "");
    EXPECT_EQ(body(raw("GET /still HTTP/1.0\r\n\r\n")), "METHOD=GET\nPATH=/still\n");
}

TEST_F(HttpServerTest, PythonClientGetHeadPost) {
    std::string script = R"PY(
import http.client
def ask(method, path, body=None, headers={}):
    c = http.client.HTTPConnection('127.0.0.1', 80, timeout=30)
    c.request(method, path, body=body, headers=headers)
    r = c.getresponse()
    b = r.read()
    print(r.status, r.reason, [h for h, v in r.getheaders()], b)
ask('GET', '/p%20q?x=%7e')
ask('HEAD', '/p')
ask('POST', '/p?a=1', 'b=2', {'Content-Type': 'application/x-www-form-urlencoded'})
)PY";
    const char* names = "['Date', 'MIME-Version', 'Server', 'Content-Type', 'Content-Length', 'Last-Modified']";
    EXPECT_EQ(python(script), std::string("200 OK ") + names + " b'METHOD=GET\\nPATH=/p q\\nQUERY=x=%7e\\nx=~\\n'\n" +
                                  "200 OK " + names + " b''\n" + "200 OK " + names +
                                  " b'METHOD=POST\\nPATH=/p\\nQUERY=a=1&b=2\\na=1\\nb=2\\n'\n");
}

TEST_F(HttpServerTest, APostBodyIsReadOnlyWhenItsPageWouldTakeIt) {
    SetPageMaker(nullptr);  // the request layer's own rules
    // A body that is waited for would time out at once.
    plat::sim::clock_set_rate(120);
    const std::string forged = "SESSION_ID=" + std::string(50, 'A');
    struct Case {
        std::string request;
        const char* status;
        const char* text;
    } cases[] = {
        // No session that may post: answered at once, the body neither awaited nor kept.
        {"POST /htm_home.htm HTTP/1.0\r\nContent-Length: 1000000\r\n\r\n", "HTTP/1.0 200 OK", "Invalid Session"},
        // A form's worth that does come is read and dropped, and the refusal goes out.
        {"POST /htm_settings.htm?" + forged + " HTTP/1.0\r\nContent-Length: 9000\r\n\r\n" + std::string(9000, 'v'),
         "HTTP/1.0 200 OK", "Invalid Session"},
        {"POST /grex_x.bin HTTP/1.0\r\nContent-Length: 500000\r\n\r\n", "HTTP/1.0 200 OK", "Invalid Session"},
        // The login form takes little.
        {"POST /htm_login.htm HTTP/1.0\r\nContent-Length: 4096\r\n\r\n", "HTTP/1.0 400 Bad Request",
         "POSTed entity-body too large"},
    };
    std::string replies[4];
    for (size_t i = 0; i < 4; ++i) replies[i] = raw(cases[i].request);
    plat::sim::clock_set_rate(1);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(replies[i].compare(0, strlen(cases[i].status), cases[i].status), 0) << cases[i].request << replies[i];
        EXPECT_NE(body(replies[i]).find(cases[i].text), std::string::npos) << cases[i].request << replies[i];
    }
}
