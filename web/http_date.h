// The dates of the protocol.
#pragma once
#include <ctime>

// Writes "Sun, 06 Nov 1994 08:49:37 GMT" (or "... Local Time"); out holds 40 bytes.
char* FormatHttpDate(time_t when, char* out, bool gmt);
// Seconds since 1970 (UTC) of an RFC 1123, RFC 850 or asctime date; 0 when it
// does not parse or lies in the future.
time_t ParseHttpDate(const char* text);
