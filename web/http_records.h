// One parsed request and its reply, passed from the connection thread through
// the request layer to the page generators. Page generators are separately
// built shared objects that take both records by reference, so the fields,
// their order and their widths are a binary interface and must not change.
#pragma once
#include <netinet/in.h>

#include <cstddef>
#include <ctime>

struct HttpConnection;

struct REQ_INPUTS {
    char* rawUri;           // as received, NUL-terminated
    char* path;             // escapes resolved
    char* params;           // decoded text after ';' up to '?', or null
    char* query;            // text after '?' with its escapes kept, or null
    char* from;             // From header (points into the header line), or null
    int contentLength;
    char* body;             // POSTed bytes, not NUL-terminated, or null
    char* contentType;      // Content-Type header, or null
    char* contentEncoding;  // Content-Encoding header, or null
    in_addr localAddress;   // network order; all ones when unknown
    bool head;
    in_addr clientAddress;  // network order
    int port;               // the listening port the request arrived on
};

struct REQ_OUTPUTS {
    time_t lastModified;
    int length;             // body bytes; 0 sends the body's text length
    char* body;             // array new; freed after sending unless static
    time_t expires;
    char contentType[64];
    char contentEncoding[64];
    char status[64];        // empty means "200 OK"
    char extraHeaders[256]; // whole header lines, each ended by CR LF
    bool bodyIsStatic;
    int partialLength;      // length of the part PartialReply sends; 0: text length
    HttpConnection* connection;
};

#if defined(__arm__) || defined(__i386__)
static_assert(sizeof(REQ_INPUTS) == 52, "REQ_INPUTS is shared with page generators");
static_assert(offsetof(REQ_INPUTS, contentLength) == 20 && offsetof(REQ_INPUTS, body) == 24 &&
                  offsetof(REQ_INPUTS, localAddress) == 36 && offsetof(REQ_INPUTS, head) == 40 &&
                  offsetof(REQ_INPUTS, clientAddress) == 44 && offsetof(REQ_INPUTS, port) == 48,
              "REQ_INPUTS layout");
static_assert(sizeof(REQ_OUTPUTS) == 476, "REQ_OUTPUTS is shared with page generators");
static_assert(offsetof(REQ_OUTPUTS, expires) == 12 && offsetof(REQ_OUTPUTS, contentType) == 16 &&
                  offsetof(REQ_OUTPUTS, contentEncoding) == 80 && offsetof(REQ_OUTPUTS, status) == 144 &&
                  offsetof(REQ_OUTPUTS, extraHeaders) == 208 && offsetof(REQ_OUTPUTS, bodyIsStatic) == 464 &&
                  offsetof(REQ_OUTPUTS, partialLength) == 468 && offsetof(REQ_OUTPUTS, connection) == 472,
              "REQ_OUTPUTS layout");
#endif
