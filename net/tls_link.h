// One TCP connection that can be switched to TLS in the middle of a text
// dialogue (STARTTLS). Every wait is bounded; an abort flag set from another
// thread ends the waits early.
#pragma once
#include <atomic>
#include <string>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

class TlsLink {
public:
    TlsLink() = default;
    ~TlsLink() { Close(); }
    TlsLink(const TlsLink&) = delete;
    TlsLink& operator=(const TlsLink&) = delete;

    // Connects to the IPv4 address (network order).
    bool Connect(unsigned long address, unsigned short port, const std::atomic<bool>* abort);
    // Starts TLS and checks the server's certificate against the CA file
    // (the system's store when empty) and the host, a name or a dotted address.
    bool StartTls(const std::string& host, const std::string& ca_file, std::string& error);
    bool Secure() const { return ssl_ != nullptr; }

    // The bytes sent, each piece waited for at most wait_ms.
    int Send(const char* data, int length, int wait_ms);
    // Up to size bytes once something arrived within wait_ms: the count, 0
    // at the end of the stream, -1 on an error or time-out.
    int Recv(char* buffer, int size, int wait_ms);
    // Ends a wait of another thread (the link-down call-back).
    void Shutdown();
    void Close();

private:
    int Wait(bool write, int wait_ms) const;  // 1 ready, 0 time-out, -1 error

    int fd_ = -1;
    SSL* ssl_ = nullptr;
    SSL_CTX* ctx_ = nullptr;
    const std::atomic<bool>* abort_ = nullptr;
};
