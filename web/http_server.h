// The controller's HTTP/1.0 server: one listener thread per port, one thread
// per connection, one request per connection.
#pragma once
#include <cstdio>

#include "web/http_records.h"

// 1 when the listeners were started; 0 on a second call or when a listener
// thread could not be started.
int StartWebServer(int port);
void StopWebServer();
// Each stores the value when it is in range (8192..32768, 1..1023) and
// returns it, and neither changes what the server does: every thread gets
// the thread start's stack floor (256 KiB here, above the whole range), and
// the connection threads are bounded by the server's fixed caps (128 in all,
// 16 per address), not by the count.
int SetWebServerStackSize(int size);
int SetWebServerThreadCount(int count);
// Connection threads alive now.
int WebServerConnectionCount();
// Connections closed unserved because a connection cap was reached.
int WebServerRefusedConnections();

void WebServerListenThread(void* port);
void WebServerConnectionThread(void* connection);

// For a reply sent in parts while the request layer runs.
void SendHeader(REQ_OUTPUTS* out);
void PartialReply(REQ_OUTPUTS* out);
// Sends an open file of out->length bytes in parts of 1024; 0 when done, 1
// on a read error.
int SendFileInParts(REQ_INPUTS* in, REQ_OUTPUTS* out, FILE* file, char* path);
// As BuildErrorPage, for the server's own errors.
void SetErrorBody(REQ_OUTPUTS* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
