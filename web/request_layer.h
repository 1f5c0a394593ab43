// The request layer: turns one parsed request into a filled reply record.
#pragma once
#include <netinet/in.h>

#include <cstdint>

#include "core/String.h"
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

class ErrorHandler {
public:
    // 1001 plug-in missing, 1002 file missing, 1003 invalid session, other:
    // unexpected error; text is appended. 1 when the body was allocated.
    static int ErrorMessage(short code, String text, REQ_OUTPUTS& out);
};

// The link a request came in on: 1 direct modem, 2 dial-up, -1 Ethernet.
int ConnectionType(REQ_INPUTS* in);
// Keeps a dial-up link up while a browser uses its pages.
void ResetConnectionTimer(in_addr* local, const char* path);
// The client address of the request being served (network order). Only for
// code that runs inside GetURI or PostURI: the request lock makes "the request
// being served" one request; outside it the answer is a stale one's.
uint32_t CurrentRequestAddress();
// The level of the session the request layer checked for the request being
// served (1 highest), 0 when none was checked. The same holds.
int CurrentRequestLevel();

// The most body bytes a POST may send: a page open to all (the login form),
// a form of a checked session (a settings section, a UCF upload), a file
// upload.
constexpr long kPostOpenBody = 2048;
constexpr long kPostFormBody = 16384;
constexpr long kPostUploadBody = 1024L * 1024;
// How many body bytes the POST of this request line may send: 0 when its
// page needs a session the query does not name (the body is then not read
// and the page refuses the request as it would without one).
long PostBodyAllowance(REQ_INPUTS* in);

// The login page: the only page served without a session.
constexpr const char* kLoginPage = "htm_login.htm";

// Tests and the benchmark may put a page maker of their own in place of the
// whole layer (still under the request mutex); null restores the layer.
using PageMaker = void (*)(REQ_INPUTS* in, REQ_OUTPUTS* out, bool post);
void SetPageMaker(PageMaker maker);
