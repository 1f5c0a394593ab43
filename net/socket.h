// A thin TCP wrapper with a time-out on every wait, line reading for the text
// protocols and transfer loops between a socket and a file, memory or another
// socket. The object owns its descriptor; the copy forms share it.
#pragma once
#include <netinet/in.h>

class Socket {
public:
    Socket() = default;
    explicit Socket(Socket* other) : fd_(other ? other->fd_ : -1) {}
    explicit Socket(int descriptor) : fd_(descriptor) {}
    ~Socket() { Close(); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int operator=(Socket* other) { return fd_ = other ? other->fd_ : -1; }
    int operator=(int descriptor) { return fd_ = descriptor; }

    bool Create();
    void Close();
    int Descriptor() const { return fd_; }
    bool ConnectFailed() const { return connect_failed_ != 0; }
    static int WsaError();
    bool Shutdown(int how);
    void SetOption(int level, int option, char* value);
    void GetOption(int level, int option, char* value);
    // Every caller passes false: the descriptor becomes non-blocking.
    bool Blocking(bool on);

    int Read(char* buffer, int size, int seconds);
    int ReadLn(char* buffer, int size);
    int BlockedRead(char* buffer, int size);
    int Peek(char* buffer, int size);
    int NonBlockedRead(char* buffer, int size, bool* more, bool* error, bool* wouldBlock);
    int ToFile(const char* path, int seconds);
    int ToMemory(const char* name, char* destination, long size, int seconds);

    // Sends the whole block unless the peer stops taking data for the wait's
    // length; the bytes sent.
    int Write(const char* data, int length);
    int BlockedWrite(const char* data, int length) { return Write(data, length); }
    int WriteLn(char* text, int size);
    int operator<<(const char* path);
    int operator>>(Socket* destination);

    bool Connect(sockaddr_in* address);
    bool ConnectX(sockaddr_in* address);
    bool Connect(unsigned long address, unsigned short port);
    bool Connect(const char* host, unsigned short port);
    bool Bind(unsigned short port, unsigned long address);
    bool Listen(unsigned short port, short backlog);
    int Accept();
    int Accept(sockaddr_in& peer);
    int SelectAccept();
    bool SockName(sockaddr_in& address);

    sockaddr_in data_address{};

    // Waits of the loops, in seconds (tests shorten them).
    static int write_wait;
    static int pipe_wait;

private:
    // 1 ready, 0 time-out, -1 error.
    int WaitReadable(int seconds) const;
    int WaitWritable(int seconds) const;

    int fd_ = -1;
    unsigned char connect_failed_ = 0;
};
