/*
 * Reads a request from a non-blocking socket and breaks its text into parts. The bytes between
 * receiveBuffer and fill are received but not yet used; consume takes used ones off the front, so
 * a body read starts with what the line reads left over. Waiting is limited by time since the
 * connection was accepted. The readers tell their caller whether an error reply has been prepared
 * or the connection failed and none was, while the parsers work on text already in memory.
 */
#include "web/http_read.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstring>
#include <new>

#include "platform/plat.h"
#include "web/http_server.h"
#include "web/http_text.h"

namespace {
// Both limits run from startMs, not from the last byte: 10 seconds until headDone is set, then 60
// in total, so a slow head also uses up time for the body.
uint64_t limitMs(const HttpConnection* c) {
    return (c->headDone ? kHttpRequestSeconds : kHttpHeadSeconds) * 1000ull;
}

uint64_t elapsedMs(const HttpConnection* c) { return plat::monotonic_ms() - c->startMs; }

// Waits until the socket has bytes, no longer than the rest of the request's
// time: 1 readable, 0 time is up, -1 wait error.
int waitReadable(HttpConnection* c) {
    for (;;) {
        uint64_t used = elapsedMs(c);
        uint64_t limit = limitMs(c);
        if (used >= limit) return 0;
        // Short waits, so that a faster simulated clock is noticed.
        uint64_t left = limit - used;
        pollfd p{c->socket, POLLIN, 0};
        int rc = poll(&p, 1, static_cast<int>(left < 200 ? left : 200));
        // An error or hang-up on the socket also ends the poll here; the recv that follows finds
        // out which it was.
        if (rc > 0) return 1;
        if (rc < 0 && errno != EINTR) return -1;
    }
}

// One receive into [at, at+room): >0 bytes, 0 closed, -1 error (errno), -2
// time is up.
long receive(HttpConnection* c, char* at, size_t room) {
    // room must not be 0, because recv would then return 0 and look like a closed connection. On
    // -1 errno is still the one of the failed call, and callers put it in their log text.
    for (;;) {
        // Try first: the bytes are usually there already.
        ssize_t n = recv(c->socket, at, room, MSG_DONTWAIT);
        if (n >= 0) return n;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
        if (elapsedMs(c) >= limitMs(c)) return -2;
        int w = waitReadable(c);
        if (w == 0) return -2;
        if (w < 0) return -1;
    }
}

// n may not exceed the bytes held. The rest moves to the front, so the next line or body begins at
// receiveBuffer again; the ranges can overlap, hence memmove.
void consume(HttpConnection* c, size_t n) {
    size_t have = static_cast<size_t>(c->fill - c->receiveBuffer);
    memmove(c->receiveBuffer, c->receiveBuffer + n, have - n);
    c->fill -= n;
}
}  // namespace

// A line may end in CR, LF or CR LF. On ok the line is linked into the connection's list, which
// keeps it, and *line just points to it. With errorReply, status and body are already set in out;
// with noReply there is only a log entry.
ReadResult ReadRequestLine(HttpConnection* c, REQ_OUTPUTS* out, REQUEST_LINE** line) {
    char* end = nullptr;
    for (;;) {
        for (char* p = c->receiveBuffer; p < c->fill; ++p)
            if (*p == '\r' || *p == '\n') {
                end = p;
                break;
            }
        if (end) break;
        // The buffer is full and holds no line end. Receiving more would need a room of 0, so the
        // request ends here.
        if (c->fill - c->receiveBuffer >= kHttpReceiveBuffer) {
            ReportHttpError(false, &c->clientAddress, "HTTP request overflowed receive buffer");
            setStatus(out, "500 Internal Server Error");
            SetErrorBody(out, "HTTP request overflowed server's receive buffer");
            return ReadResult::errorReply;
        }
        size_t room = static_cast<size_t>(c->receiveBuffer + kHttpReceiveBuffer - c->fill);
        long n = receive(c, c->fill, room);
        if (n == -2) {
            ReportHttpError(false, &c->clientAddress, "Timed out before complete HTTP request received");
            setStatus(out, "400 Bad Request");
            SetErrorBody(out, "Server timed out waiting for complete request");
            return ReadResult::errorReply;
        }
        if (n == 0) {
            ReportHttpError(false, &c->clientAddress, "HTTP client closed connection before sending complete request");
            return ReadResult::noReply;
        }
        if (n < 0) {
            ReportHttpError(false, &c->clientAddress, "Error '%s' recv()ing HTTP request", strerror(errno));
            return ReadResult::noReply;
        }
        c->fill += n;
    }
    size_t len = static_cast<size_t>(end - c->receiveBuffer);
    // used counts the line end too: GET with CR LF has len 3 and used 5, with a lone LF used 4.
    size_t used = len + 1;
    if (*end == '\r') {
        if (end + 1 == c->fill && c->fill < c->receiveBuffer + kHttpReceiveBuffer) {
            // The CR came last: one more byte tells whether an LF follows.
            long n = receive(c, c->fill, 1);
            // A failed or timed-out receive is ignored, since the line itself is complete. A byte
            // other than LF stays in the buffer as the start of the next line.
            if (n > 0) c->fill += n;
        }
        if (end + 1 < c->fill && end[1] == '\n') used = len + 2;
    }
    // A NUL would cut the line short for every reader after this one.
    if (memchr(c->receiveBuffer, 0, len)) {
        ReportHttpError(false, &c->clientAddress, "NUL byte in HTTP request");
        setStatus(out, "400 Bad Request");
        SetErrorBody(out, "NUL byte in HTTP request");
        return ReadResult::errorReply;
    }
    c->lineBytes += used;
    // The struct already has one byte of data, which takes the terminator, so len more bytes are
    // enough.
    REQUEST_LINE* l = static_cast<REQUEST_LINE*>(::operator new(sizeof(REQUEST_LINE) + len, std::nothrow));
    if (!l) {
        ReportHttpError(false, &c->clientAddress, "Can't allocate memory for REQUEST_LINE struct");
        setStatus(out, "500 Internal Server Error");
        SetErrorBody(out, "Server error, unable to allocate memory");
        return ReadResult::errorReply;
    }
    l->next = nullptr;
    l->text = l->data;
    memcpy(l->data, c->receiveBuffer, len);
    l->data[len] = 0;
    if (c->lastLine) c->lastLine->next = l;
    else c->lines = l;
    c->lastLine = l;
    consume(c, used);
    *line = l;
    return ReadResult::ok;
}

namespace {
// The body's bytes into `into`, or dropped when it is null.
ReadResult readBody(HttpConnection* c, char* into, size_t want, REQ_OUTPUTS* out) {
    // Part of the body often arrives with the headers, so buffered bytes are used first. With 300
    // held and 1500 wanted, 300 are copied and 1200 received; bytes beyond want stay in the
    // buffer.
    size_t have = static_cast<size_t>(c->fill - c->receiveBuffer);
    size_t got = have < want ? have : want;
    if (into) memcpy(into, c->receiveBuffer, got);
    consume(c, got);
    while (got < want) {
        size_t room = want - got;
        // Without a target the receive buffer serves as scratch space. It is empty by now, as the
        // loop runs only after all held bytes were consumed, and fill does not move, so dropped
        // bytes never look like input.
        if (!into && room > static_cast<size_t>(kHttpReceiveBuffer)) room = kHttpReceiveBuffer;
        long n = receive(c, into ? into + got : c->receiveBuffer, room);
        if (n == -2) {
            ReportHttpError(false, &c->clientAddress, "Timed out before complete POSTed entity-body received");
            setStatus(out, "400 Bad Request");
            SetErrorBody(out, "Server timed out waiting for POSTed entity-body");
            return ReadResult::errorReply;
        }
        if (n == 0) {
            ReportHttpError(false, &c->clientAddress,
                            "HTTP client closed connection before sending complete POSTed entity-body");
            return ReadResult::noReply;
        }
        if (n < 0) {
            ReportHttpError(false, &c->clientAddress, "Error '%s' recv()ing POSTed entity-body", strerror(errno));
            return ReadResult::noReply;
        }
        got += static_cast<size_t>(n);
    }
    return ReadResult::ok;
}
}  // namespace

ReadResult ReadPostBody(HttpConnection* c, REQ_INPUTS* in, REQ_OUTPUTS* out) {
    // contentLength must not be negative, as the cast would make it huge, and in->body must have
    // room for that many bytes. A null body drops them instead.
    return readBody(c, in->body, static_cast<size_t>(in->contentLength), out);
}

ReadResult SkipPostBody(HttpConnection* c, size_t length, REQ_OUTPUTS* out) {
    return readBody(c, nullptr, length, out);
}

// Takes only what has already arrived and never waits. The limit is tested before each receive, so
// the total can pass it by up to 1023 bytes: with most at 1500, two full receives drop 2048.
void DropPending(HttpConnection* c, int most) {
    c->fill = c->receiveBuffer;
    char sink[1024];
    for (int dropped = 0; dropped < most;) {
        ssize_t n = recv(c->socket, sink, sizeof sink, MSG_DONTWAIT);
        if (n <= 0) break;
        dropped += static_cast<int>(n);
    }
}

namespace {
int hexValue(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// Returns false so that the parser can log, set the reply, free the parts and leave in one
// statement.
bool uriFailure(HttpConnection* c, REQ_INPUTS* in, REQ_OUTPUTS* out, const char* log, const char* status,
                const char* body) {
    ReportHttpError(false, &c->clientAddress, "%s", log);
    setStatus(out, status);
    SetErrorBody(out, "%s", body);
    FreeRequestParts(in);
    return false;
}
}  // namespace

// Splits path;params?query at the first ; of the path and the first ? of the URI. Escapes are
// decoded in path and params, while the query stays encoded. The pointers in the record must be
// null or owned beforehand, because a failure frees them all.
bool ParseRequestURI(HttpConnection* c, const char* uri, REQ_INPUTS* in, REQ_OUTPUTS* out) {
    while (*uri == ' ' || *uri == '\t') ++uri;
    size_t len = strcspn(uri, " \t");
    if (len == 0)
        return uriFailure(c, in, out, "Empty URI in HTTP request", "400 Bad Request", "Empty URI in HTTP request");
    const char* noMemory = "Server error, can't allocate memory";
    const char* status500 = "500 Internal Server Error";
    in->rawUri = SetNewString(uri, len);
    // Room for the URI, a backslash that may be put in front, and the terminator.
    in->path = new (std::nothrow) char[len + 2];
    if (!in->rawUri || !in->path)
        return uriFailure(c, in, out, "Can't allocate memory for parsing URI", status500, noMemory);
    enum { inPath, inParams, inQuery } state = inPath;
    char* to = in->path;
    if (uri[0] != '/' && uri[0] != '\\') *to++ = '\\';
    for (size_t i = 0; i < len; ++i) {
        char ch = uri[i];
        if (ch == ';' && state == inPath) {
            *to = 0;
            // len - i covers the characters after the ; and a terminator. For /a;b?c, with len 6,
            // params gets 4 bytes at i = 2 and query 2 bytes at i = 4. Decoding only shortens the
            // text.
            in->params = new (std::nothrow) char[len - i];
            if (!in->params)
                return uriFailure(c, in, out, "Can't allocate memory for parameters in URI", status500, noMemory);
            to = in->params;
            state = inParams;
        } else if (ch == '?' && state != inQuery) {
            *to = 0;
            in->query = new (std::nothrow) char[len - i];
            if (!in->query)
                return uriFailure(c, in, out, "Can't allocate memory for query in URI", status500, noMemory);
            to = in->query;
            state = inQuery;
        } else if (ch == '%' && state != inQuery) {
            // The index checks keep an escape cut off by the end of the URI, such as %4, from
            // using characters behind it. A whole one like %41 gives 4 * 16 + 1 = 65, the letter
            // A.
            int hi = i + 1 < len ? hexValue(uri[i + 1]) : -1;
            int lo = i + 2 < len ? hexValue(uri[i + 2]) : -1;
            if (hi < 0 || lo < 0)
                return uriFailure(c, in, out, "Invalid hex escape sequence in URI", "400 Bad Request",
                                  "Invalid hex escape sequence in URI");
            *to++ = static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            *to++ = ch;
        }
    }
    *to = 0;
    return true;
}

// Skips the URI and looks at the last word after it. The result points into the given text; null
// means there is no such word or it does not begin with HTTP/.
const char* RequestVersion(const char* uri) {
    while (*uri == ' ' || *uri == '\t') ++uri;
    const char* p = uri + strcspn(uri, " \t");
    const char* last = nullptr;
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        last = p;
        p += strcspn(p, " \t");
    }
    return last && strncmp(last, "HTTP/", 5) == 0 ? last : nullptr;
}

const char* HeaderValue(const char* line, const char* name) {
    size_t n = strlen(name);
    if (strncasecmp(line, name, n) != 0) return nullptr;
    const char* p = line + n;
    while (*p == ' ' || *p == '\t') ++p;
    // Rejects a longer header that merely begins with the name: asked for Content, the line
    // Content-Type: x stops at the dash.
    if (*p != ':') return nullptr;
    ++p;
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

void FreeRequestParts(REQ_INPUTS* in) {
    delete[] in->rawUri;
    delete[] in->path;
    delete[] in->params;
    delete[] in->query;
    delete[] in->body;
    // Cleared so that a second call, or a later failure path, does not free the same memory again.
    in->rawUri = in->path = in->params = in->query = in->body = nullptr;
}

// Takes the negative results of the form parser; any other code keeps the general texts set before
// the switch. The request parts are freed here, so the caller must not use them afterwards.
void ReportPostError(int code, const sockaddr_in* client, REQ_INPUTS* in, REQ_OUTPUTS* out) {
    setStatus(out, "500 Internal Server Error");
    FreeRequestParts(in);
    const char* log = "Undexpected error while processing the POST";
    const char* body = "Server error, unexpected error occurred";
    switch (code) {
        case -1:
            log = "Syntax error, unable to parse the form";
            body = "Server error, could not interpret the form";
            break;
        case -2:
            log = "Could not allocate memory while processing POST";
            body = "Server error, unable to allocate memory";
            break;
        case -3:
            log = "The form sent contains more than one file";
            body = "Server error, cannot process forms containing more than one file";
            break;
    }
    ReportHttpError(false, client, "%s", log);
    SetErrorBody(out, "%s", body);
}
