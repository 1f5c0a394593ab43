// The error-page builder and the console report of server errors.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/plat.h"
#include "web/request_layer.h"

int BuildErrorPage(REQ_OUTPUTS* out, const char* format, ...) {
    static const char head[] = "<HTML>\n<BODY>\n";
    static const char tail[] = "\n</BODY>\n</HTML>\n";
    char page[1024];
    // Head and tail take 31 characters, which leaves 993 bytes for the text with its terminator.
    // Longer messages are cut, so the closing tags always fit.
    size_t room = sizeof page - (sizeof head - 1) - (sizeof tail - 1);
    char text[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, room, format, ap);
    va_end(ap);
    int n = snprintf(page, sizeof page, "%s%s%s", head, text, tail);
    // A static body was not allocated with new[], so it must not be deleted.
    if (!out->bodyIsStatic) delete[] out->body;
    out->bodyIsStatic = false;
    out->body = new (std::nothrow) char[n + 1];
    snprintf(out->contentType, sizeof out->contentType, "text/html");
    out->lastModified = plat::time();
    // The old body is already gone, so a failed allocation leaves an empty reply and returns 0.
    if (!out->body) {
        out->length = 0;
        return 0;
    }
    // Copies the terminator too, though length does not count it.
    memcpy(out->body, page, n + 1);
    out->length = n;
    return 1;
}

void WebServerError(bool fatal, const char* text) {
    printf("%s", text);
    if (fatal) printf("\nFATAL ERROR:  Server has shut down, you should type 'q' to quit the program\n");
    fflush(stdout);
}
