// Small text helpers of the web server, shared with the form parser and the
// request layer.
#pragma once
#include <netinet/in.h>

#include <string>

struct REQ_OUTPUTS;

// A new array of n+1 chars with the first n chars of text and a NUL; null
// when memory is short.
char* SetNewString(const char* text, unsigned long n);
// A new array of *size chars holding query ready for more pairs: "=" added
// when its last part has no value (then *size grows by one), "&" added when
// more is true. *size must leave room for the NUL and the '&'.
char* BuildNewQueryString(const char* query, unsigned long* size, bool more);
// Formats a server diagnostic and prints it through WebServerError.
void ReportHttpError(bool fatal, const sockaddr_in* client, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Text echoed into an HTML page with <>&"' written as entities.
std::string HtmlEscape(const char* text);

// Whether text ends with tail, letters compared without case: the endings of
// file names, which sticks and browsers write either way.
bool endsWith(const char* text, const char* tail);
inline bool endsWith(const std::string& text, const char* tail) { return endsWith(text.c_str(), tail); }
// The reply's status line ("200 OK"), cut to its room.
void setStatus(REQ_OUTPUTS* out, const char* status);
