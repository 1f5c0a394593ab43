// The serial port the modem hangs on: raw 8-bit mode at one of the modem's
// speeds, reads that wait a bounded time, plain writes.
#pragma once
#include "core/critsec.h"

class CommPort {
public:
    CommPort() = default;
    CommPort(const CommPort&) = delete;
    CommPort& operator=(const CommPort&) = delete;

    bool Open(const char* path, int baud);
    void Close();
    // Waits up to the time for input, then reads what is there (at most
    // size bytes, not terminated): 1 when a byte was read, 0 otherwise.
    int ReadStr(char* buffer, int size, long seconds, long microseconds);
    int ReadChar(char* c);
    bool WriteStr(const char* data, int length);
    bool WriteChar(char c);
    static int BaudRate(int baud);
    int ClearBuff();

    // Waits on the program's clock for the descriptor: 1 readable, 0 not
    // within the time, -1 an error or a hung-up line.
    int WaitReadable(long microseconds) const;

    int Descriptor() const { return fd_; }
    bool IsOpen() const { return fd_ > 0; }

    CritSec lock;  // the owner's; no operation here takes it

private:
    int fd_ = -1;
    int speed_ = 0;
    char scratch_[64] = {};
};

// Pulses the modem's reset line; the last close's result or the negative
// result of an open that failed.
int reset_modem_line();
