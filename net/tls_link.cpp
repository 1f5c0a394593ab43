/*
 * Carries a text dialogue over one non-blocking socket, first in plain TCP and, after StartTls,
 * through OpenSSL on the same descriptor. Connect must come first; it stores the socket and the
 * abort flag that Wait polls. Send and Recv choose their path by whether ssl_ is set, so callers
 * use the same calls before and after the switch. Close returns the object to its unconnected
 * state.
 */
#include "net/tls_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {
// Waits come in short polls so an abort is seen soon.
constexpr int kPollMs = 100;
}

int TlsLink::Wait(bool write, int wait_ms) const {
    // Bytes OpenSSL has already decrypted no longer show on the socket, so poll could time out
    // while data is ready.
    if (ssl_ && !write && SSL_pending(ssl_) > 0) return 1;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
        if (abort_ && abort_->load()) return -1;
        pollfd p{fd_, static_cast<short>(write ? POLLOUT : POLLIN), 0};
        int r = poll(&p, 1, kPollMs);
        if (r > 0) return (p.revents & (write ? POLLOUT : POLLIN | POLLHUP)) ? 1 : -1;
        if (r < 0 && errno != EINTR) return -1;
        // The deadline is checked after a poll, so a wait can overrun by up to one step: 250 ms on
        // a silent socket ends after about 300 ms.
        if (std::chrono::steady_clock::now() >= end) return 0;
    }
}

bool TlsLink::Connect(unsigned long address, unsigned short port, const std::atomic<bool>* abort) {
    // Drops an earlier connection first, so the object can be reused. After a failure the new
    // socket stays in fd_ until Close or the next Connect.
    Close();
    abort_ = abort;
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = static_cast<in_addr_t>(address);
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return true;
    if (errno != EINPROGRESS || Wait(true, 30000) != 1) return false;
    int error = 0;
    socklen_t length = sizeof error;
    return getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

bool TlsLink::StartTls(const std::string& host, const std::string& ca_file, std::string& error) {
    ctx_ = SSL_CTX_new(TLS_client_method());
    if (!ctx_) return error = "no TLS context", false;
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    // With peer verification on, a certificate that fails the chain or host check makes
    // SSL_connect itself fail.
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    bool loaded = ca_file.empty() ? SSL_CTX_set_default_verify_paths(ctx_) == 1
                                  : SSL_CTX_load_verify_locations(ctx_, ca_file.c_str(), nullptr) == 1;
    if (!loaded) return error = "cannot load the CA certificates", false;
    ssl_ = SSL_new(ctx_);
    if (!ssl_) return error = "no TLS session", false;
    SSL_set_fd(ssl_, fd_);
    in_addr dotted{};
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
    // A dotted address is matched against the certificate's IP entries; a name is matched as a
    // host name and also sent as SNI, which does not take addresses.
    if (inet_pton(AF_INET, host.c_str(), &dotted) == 1) {
        X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl_, host.c_str());
        X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
    }
    for (;;) {
        int r = SSL_connect(ssl_);
        if (r == 1) break;
        int e = SSL_get_error(ssl_, r);
        // The handshake may need either direction next, so the wait follows what OpenSSL asks for.
        // The 30 seconds apply to each wait, not to the whole handshake.
        if ((e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) && Wait(e == SSL_ERROR_WANT_WRITE, 30000) == 1)
            continue;
        long verify = SSL_get_verify_result(ssl_);
        error = verify != X509_V_OK ? X509_verify_cert_error_string(verify) : "TLS handshake failed";
        // Clearing ssl_ makes Secure() false again; the socket stays open, as SSL_set_fd does not
        // hand over its ownership.
        SSL_free(ssl_);
        ssl_ = nullptr;
        return false;
    }
    return true;
}

// A result below length means the sending stopped early: if 4 of 10 bytes went out before a
// time-out, it returns 4.
int TlsLink::Send(const char* data, int length, int wait_ms) {
    int sent = 0;
    while (sent < length) {
        if (abort_ && abort_->load()) break;
        if (ssl_) {
            // After a want-read or want-write, sent is unchanged, so the retry repeats the same
            // buffer and length, as SSL_write requires.
            int r = SSL_write(ssl_, data + sent, length - sent);
            if (r > 0) {
                sent += r;
                continue;
            }
            int e = SSL_get_error(ssl_, r);
            if ((e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) && Wait(e == SSL_ERROR_WANT_WRITE, wait_ms) == 1)
                continue;
            break;
        }
        if (Wait(true, wait_ms) != 1) break;
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // could end the process.
        ssize_t r = send(fd_, data + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL);
        if (r > 0)
            sent += static_cast<int>(r);
        else if (r < 0 && errno != EAGAIN && errno != EINTR)
            break;
    }
    return sent;
}

int TlsLink::Recv(char* buffer, int size, int wait_ms) {
    if (fd_ < 0) return -1;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        // One deadline covers all rounds: if 400 of 1000 ms went on an incomplete TLS record, the
        // next wait gets about 600.
        if (left < 0 || Wait(false, left) != 1) return -1;
        if (ssl_) {
            int r = SSL_read(ssl_, buffer, size);
            if (r > 0) return r;
            int e = SSL_get_error(ssl_, r);
            if (e == SSL_ERROR_ZERO_RETURN) return 0;
            if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) continue;
            return e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0 ? 0 : -1;
        }
        ssize_t r = recv(fd_, buffer, static_cast<size_t>(size), 0);
        if (r >= 0) return static_cast<int>(r);
        if (errno != EAGAIN && errno != EINTR) return -1;
    }
}

void TlsLink::Shutdown() {
    // The descriptor stays open here, so its number cannot be reused while another thread still
    // waits on it.
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
}

void TlsLink::Close() {
    if (ssl_) {
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    if (ctx_) {
        SSL_CTX_free(ctx_);
        ctx_ = nullptr;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}
