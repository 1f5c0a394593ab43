/*
 * Splits a socket's byte stream into lines and sends text whole. Next serves lines already in
 * pending_ before it receives more, so several lines that arrive together come out one per call.
 */
#include "net/line_reader.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

bool LineReader::TakeLine(std::string& line) {
    size_t nl = pending_.find('\n');
    if (nl == std::string::npos) return false;
    line = pending_.substr(0, nl);
    pending_.erase(0, nl + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

LineReader::Result LineReader::Next(std::string& line, int wait_ms, size_t short_chunk) {
    for (;;) {
        if (TakeLine(line)) {
            // The newline found here ends an overlong line whose start was thrown away; its tail
            // is dropped and the line reported once.
            if (dropping_) {
                dropping_ = false;
                return kTooLong;
            }
            if (line.size() > max_) return kTooLong;
            return kLine;
        }
        // Too much without a newline: the bytes are discarded to bound memory, and dropping_
        // remembers it until the line ends.
        if (pending_.size() > max_) {
            pending_.clear();
            dropping_ = true;
        }
        pollfd p{fd_, POLLIN, 0};
        int r = poll(&p, 1, wait_ms);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return kTimeout;
        char buf[1024];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return kClosed;
        size_t got = static_cast<size_t>(n);
        // Only a chunk that starts a new line can count as short; a later piece of a longer line
        // cannot.
        bool fresh = pending_.empty() && !dropping_;
        pending_.append(buf, got);
        if (fresh && got <= short_chunk && pending_.find('\n') == std::string::npos) {
            pending_.clear();
            return kShortChunk;
        }
    }
}

bool SendAll(int fd, const std::string& text, int wait_ms) {
    size_t sent = 0;
    while (sent < text.size()) {
        pollfd p{fd, POLLOUT, 0};
        // The wait starts anew for each piece sent.
        int r = poll(&p, 1, wait_ms);
        if (r < 0 && errno == EINTR) continue;
        if (r != 1) return false;
        ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}
