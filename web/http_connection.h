// One accepted connection and the steps that read its request and send its
// reply. Internal to the server; the request layer sees only the records.
#pragma once
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "core/connection_limit.h"
#include "web/http_records.h"

constexpr int kHttpReceiveBuffer = 1024;
constexpr int kHttpRequestSeconds = 60;
// The request line and headers come in one or two segments from any real
// client: a head still incomplete after this is a client holding a place.
constexpr int kHttpHeadSeconds = 10;
// The header lines of one request as received, line ends included, and the
// records that hold them.
constexpr size_t kHttpHeaderBytes = 4096;
constexpr size_t kHttpHeaderLineCost = 32;

// One line of the request as received; the request line heads the list of
// all header lines.
struct REQUEST_LINE {
    REQUEST_LINE* next;
    char* text;
    char data[1];
};

struct HttpConnection {
    sockaddr_in clientAddress;
    int socket;
    time_t startTime;
    time_t lastSendTime;
    char receiveBuffer[kHttpReceiveBuffer];
    char* fill;
    int bytesSentInParts;  // negative after a failed part
    bool head;
    bool http1;
    int port;
    // Acceptance on the monotonic clock: the request limits run from here.
    uint64_t startMs;
    // The whole head is in: the longer limit of the whole request holds.
    bool headDone;
    // Bytes the lines read so far took from the socket, line ends included.
    size_t lineBytes;
    REQUEST_LINE* lines;
    REQUEST_LINE* lastLine;
    // The reply broke off after parts went out: close without sending more.
    bool abandoned;
    // The connection's place under the server's connection caps.
    ConnectionSlot slot;

    // `more`: further bytes follow at once, so they may share a segment.
    bool SendBytes(const char* data, int length, bool more = false);
};

// A connection record for an accepted non-blocking socket; null when memory
// is short.
HttpConnection* NewHttpConnection(int socket, const sockaddr_in& client, int port);
// Everything the connection thread does for one connection, up to the close
// and the freeing of the record; the thread itself only ends afterwards.
void ServeConnection(HttpConnection* c);

// Reply sending (http_reply.cpp).
void SendReply(HttpConnection* c, REQ_OUTPUTS* out);
