#include "web/http_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "core/connection_limit.h"
#include "core/sysutil.h"
#include "core/thread.h"
#include "platform/plat.h"
#include "web/form_parser.h"
#include "web/http_connection.h"
#include "web/http_date.h"
#include "web/http_read.h"
#include "web/http_text.h"
#include "web/request_layer.h"

namespace {
std::atomic<bool> g_running{false};
// Stored and passed on as the setting asks; the thread start raises every
// size of the setter's range to its floor, so each connection costs that
// floor of address space whatever is set.
std::atomic<int> g_stackSize{16384};
// Stored only: the connection caps below bound the threads.
std::atomic<int> g_threadCount{20};
std::atomic<int> g_liveConnections{0};
pthread_mutex_t g_serverMutex = PTHREAD_MUTEX_INITIALIZER;

// Port 80 and the configured port together. Each connection holds a thread
// (its stack raised to the thread floor) for up to a minute: these keep the
// 32-bit board's address space and thread table safe. One address gets a
// browser's few connections with room to spare, a small share of the total,
// and when the table is full a newcomer pushes out the oldest connection
// that has not yet sent its whole head: a few addresses that trickle bytes
// can no longer hold every place.
constexpr int kMaxConnections = 128;
constexpr int kMaxConnectionsPerAddress = 16;
// Never destroyed: detached connection threads may still release their
// place while the process exits.
ConnectionLimit& g_limit = *new ConnectionLimit(kMaxConnections, kMaxConnectionsPerAddress);
// Bytes dropped unread before a reply or the close.
constexpr int kDrainBytes = 5000;

void touchServerMutex() {
    pthread_mutex_lock(&g_serverMutex);
    pthread_mutex_unlock(&g_serverMutex);
}

bool setNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void endListener(int fd) {
    if (fd >= 0) close(fd);
    touchServerMutex();
    _endthread();
}
}  // namespace

int SetWebServerStackSize(int size) {
    if (size >= 8192 && size <= 32768) g_stackSize.store(size);
    return size;
}

int SetWebServerThreadCount(int count) {
    if (count >= 1 && count <= 1023) g_threadCount.store(count);
    return count;
}

int WebServerConnectionCount() { return g_liveConnections.load(); }
int WebServerRefusedConnections() { return g_limit.Refused(); }

void StopWebServer() { touchServerMutex(); }

int StartWebServer(int port) {
    if (g_running.load()) {
        ReportHttpError(false, nullptr, "StartWebServer called when HTTP server is already running");
        return 0;
    }
    char date[40];
    time_t now = plat::time();
    printf("%s\n", FormatHttpDate(now, date, true));
    printf("%s\n", FormatHttpDate(now, date, false));
    static int ports[2];
    ports[0] = 80;
    ports[1] = port;
    int listeners = (port != 80 && port != 0) ? 2 : 1;
    for (int i = 0; i < listeners; ++i) {
        if (_beginthread(WebServerListenThread, static_cast<unsigned>(g_stackSize.load()), &ports[i]) != 0) {
            ReportHttpError(true, nullptr, "Can't create HTTP server thread");
            return 0;
        }
    }
    g_running.store(true);
    return 1;
}

namespace {
enum class Accepted { one, none, failed };

// Accepts one connection and starts its thread.
Accepted acceptOne(int fd, int port) {
    sockaddr_in client{};
    socklen_t clen = sizeof client;
    // Non-blocking from the start: every wait is a poll with the request's
    // remaining time, so a slow client never blocks a call.
    int s = accept4(fd, reinterpret_cast<sockaddr*>(&client), &clen, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (s < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Accepted::none;
        ReportHttpError(false, nullptr, "Error '%s' accept()ing connection", strerror(errno));
        return Accepted::failed;
    }
    // Over a cap the connection is closed at once, before it costs a thread.
    ConnectionSlot slot = ConnectionSlot::TakeEvicting(g_limit, client.sin_addr.s_addr, s);
    if (!slot) {
        close(s);
        return Accepted::one;
    }
    HttpConnection* c = NewHttpConnection(s, client, port);
    if (!c) {
        ReportHttpError(false, &client, "Can't allocate memory for thread connect struct");
        // The place goes first: until then a newcomer may shut the socket down.
        slot.reset();
        close(s);
        return Accepted::one;
    }
    c->slot = std::move(slot);
    g_liveConnections.fetch_add(1);
    if (_beginthread(WebServerConnectionThread, static_cast<unsigned>(g_stackSize.load()), c) != 0) {
        g_liveConnections.fetch_sub(1);
        ReportHttpError(false, &client, "Unable to create thread to service connection");
        c->slot.reset();
        close(s);
        delete c;
    }
    return Accepted::one;
}
}  // namespace

void WebServerListenThread(void* arg) {
    int port = *static_cast<int*>(arg);
    printf("Starting HTTP Server on Port->%d\n", port);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ReportHttpError(true, nullptr, "Error '%s' creating socket() to listen for connections", strerror(errno));
        endListener(-1);
    }
    if (!setNonBlocking(fd)) {
        ReportHttpError(true, nullptr, "Error '%d' setting socket to non-blocking", errno);
        endListener(fd);
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(plat::listen_port(port)));
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        perror("bind");
        Exit(23);
        endListener(fd);
    }
    if (listen(fd, 128) != 0) {
        ReportHttpError(true, nullptr, "Error '%s' listen()ing on HTTP port", strerror(errno));
        endListener(fd);
    }
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int rc = poll(&p, 1, 10000);
        if (rc <= 0) continue;
        // Take every connection that is waiting before waiting again; only
        // an accept that fails where one was announced pauses.
        Accepted a = acceptOne(fd, port);
        if (a != Accepted::one) {
            plat::sleep_us(10);
            continue;
        }
        while (acceptOne(fd, port) == Accepted::one) {
        }
    }
}

HttpConnection* NewHttpConnection(int socket, const sockaddr_in& client, int port) {
    HttpConnection* c = new (std::nothrow) HttpConnection();
    if (!c) return nullptr;
    c->clientAddress = client;
    c->socket = socket;
    c->startTime = plat::time();
    c->startMs = plat::monotonic_ms();
    c->fill = c->receiveBuffer;
    c->port = port;
    return c;
}

void WebServerConnectionThread(void* arg) {
    ServeConnection(static_cast<HttpConnection*>(arg));
    g_liveConnections.fetch_sub(1);
    _endthread();
}

namespace {
enum class Method { get, head, post };

// Reads the request and has the request layer fill the reply; false when the
// connection ends without a reply.
bool readAndServe(HttpConnection* c, REQ_INPUTS* in, REQ_OUTPUTS* out) {
    REQUEST_LINE* line = nullptr;
    ReadResult r = ReadRequestLine(c, out, &line);
    if (r != ReadResult::ok) return r == ReadResult::errorReply;
    const char* text = line->text;
    Method method;
    const char* uri;
    if (strncmp(text, "GET ", 4) == 0) {
        method = Method::get;
        uri = text + 4;
    } else if (strncmp(text, "HEAD ", 5) == 0) {
        method = Method::head;
        uri = text + 5;
    } else if (strncmp(text, "POST ", 5) == 0) {
        method = Method::post;
        uri = text + 5;
    } else {
        setStatus(out, "501 Not Implemented");
        SetErrorBody(out, "Unrecognized method: %s", HtmlEscape(text).c_str());
        return true;
    }
    if (method == Method::head) c->head = in->head = true;

    time_t ifModifiedSince = 0;
    long heldLength = 0;
    // The version is the line's own last token: a URI may well hold "HTTP/".
    const char* version = RequestVersion(uri);
    if (version && version[5] > '0') {
        c->http1 = true;
        size_t headerBytes = 0;
        for (;;) {
            REQUEST_LINE* h = nullptr;
            size_t before = c->lineBytes;
            r = ReadRequestLine(c, out, &h);
            if (r != ReadResult::ok) return r == ReadResult::errorReply;
            if (h->text[0] == 0) break;
            // Every header line is kept until the connection ends: bound them
            // by the bytes they took, not by their count. A record costs
            // about 32 bytes of links and allocator, on the board as here.
            headerBytes += kHttpHeaderLineCost + (c->lineBytes - before);
            if (headerBytes > kHttpHeaderBytes) {
                ReportHttpError(false, &c->clientAddress, "HTTP request header too large");
                DropPending(c, kDrainBytes);
                setStatus(out, "400 Bad Request");
                SetErrorBody(out, "Request header too large");
                return true;
            }
            const char* v;
            if ((v = HeaderValue(h->text, "If-Modified-Since"))) {
                ifModifiedSince = ParseHttpDate(v);
                if (const char* semi = strchr(v, ';')) {
                    ++semi;
                    while (*semi == ' ' || *semi == '\t') ++semi;
                    if (strncasecmp(semi, "length=", 7) == 0) heldLength = strtol(semi + 7, nullptr, 10);
                }
            } else if ((v = HeaderValue(h->text, "Content-Encoding"))) {
                in->contentEncoding = const_cast<char*>(v);
            } else if ((v = HeaderValue(h->text, "Content-Type"))) {
                in->contentType = const_cast<char*>(v);
            } else if ((v = HeaderValue(h->text, "From"))) {
                in->from = const_cast<char*>(v);
            } else if ((v = HeaderValue(h->text, "Content-Length"))) {
                long n = strtol(v, nullptr, 10);
                in->contentLength = static_cast<int>(n < 0 ? n < INT_MIN ? INT_MIN : n : n > INT_MAX ? INT_MAX : n);
            }
        }
    }

    // The head is complete: this client keeps its place from here on, unless
    // a newcomer pushed it out meanwhile.
    c->headDone = true;
    if (!c->slot.Settle()) return false;

    // The request line alone tells whether this post may send a body and how
    // much: nothing is read or held for a client the page will refuse.
    if (!ParseRequestURI(c, uri, in, out)) return true;
    if (method == Method::post && in->contentLength > 0) {
        long allowed = PostBodyAllowance(in);
        if (allowed == 0) {
            // Refused by its page: a form's worth is read and dropped, so
            // that the refusal can be sent; more is not waited for.
            if (in->contentLength <= kPostFormBody) {
                r = SkipPostBody(c, static_cast<size_t>(in->contentLength), out);
                if (r != ReadResult::ok) return r == ReadResult::errorReply;
            } else {
                DropPending(c, kDrainBytes);
            }
            in->contentLength = 0;
            in->contentType = nullptr;
        } else if (in->contentLength > allowed) {
            DropPending(c, kDrainBytes);
            ReportHttpError(false, &c->clientAddress, "POSTed entity-body of %d bytes is over the %ld the page takes",
                            in->contentLength, allowed);
            setStatus(out, "400 Bad Request");
            SetErrorBody(out, "POSTed entity-body too large");
            return true;
        } else {
            in->body = new (std::nothrow) char[in->contentLength];
            if (!in->body) {
                ReportHttpError(false, &c->clientAddress, "Can't allocate memory for POSTed entity-body");
                setStatus(out, "500 Internal Server Error");
                SetErrorBody(out, "Server error, unable to allocate memory");
                return true;
            }
            r = ReadPostBody(c, in, out);
            if (r != ReadResult::ok) return r == ReadResult::errorReply;
        }
    }

    sockaddr_in local{};
    socklen_t llen = sizeof local;
    if (getsockname(c->socket, reinterpret_cast<sockaddr*>(&local), &llen) == 0) in->localAddress = local.sin_addr;
    else in->localAddress.s_addr = 0xFFFFFFFFu;

    if (method == Method::post) {
        short rc = 0;
        const char* type = in->contentType;
        if (type && strncasecmp(type, "application/x-www-form-urlencoded", 33) == 0)
            rc = GetURLEncodedPostInfo(in);
        else if (type && strncasecmp(type, "multipart/form-data;", 20) == 0)
            rc = GetMultiPartPostInfo(in);
        if (rc != 0) {
            ReportPostError(rc, &c->clientAddress, in, out);
            return true;
        }
        PostURI(in, out);
    } else {
        GetURI(in, out);
    }
    FreeRequestParts(in);

    time_t now = plat::time();
    if (out->lastModified > now) out->lastModified = now;
    if (!out->status[0]) setStatus(out, "200 OK");
    // A reply made for this request (it says no-cache) is never "not
    // modified": Last-Modified counts whole seconds, and a page made again
    // within the same second may well differ (a log-out, a saved setting).
    bool madeNow = strstr(out->extraHeaders, "no-cache") != nullptr;
    if (method == Method::get && ifModifiedSince != 0 && out->lastModified <= ifModifiedSince && out->body &&
        !madeNow && (heldLength == 0 || heldLength == out->length)) {
        setStatus(out, "304 Not Modified");
        if (!out->bodyIsStatic) delete[] out->body;
        out->body = nullptr;
        out->length = 0;
        out->contentType[0] = 0;
        out->contentEncoding[0] = 0;
    } else if (method == Method::head) {
        if (!out->bodyIsStatic) delete[] out->body;
        out->body = nullptr;
    }
    return true;
}

void freeLines(HttpConnection* c) {
    for (REQUEST_LINE* l = c->lines; l;) {
        REQUEST_LINE* next = l->next;
        ::operator delete(l);
        l = next;
    }
    c->lines = c->lastLine = nullptr;
}
}  // namespace

void ServeConnection(HttpConnection* c) {
    REQ_INPUTS in{};
    REQ_OUTPUTS out{};
    in.clientAddress = c->clientAddress.sin_addr;
    in.port = c->port;
    out.connection = c;
    if (readAndServe(c, &in, &out) && !c->abandoned) SendReply(c, &out);
    FreeRequestParts(&in);
    // Drop what the client still sends, so that closing does not reset the
    // connection before the reply is read.
    if (!c->abandoned) DropPending(c, kDrainBytes);
    // Before the close: a newcomer may shut down a socket it finds unsettled
    // in the table, and the number must not be another's by then.
    c->slot.reset();
    close(c->socket);
    if (!out.bodyIsStatic) delete[] out.body;
    freeLines(c);
    delete c;
}
