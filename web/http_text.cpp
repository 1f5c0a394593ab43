/*
 * Prepares the strings used in queries, replies and diagnostics. The functions share no state and
 * work on their arguments alone. The two that return char arrays hand over new[] memory, which the
 * caller must delete[], or null when none is left. ReportHttpError formats into fixed buffers on
 * its stack, cuts what does not fit, and passes the result to WebServerError.
 */
#include "web/http_text.h"

#include <arpa/inet.h>
#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "web/http_records.h"
#include "web/request_layer.h"

char* SetNewString(const char* text, unsigned long n) {
    char* s = new (std::nothrow) char[n + 1];
    if (!s) return nullptr;
    memcpy(s, text, n);
    s[n] = 0;
    return s;
}

char* BuildNewQueryString(const char* query, unsigned long* size, bool more) {
    size_t len = strlen(query);
    const char* amp = strrchr(query, '&');
    const char* last = amp ? amp + 1 : query;
    // A trailing '&' counts as complete, so no "=" follows it. For "a=1&b" with *size 7, the last
    // part "b" has no '=': *size becomes 8, and with more set the result "a=1&b=&" and its NUL
    // fill the array exactly.
    bool hasValue = strchr(last, '=') != nullptr || (amp && len > 0 && query[len - 1] == '&');
    if (!hasValue) ++*size;
    char* s = new (std::nothrow) char[*size]();
    if (!s) return nullptr;
    memcpy(s, query, len < *size ? len : *size - 1);
    size_t at = strlen(s);
    if (!hasValue && at + 1 < *size) s[at++] = '=';
    if (more && (at == 0 || s[at - 1] != '&') && at + 1 < *size) s[at++] = '&';
    s[at] = 0;
    return s;
}

void ReportHttpError(bool fatal, const sockaddr_in* client, const char* format, ...) {
    char text[1024];
    int at = snprintf(text, sizeof text, "%s HTTP error", fatal ? "Fatal" : "Non-fatal");
    if (client) {
        char addr[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &client->sin_addr, addr, sizeof addr);
        at += snprintf(text + at, sizeof text - at, " while servicing request from %s:\n", addr);
    } else {
        at += snprintf(text + at, sizeof text - at, ":\n");
    }
    char message[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(message, sizeof message, format, ap);
    va_end(ap);
    // Re-flow at blanks into indented lines of at most 80 columns.
    const char* p = message;
    while (*p && at < static_cast<int>(sizeof text) - 1) {
        while (*p == ' ') ++p;
        if (!*p) break;
        // Three blanks of indent and 77 characters make 80 columns. A longer rest is cut at the
        // last blank within reach; a single word beyond that is split at 77, so p moves on in each
        // pass.
        size_t room = 77;
        size_t len = strlen(p);
        size_t take = len;
        if (len > room) {
            take = room;
            while (take > 0 && p[take] != ' ') --take;
            if (take == 0) take = room;
        }
        at += snprintf(text + at, sizeof text - at, "   %.*s\n", static_cast<int>(take), p);
        p += take;
    }
    // snprintf returns the length it wanted to write, so at can pass the end of text after a cut
    // line.
    if (at >= static_cast<int>(sizeof text)) at = sizeof text - 1;
    text[at] = 0;
    WebServerError(fatal, text);
}

std::string HtmlEscape(const char* text) {
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        switch (*p) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += *p;
        }
    }
    return out;
}

bool endsWith(const char* text, const char* tail) {
    size_t n = strlen(text), t = strlen(tail);
    // The length test must come first: a tail longer than text would put the pointer before its
    // start.
    return n >= t && strcasecmp(text + n - t, tail) == 0;
}

void setStatus(REQ_OUTPUTS* out, const char* status) {
    snprintf(out->status, sizeof out->status, "%s", status);
}
