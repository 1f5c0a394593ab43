/*
 * Runs FTP sessions over one control socket, with a fresh listener and data socket for each
 * transfer. A transfer goes through OpenData, which announces the listener and accepts the
 * server's connection, then moves the bytes, then calls Finish, which closes the data socket and
 * takes the closing reply. Replies are taken in order from pending_, so a command's replies must
 * be consumed before the next command goes out, or later codes are matched to the wrong command.
 * The two wait limits are static and so shared by all clients.
 */
#include "net/ftp_client.h"
#include "net/tcp_connect.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/trace.h"

// Bounds the connect, each wait while a command is sent, and the whole of one reply.
std::atomic<int> FtpClient::reply_wait_ms{30000};
// Bounds each single wait on a data connection, not the transfer as a whole, so a long transfer
// may go on as long as bytes keep moving.
std::atomic<int> FtpClient::data_wait_ms{60000};

namespace {

// The steady clock keeps a change of the system time from stretching or cutting a reply's
// deadline.
uint64_t NowMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// 1 ready, 0 time-out, -1 error.
int WaitFor(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    int r;
    do r = poll(&p, 1, ms);
    while (r < 0 && errno == EINTR);
    if (r <= 0) return r;
    // A hang-up or error without the wanted event counts as an error, since a caller that went on
    // would find nothing to read or write.
    return (p.revents & events) ? 1 : -1;
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a closed peer into an
// error return instead of a SIGPIPE that would end the process.
bool SendAll(int fd, const char* data, size_t length, int ms) {
    while (length > 0) {
        if (WaitFor(fd, POLLOUT, ms) != 1) return false;
        ssize_t n = send(fd, data, length, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Reads the data connection to its end: each piece to sink; false on an
// error, a silence of wait_ms or when sink refuses.
template <class Sink>
bool Drain(int data, int wait_ms, long& received, Sink sink) {
    char block[8192];
    for (;;) {
        if (WaitFor(data, POLLIN, wait_ms) != 1) return false;
        ssize_t n = recv(data, block, sizeof block, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n < 0) return false;
        // In this transfer mode the end of the file is the server closing the data connection.
        // Whether the file came whole is for Finish to judge from the size and the closing reply.
        if (n == 0) return true;
        received += n;
        if (!sink(block, static_cast<size_t>(n))) return false;
    }
}

}  // namespace

bool FtpClient::Send(const std::string& line) {
    if (fd_ < 0) return false;
    // The password line is never traced.
    Trace(3, "FTP>> %s", line.compare(0, 5, "PASS ") == 0 ? "PASS ***" : line.c_str());
    std::string wire = line + "\r\n";
    return SendAll(fd_, wire.data(), wire.size(), reply_wait_ms);
}

// Takes lines from pending_ and receives more only when no whole line is left, so bytes of a
// following reply stay for the next call. With "220-hello" and then "220 ready", the first line
// sets first to 220 and the second, having no dash, ends the reply and returns 220.
int FtpClient::Reply(std::string* text) {
    if (fd_ < 0) return 0;
    // One deadline covers the whole reply, so a server that trickles lines cannot extend the wait.
    uint64_t end = NowMs() + static_cast<uint64_t>(reply_wait_ms);
    int first = 0;
    for (;;) {
        size_t nl = pending_.find('\n');
        if (nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.size() < 3 || !isdigit(static_cast<unsigned char>(line[0]))) continue;
            int code = atoi(line.substr(0, 3).c_str());
            if (text) *text += line + "\n";
            // A multi-line reply ends with its code followed by a blank.
            if (!first && line.size() > 3 && line[3] == '-') {
                first = code;
                continue;
            }
            // Inside a multi-line reply, a line with another code or with a dash after the code is
            // still part of the text.
            if (first && (code != first || (line.size() > 3 && line[3] == '-'))) continue;
            return code;
        }
        // Gives up on a peer that sends more than 64 KB without a line end, which keeps pending_
        // bounded.
        if (pending_.size() > 65536) return 0;
        // The casts to signed make a passed deadline negative; an unsigned difference would wrap
        // to a huge wait.
        long left = static_cast<long>(end) - static_cast<long>(NowMs());
        if (left <= 0 || WaitFor(fd_, POLLIN, static_cast<int>(left)) != 1) {
            Trace(1, "ReadLn Timeout..");
            return 0;
        }
        char piece[4096];
        ssize_t n = recv(fd_, piece, sizeof piece, 0);
        if (n <= 0) return 0;
        pending_.append(piece, static_cast<size_t>(n));
    }
}

int FtpClient::Command(const std::string& line) { return Send(line) ? Reply() : 0; }

bool FtpClient::Connect(unsigned long address, unsigned short port, const std::string& user,
                        const std::string& password) {
    Disconnect();
    fd_ = ConnectWithin(static_cast<uint32_t>(address), port, reply_wait_ms);
    if (fd_ < 0) return false;
    std::string text;
    int code = Reply(&text);
    if (code == 220) {
        text.clear();
        code = Send("USER " + user) ? Reply(&text) : 0;
        // PASS goes out only when the server asks for it with 331. A server that answers USER with
        // 230 has logged the user in already.
        if (code == 331) {
            text.clear();
            code = Send("PASS " + password) ? Reply(&text) : 0;
        }
    }
    if (code != 230) {
        Trace(1, "FTP login refused: %s", text.empty() ? "no reply" : text.c_str());
        Disconnect();
        return false;
    }
    // A real FTP server is asked for the files as they are.
    if (!slave_mode) Command("TYPE I");
    return true;
}

void FtpClient::Disconnect() {
    if (fd_ < 0) return;
    // The answer to quit is not awaited, as the socket is closed right after it.
    Send("quit");
    close(fd_);
    fd_ = -1;
    // Leftover bytes would otherwise be read as the first reply of the next connection.
    pending_.clear();
}

bool FtpClient::SetCwd(const std::string& path) { return Command((slave_mode ? "XCWD " : "CWD ") + path) == 250; }

bool FtpClient::GetCwd(std::string& directory) {
    std::string text;
    if (!Send(slave_mode ? "XPWD" : "PWD") || Reply(&text) != 257) return false;
    // The test on a matters because npos + 1 wraps to 0 and would start the second search at the
    // beginning. A reply of 257 "/k340" gives /k340.
    size_t a = text.find('"'), b = a == std::string::npos ? a : text.find('"', a + 1);
    if (b == std::string::npos) return false;
    directory = text.substr(a + 1, b - a - 1);
    Trace(3, "PWD->%s", directory.c_str());
    return true;
}

// Listens on the local address of the control connection, which is one the server can already
// reach, and lets the system pick the port.
int FtpClient::Listen() {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) return -1;
    int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (l < 0) return -1;
    sockaddr_in any = local;
    any.sin_port = 0;
    length = sizeof any;
    if (bind(l, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 || listen(l, 1) != 0 ||
        getsockname(l, reinterpret_cast<sockaddr*>(&any), &length) != 0) {
        close(l);
        return -1;
    }
    // The address is in network order, so its bytes in memory are the four numbers of the address
    // from left to right.
    const auto* a = reinterpret_cast<const unsigned char*>(&local.sin_addr.s_addr);
    unsigned p = ntohs(any.sin_port);
    char line[64];
    // The port goes as high and low byte: 50000 is sent as 195,80, because 195 * 256 + 80 = 50000.
    snprintf(line, sizeof line, "PORT %u,%u,%u,%u,%u,%u", a[0], a[1], a[2], a[3], p >> 8, p & 255);
    if (Command(line) != 200) {
        close(l);
        return -1;
    }
    return l;
}

int FtpClient::OpenData(const std::string& command) {
    int l = Listen();
    if (l < 0) return -1;
    int code = Send(command) ? Reply() : 0;
    int data = -1;
    // The server may connect before its 150 is read; the listen queue holds that connection until
    // the accept.
    if ((code == 150 || code == 125) && WaitFor(l, POLLIN, data_wait_ms) == 1) data = accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
    close(l);
    if (data < 0) Trace(1, "FTP %s: no data connection (%d)", command.c_str(), code);
    return data;
}

// Closes data and judges the transfer. A wrong size fails it here even if the server reports
// success; expected 0 turns that check off, and a transfer of no bytes is left to the server's
// reply.
bool FtpClient::Finish(int data, long received, long expected) {
    close(data);
    if (expected > 0 && received > 0 && received != expected) {
        Trace(1, "Aborting trasfer..: %ld bytes of %ld", received, expected);
        Command("ABOR ");
        Reply();  // the transfer's own reply, when it still comes
        return false;
    }
    int code = Reply();
    return code == 226 || code == 250;
}

// Writes to a .part file beside the target and renames it at the end, so local keeps its old
// content until the new file is complete.
bool FtpClient::GetFile(const std::string& remote, const std::string& local, long expected) {
    if (remote.empty() || local.empty()) return false;
    failure_ = Failure::write;
    std::string part = local + ".part";
    int out = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return false;
    int data = OpenData((slave_mode ? "XRTR " : "RETR ") + remote);
    long received = 0;
    bool written = true;
    bool ok = data >= 0 && Drain(data, data_wait_ms, received, [&](const char* b, size_t n) {
                  // The result is kept in written as well, so that a local write error can be told
                  // from a network failure afterwards.
                  return written = ::write(out, b, n) == static_cast<ssize_t>(n);
              });
    // close stands first so that it runs even after a failed write; it can also report a write
    // error that came late.
    written = ::close(out) == 0 && written;
    // Finish comes before the test of ok so that an opened data connection is closed and its reply
    // consumed even when Drain failed.
    ok = data >= 0 && Finish(data, received, expected) && ok && written;
    if (ok && rename(part.c_str(), local.c_str()) == 0) {
        failure_ = Failure::none;
        return true;
    }
    // A local write error comes first, then a transfer that never opened; what remains, a broken
    // transfer included, is reported as size.
    failure_ = !written ? Failure::write : data < 0 ? Failure::refused : Failure::size;
    unlink(part.c_str());
    return false;
}

bool FtpClient::GetFileIntoMemory(const std::string& remote, std::string& content, long limit) {
    content.clear();
    int data = OpenData("RETR " + remote);
    if (data < 0) return false;
    long received = 0;
    bool ok = Drain(data, data_wait_ms, received, [&](const char* b, size_t n) {
        // Checked before the append, so content never grows past limit.
        if (static_cast<long>(content.size() + n) > limit) return false;
        content.append(b, n);
        return true;
    });
    return Finish(data, received, 0) && ok;
}

long FtpClient::GetForwardFile(const std::string& remote, long expected, int target) {
    int data = OpenData("RETR " + remote);
    if (data < 0) return -1;
    long received = 0;
    bool ok = Drain(data, data_wait_ms, received,
                    [&](const char* b, size_t n) { return SendAll(target, b, n, data_wait_ms); });
    // Bytes already relayed to target cannot be taken back; -1 only tells the caller that they are
    // not the whole file.
    return Finish(data, received, expected) && ok ? received : -1;
}

bool FtpClient::PutFile(const std::string& local, const std::string& remote) {
    int in = ::open(local.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    int data = OpenData("STOR " + remote);
    bool ok = data >= 0;
    char block[8192];
    ssize_t n;
    while (ok && (n = ::read(in, block, sizeof block)) > 0) ok = SendAll(data, block, static_cast<size_t>(n), data_wait_ms);
    ::close(in);
    if (data < 0) return false;
    // Ending the sending side tells the server that the file is complete; only then does it send
    // the closing reply that Finish waits for.
    shutdown(data, SHUT_WR);
    return Finish(data, 0, 0) && ok;
}

bool FtpClient::List(const std::string& dir, std::vector<std::string>& names) {
    names.clear();
    int data = OpenData(dir.empty() ? "NLST" : "NLST " + dir);
    if (data < 0) return false;
    std::string text;
    long received = 0;
    bool ok = Drain(data, data_wait_ms, received, [&](const char* b, size_t n) {
        text.append(b, n);
        // Stops a listing that reaches a million bytes; the names received until then are still
        // split below, but the result is false.
        return text.size() < 1000000;
    });
    ok = Finish(data, received, 0) && ok;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        // A last name without a line end runs to the end of the text, and at then passes the end
        // and stops the loop.
        if (nl == std::string::npos) nl = text.size();
        std::string name = text.substr(at, nl - at);
        if (!name.empty() && name.back() == '\r') name.pop_back();
        if (!name.empty()) names.push_back(name);
        at = nl + 1;
    }
    return ok;
}
