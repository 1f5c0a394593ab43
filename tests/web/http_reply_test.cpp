// Replies as page makers leave them: empty, static, long headers, and
// replies sent in parts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "tests/web/http_fixture.h"
#include "web/http_server.h"
#include "web/request_layer.h"

using namespace webtest;

namespace {
std::string g_file;  // the file the part senders send

void emptyReply(REQ_INPUTS*, REQ_OUTPUTS*, bool) {}

void staticReply(REQ_INPUTS*, REQ_OUTPUTS* out, bool) {
    static char text[] = "static text";
    out->body = text;
    out->bodyIsStatic = true;
    strcpy(out->contentType, "text/plain");
}

void longHeaderReply(REQ_INPUTS*, REQ_OUTPUTS* out, bool) {
    snprintf(out->status, sizeof out->status, "200 %s", std::string(55, 'S').c_str());
    snprintf(out->contentType, sizeof out->contentType, "%s", std::string(63, 't').c_str());
    snprintf(out->contentEncoding, sizeof out->contentEncoding, "%s", std::string(63, 'e').c_str());
    std::string extra = "X-A: " + std::string(115, 'a') + "\r\nX-B: " + std::string(115, 'b') + "\r\n";
    snprintf(out->extraHeaders, sizeof out->extraHeaders, "%s", extra.c_str());
    out->expires = 86400;
    out->lastModified = 86400;
    out->body = new char[3];
    memcpy(out->body, "abc", 3);
    out->length = 3;
}

// Claims `length` bytes of the file and sends it in parts.
void sendFile(REQ_INPUTS* in, REQ_OUTPUTS* out, long length) {
    FILE* f = fopen(g_file.c_str(), "rb");
    if (!f) return;
    strcpy(out->contentType, "application/octet-stream");
    out->length = static_cast<int>(length);
    SendFileInParts(in, out, f, &g_file[0]);
    fclose(f);
}
void wholeFile(REQ_INPUTS* in, REQ_OUTPUTS* out, bool) { sendFile(in, out, 5000); }
void fileCutShort(REQ_INPUTS* in, REQ_OUTPUTS* out, bool) { sendFile(in, out, 9000); }
void unreadableFile(REQ_INPUTS* in, REQ_OUTPUTS* out, bool) {
    FILE* f = fopen("/", "rb");  // a folder: every read fails
    out->length = 4000;
    SendFileInParts(in, out, f, const_cast<char*>("/"));
    if (f) fclose(f);
}

void partsOfText(REQ_INPUTS*, REQ_OUTPUTS* out, bool) {
    out->length = 10;
    strcpy(out->contentType, "text/plain");
    for (const char* part : {"01234", "56789"}) {
        out->body = new char[6];
        strcpy(out->body, part);
        PartialReply(out);
    }
}
}  // namespace

TEST_F(HttpServerTest, EmptyAndStaticReplies) {
    SetPageMaker(emptyReply);
    std::string r = raw("GET /e HTTP/1.0\r\n\r\n");
    EXPECT_EQ(headerOrder(r), "HTTP/1.0 200 OK|Date|MIME-Version|Server|Content-Length");
    EXPECT_NE(r.find("\r\nContent-Length: 0\r\n\r\n"), std::string::npos);
    EXPECT_EQ(raw("GET /e\r\n"), "<HTML>\n<BODY>\n200 OK\n</BODY>\n</HTML>\n");
    // A length of 0 with a body sends the text up to its NUL.
    SetPageMaker(staticReply);
    for (int i = 0; i < 3; ++i) {
        r = raw("GET /s HTTP/1.0\r\n\r\n");
        EXPECT_NE(r.find("\r\nContent-Length: 0\r\n"), std::string::npos);
        EXPECT_EQ(body(r), "static text");
    }
}

TEST_F(HttpServerTest, HeaderLongerThanItsBufferArrivesWhole) {
    SetPageMaker(longHeaderReply);
    std::string r = sh(std::string("curl -0 -s -i ") + url() + "/long");
    EXPECT_EQ(headerOrder(r), "HTTP/1.0 200 " + std::string(55, 'S') +
                                  "|Date|MIME-Version|Server|Content-Type|Content-Encoding|Content-Length|"
                                  "Last-Modified|Expires|X-A|X-B");
    EXPECT_GT(r.find("\r\n\r\n"), 512u);
    EXPECT_NE(r.find("\r\nLast-Modified: Fri, 02 Jan 1970 00:00:00 GMT\r\n"), std::string::npos);
    EXPECT_EQ(body(r), "abc");
}

TEST_F(HttpServerTest, RepliesInParts) {
    g_file = dir_ + "/parts.bin";
    std::string bytes;
    for (int i = 0; i < 5000; ++i) bytes += static_cast<char>(i * 7);
    std::ofstream(g_file, std::ios::binary) << bytes;

    SetPageMaker(wholeFile);
    std::string r = sh(std::string("curl -0 -s -i ") + url() + "/f");
    EXPECT_EQ(headerOrder(r), "HTTP/1.0 200 OK|Date|MIME-Version|Server|Content-Type|Content-Length");
    EXPECT_NE(r.find("\r\nServer: VarotekDorvane/1.0\r\n"), std::string::npos);
    EXPECT_NE(r.find("\r\nContent-Length: 5000\r\n"), std::string::npos);
    EXPECT_EQ(body(r), bytes);
    r = raw("HEAD /f HTTP/1.0\r\n\r\n");
    EXPECT_NE(r.find("\r\nContent-Length: 5000\r\n"), std::string::npos);
    EXPECT_EQ(body(r), "");

    SetPageMaker(partsOfText);
    EXPECT_EQ(body(raw("GET /t HTTP/1.0\r\n\r\n")), "0123456789");

    // The file turns out shorter than announced after parts went out: the
    // client sees a short reply, never an error page glued to the data.
    SetPageMaker(fileCutShort);
    int status = 0;
    std::string cut = sh(std::string("curl -0 -s ") + url() + "/cut", &status);
    EXPECT_EQ(status, 18);  // curl: transfer closed with bytes remaining
    EXPECT_EQ(cut, bytes.substr(0, cut.size()));
    EXPECT_EQ(cut.find("Server error"), std::string::npos);

    // Nothing went out yet: the error page is the reply.
    SetPageMaker(unreadableFile);
    r = raw("GET /bad HTTP/1.0\r\n\r\n");
    EXPECT_EQ(r.compare(0, 35, "HTTP/1.0 500 Internal Server Error\r"), 0) << r;
    EXPECT_EQ(body(r), "<HTML>\n<BODY>\nServer error reading file for URI /bad\n</BODY>\n</HTML>\n");
}

namespace {
// A page made for this request, dated in the past.
void madeNow(REQ_INPUTS*, REQ_OUTPUTS* out, bool) {
    out->body = new char[6];
    strcpy(out->body, "fresh");
    out->length = 5;
    out->lastModified = 1000;
    strcpy(out->extraHeaders, "pragma: no-cache\r\nExpires: Thu, 01 Jan 1970 12:00:00 GMT\r\n");
}
}  // namespace

// A reply marked no-cache is made again on every request: a date the client
// holds never turns it into "not modified".
TEST_F(HttpServerTest, NoCacheRepliesAreNeverNotModified) {
    SetPageMaker(madeNow);
    std::string r = raw("GET /p HTTP/1.0\r\nIf-Modified-Since: Sun, 06 Nov 2005 08:49:37 GMT\r\n\r\n");
    EXPECT_EQ(r.find("HTTP/1.0 200 OK"), 0u) << r;
    EXPECT_NE(r.find("fresh"), std::string::npos);
}
