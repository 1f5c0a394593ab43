// The request layer: turns one parsed request into a filled reply record.
#pragma once
#include "web/http_records.h"

// GET and HEAD reach GetURI, POST reaches PostURI.
void GetURI(REQ_INPUTS* in, REQ_OUTPUTS* out);
void PostURI(REQ_INPUTS* in, REQ_OUTPUTS* out);

// The body becomes a small HTML page around the formatted text (cut to fit
// 1024 bytes), type text/html, Last-Modified now; the status is not touched.
// 0 when the body could not be allocated.
int BuildErrorPage(REQ_OUTPUTS* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Prints a server diagnostic on the console.
void WebServerError(bool fatal, const char* text);

// Until the application's dispatch is in place, the page maker behind
// GetURI and PostURI can be chosen (tests and benchmarks bring their own);
// null restores the built-in one, which answers with the parsed request.
using PageMaker = void (*)(REQ_INPUTS* in, REQ_OUTPUTS* out, bool post);
void SetPageMaker(PageMaker maker);
