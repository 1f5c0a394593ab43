// Sending the reply: the header in a 512-byte buffer, the body, and replies
// sent in parts while the request layer runs.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/plat.h"
#include "web/http_connection.h"
#include "web/http_date.h"
#include "web/http_server.h"
#include "web/http_text.h"
#include "web/request_layer.h"

namespace {
// Takes at most 3 stray bytes, such as a line end after a POSTed body, without waiting. SendBytes
// needs this because it reads later input as a sign that the client gave up on the reply.
void dropPending(int fd) {
    char junk[3];
    (void)recv(fd, junk, sizeof junk, MSG_DONTWAIT);
}

// The header collects in 512 bytes; a line that would not fit sends what
// is there first.
class HeaderBuffer {
public:
    explicit HeaderBuffer(HttpConnection* c) : c_(c) {}
    bool add(const char* text) {
        size_t n = strlen(text);
        // With 500 bytes held, a 20-byte line makes 520, so the 500 go out first and the line
        // starts the buffer again. A text over 512 bytes forces the same flush, which keeps the
        // order right when the next line sends it directly.
        if (used_ + n > sizeof buf_ && !flush()) return false;
        if (n > sizeof buf_) return c_->SendBytes(text, static_cast<int>(n));
        memcpy(buf_ + used_, text, n);
        used_ += n;
        return true;
    }
    bool flush(bool more = false) {
        if (used_ == 0) return true;
        bool ok = c_->SendBytes(buf_, static_cast<int>(used_), more);
        // Emptied even when the send failed; callers stop at the false result, so the lost bytes
        // are not retried.
        used_ = 0;
        return ok;
    }
    // The header's last piece and a small body go out in one send; a larger
    // body follows once the header went out.
    bool finish(const char* body, int length) {
        if (!body) return flush();
        // Binary bodies must come with their length; 0 or less measures the body as text up to its
        // NUL.
        size_t n = length > 0 ? static_cast<size_t>(length) : strlen(body);
        char joined[4096];
        // 300 header bytes and a 3000-byte body leave as one 3300-byte send. With a 4000-byte body
        // the sum passes 4096, so the header goes first, flagged as having more to follow.
        if (used_ + n > sizeof joined) return flush(true) && c_->SendBytes(body, static_cast<int>(n));
        memcpy(joined, buf_, used_);
        memcpy(joined + used_, body, n);
        // Must not be 0, since SendBytes would then look for a NUL that joined does not have. The
        // blank line added just before finish guarantees at least 2 bytes.
        size_t total = used_ + n;
        used_ = 0;
        return c_->SendBytes(joined, static_cast<int>(total));
    }

private:
    HttpConnection* c_;
    char buf_[512];
    size_t used_ = 0;
};

// Both header forms: the connection thread's (Content-Length always) and
// the one sent before the first part (only for a body).
// With a body (the reply's own, sent whole) it follows the header.
bool sendHeaderLines(HttpConnection* c, const REQ_OUTPUTS* out, const char* server, bool lengthAlways,
                     const char* body = nullptr, int bodyLength = 0) {
    HeaderBuffer h(c);
    char line[128];
    char date[40];
    snprintf(line, sizeof line, "HTTP/1.0 %s\r\n", out->status[0] ? out->status : "200 OK");
    if (!h.add(line)) return false;
    snprintf(line, sizeof line, "Date: %s\r\n", FormatHttpDate(plat::time(), date, true));
    if (!h.add(line) || !h.add("MIME-Version: 1.0\r\n") || !h.add(server)) return false;
    if (out->contentType[0]) {
        snprintf(line, sizeof line, "Content-Type: %.64s\r\n", out->contentType);
        if (!h.add(line)) return false;
    }
    if (out->contentEncoding[0]) {
        snprintf(line, sizeof line, "Content-Encoding: %.64s\r\n", out->contentEncoding);
        if (!h.add(line)) return false;
    }
    // A HEAD reply has lost its body by now but kept its length, so its header still tells the
    // size.
    if (lengthAlways || out->length > 0) {
        snprintf(line, sizeof line, "Content-Length: %d\r\n", out->length);
        if (!h.add(line)) return false;
    }
    if (out->length > 0) {
        if (out->lastModified != 0) {
            snprintf(line, sizeof line, "Last-Modified: %s\r\n", FormatHttpDate(out->lastModified, date, true));
            if (!h.add(line)) return false;
        }
        if (out->expires != 0) {
            snprintf(line, sizeof line, "Expires: %s\r\n", FormatHttpDate(out->expires, date, true));
            if (!h.add(line)) return false;
        }
    }
    // One byte longer than the field, and the copy is bounded by the field's size, so a field
    // filled to its last byte without a NUL is still read correctly.
    char extra[sizeof out->extraHeaders + 1];
    snprintf(extra, sizeof extra, "%.*s", static_cast<int>(sizeof out->extraHeaders), out->extraHeaders);
    if (extra[0] && !h.add(extra)) return false;
    return h.add("\r\n") && h.finish(body, bodyLength);
}

// For requests without an HTTP/1 version: they get no header, so the status text has to travel in
// the page itself.
bool sendStatusPage(HttpConnection* c, const REQ_OUTPUTS* out) {
    char page[160];
    snprintf(page, sizeof page, "<HTML>\n<BODY>\n%s\n</BODY>\n</HTML>\n", out->status);
    return c->SendBytes(page, 0);
}
}  // namespace

// Sends everything or returns false, in which case part of the data may already be out. Each wait
// for room lasts at most kHttpRequestSeconds. A length of 0 or less sends the text up to its NUL.
bool HttpConnection::SendBytes(const char* data, int length, bool more) {
    int flags = fcntl(socket, F_GETFL, 0);
    if (flags < 0 || (!(flags & O_NONBLOCK) && fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0)) {
        ReportHttpError(true, &clientAddress, "Error '%d' setting socket to non-blocking", errno);
        return false;
    }
    size_t total = length > 0 ? static_cast<size_t>(length) : strlen(data);
    dropPending(socket);
    size_t sent = 0;
    while (sent < total) {
        // Input is watched along with room to send, so a client that closes or talks again ends
        // the reply at once instead of at the timeout.
        pollfd p{socket, POLLOUT | POLLIN | POLLPRI, 0};
        int rc = poll(&p, 1, kHttpRequestSeconds * 1000);
        if (rc == 0) {
            ReportHttpError(false, &clientAddress, "Timeout before complete HTTP response sent");
            return false;
        }
        if (rc < 0) {
            if (errno == EINTR) continue;
            ReportHttpError(false, &clientAddress, "Error '%d' from select() waiting to send response", errno);
            return false;
        }
        if (p.revents & (POLLIN | POLLHUP)) {
            // The client sent more or went away: it will not read the reply.
            dropPending(socket);
            return false;
        }
        if (p.revents & (POLLPRI | POLLERR | POLLNVAL)) {
            printf("Exception occured before data could be sent.\n");
            return false;
        }
        // MSG_NOSIGNAL turns a write to a closed connection into an error result; otherwise
        // SIGPIPE could end the whole process.
        ssize_t n = send(socket, data + sent, total - sent, MSG_NOSIGNAL | (more ? MSG_MORE : 0));
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            ReportHttpError(false, &clientAddress, "Error '%d' send()ing HTTP response", errno);
            return false;
        }
        // send may take fewer bytes than offered; the loop goes on from the first unsent one.
        sent += static_cast<size_t>(n);
    }
    return true;
}

void SendReply(HttpConnection* c, REQ_OUTPUTS* out) {
    // Non-zero means the header step is over. A positive count sends just a body left behind by
    // the request layer, sized by partialLength; a negative one marks a failed send, and nothing
    // more goes out.
    if (c->bytesSentInParts != 0) {
        if (c->bytesSentInParts > 0 && out->body && !c->head) c->SendBytes(out->body, out->partialLength);
        return;
    }
    c->lastSendTime = plat::time();
    if (!c->http1) {
        if (out->body) c->SendBytes(out->body, out->length);
        else sendStatusPage(c, out);
        return;
    }
    sendHeaderLines(c, out, "Server: Dorvane/1.0\r\n", true, out->body, out->length);
}

void SendHeader(REQ_OUTPUTS* out) {
    HttpConnection* c = out->connection;
    if (!c) return;
    c->lastSendTime = plat::time();
    bool ok = true;
    if (!c->http1) {
        if (!out->body) ok = sendStatusPage(c, out);
    } else {
        ok = sendHeaderLines(c, out, "Server: VarotekDorvane/1.0\r\n", false);
    }
    // Any negative count makes PartialReply and SendReply stop sending on this connection.
    if (!ok) c->bytesSentInParts = -1;
}

void PartialReply(REQ_OUTPUTS* out) {
    HttpConnection* c = out->connection;
    if (!c || c->bytesSentInParts < 0) return;
    // A HEAD request gets the header too: that is all it asks for.
    if (c->bytesSentInParts == 0) {
        SendHeader(out);
        if (c->bytesSentInParts < 0) return;
    }
    if (!out->body) return;
    int part = out->partialLength > 0 ? out->partialLength : static_cast<int>(strlen(out->body));
    // Counted for HEAD as well, although no body bytes go out: the non-zero count keeps the next
    // part from sending the header again.
    c->bytesSentInParts += part;
    if (!c->head && !c->SendBytes(out->body, part)) {
        // The sign records the failure: a second 1024-byte part that fails turns 2048 into -2048.
        // The body stays in place, and ServeConnection frees it unless it is static.
        c->bytesSentInParts = -c->bytesSentInParts;
        if (c->bytesSentInParts == 0) c->bytesSentInParts = -1;
        return;
    }
    if (!out->bodyIsStatic) delete[] out->body;
    out->body = nullptr;
}

// Expects out->length to hold the file size. 2500 bytes go out as parts of 1024, 1024 and 452.
int SendFileInParts(REQ_INPUTS* in, REQ_OUTPUTS* out, FILE* file, char* path) {
    // One part buffer for all: the request layer sends parts under its mutex.
    static char part[1024];
    long remaining = out->length;
    out->bodyIsStatic = true;
    out->body = part;
    while (remaining > 0) {
        size_t got = fread(part, 1, sizeof part, file);
        long want = remaining < static_cast<long>(sizeof part) ? remaining : static_cast<long>(sizeof part);
        // A short read counts as an error only while more than one part remains; a short last part
        // is sent with what was read.
        if (static_cast<long>(got) < want && remaining > static_cast<long>(sizeof part)) {
            printf("Error reading data from file %s\n", path ? path : "");
            // The body pointed at the static part buffer, so pointer and flag are reset together;
            // otherwise a later delete[] could hit that buffer.
            out->bodyIsStatic = false;
            out->body = nullptr;
            out->partialLength = 0;
            snprintf(out->status, sizeof out->status, "500 Internal Server Error");
            HttpConnection* c = out->connection;
            if (c && c->bytesSentInParts != 0) {
                // The header promised the whole file: end the connection so
                // the client sees a short reply rather than an error page
                // glued to the data.
                c->abandoned = true;
                out->length = 0;
                return 1;
            }
            BuildErrorPage(out, "Server error reading file for URI %s", HtmlEscape(in ? in->rawUri : "").c_str());
            return 1;
        }
        long n = static_cast<long>(got) < want ? static_cast<long>(got) : want;
        // For a file that fits in one part, this makes the header name the bytes really read. In
        // longer files the header left with the first part, while length still held the full size.
        if (remaining <= static_cast<long>(sizeof part)) out->length = static_cast<int>(n);
        // Set again each round because PartialReply clears the pointer after sending; the static
        // flag keeps it from freeing the buffer.
        out->body = part;
        out->bodyIsStatic = true;
        out->partialLength = static_cast<int>(n);
        PartialReply(out);
        remaining -= n;
        // Without progress remaining would not shrink and the loop would not end.
        if (n == 0) break;
    }
    // SendReply runs after this; with the body cleared it adds nothing to the parts already sent.
    out->length = 0;
    out->body = nullptr;
    out->partialLength = 0;
    return 0;
}

void SetErrorBody(REQ_OUTPUTS* out, const char* format, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // The finished text goes through "%s" because it may hold percent signs from a client's
    // request line, which must not be read as format directives. Text beyond 1023 characters is
    // cut.
    BuildErrorPage(out, "%s", text);
}
