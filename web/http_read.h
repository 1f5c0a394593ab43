// Reading and splitting one request on a connection.
#pragma once
#include "web/http_connection.h"

// Results of the reading steps.
enum class ReadResult { ok, errorReply, noReply };

// One line ended by LF, CR or CR LF, appended to the connection's lines; a
// line holding a NUL gets the 400 reply.
ReadResult ReadRequestLine(HttpConnection* c, REQ_OUTPUTS* out, REQUEST_LINE** line);
// The rest of a POSTed body of in->contentLength bytes into in->body.
ReadResult ReadPostBody(HttpConnection* c, REQ_INPUTS* in, REQ_OUTPUTS* out);
// Reads and drops a body of that many bytes, holding none of it.
ReadResult SkipPostBody(HttpConnection* c, size_t length, REQ_OUTPUTS* out);
// Drops what the client has sent and not been read, at most about `most`
// bytes, without waiting: a reply is sent only once nothing is pending.
void DropPending(HttpConnection* c, int most);
// Splits the URI after the method into raw URI, path, parameters and query.
bool ParseRequestURI(HttpConnection* c, const char* uri, REQ_INPUTS* in, REQ_OUTPUTS* out);
// The version token ("HTTP/...") of a request line given after its method:
// the last blank-separated token when it follows the URI, else null.
const char* RequestVersion(const char* uri);
// The value of a header line of that name (case-insensitive), or null.
const char* HeaderValue(const char* line, const char* name);
// Frees the URI parts and the body of a request.
void FreeRequestParts(REQ_INPUTS* in);
// Turns a form parser's non-zero result into the 500 reply.
void ReportPostError(int code, const sockaddr_in* client, REQ_INPUTS* in, REQ_OUTPUTS* out);
