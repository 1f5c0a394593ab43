// The request layer's place until the application's dispatch is in: the
// request mutex and a page maker that answers with the parsed request, so
// that the server can be used and tested on its own.
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "core/assoc_array.h"
#include "platform/plat.h"
#include "web/query_parser.h"
#include "web/request_layer.h"

namespace {
pthread_mutex_t csHTTPReq = PTHREAD_MUTEX_INITIALIZER;
std::atomic<PageMaker> g_maker{nullptr};
time_t pageTime() {
    static const time_t t = plat::time();
    return t;
}

void echoRequest(REQ_INPUTS* in, REQ_OUTPUTS* out, bool post) {
    std::string text = post ? "METHOD=POST\n" : in->head ? "METHOD=HEAD\n" : "METHOD=GET\n";
    text += std::string("PATH=") + (in->path ? in->path : "") + "\n";
    if (in->params) text += std::string("PARAMS=") + in->params + "\n";
    if (in->query) text += std::string("QUERY=") + in->query + "\n";
    AssocArray pairs;
    Parser::parseQueryString(pairs, in);
    for (PairNode* p = pairs.first; p; p = p->next) text += std::string(p->key.c_str()) + "=" + p->value.c_str() + "\n";
    if (in->body) text += "BODY=" + std::to_string(in->contentLength) + "\n";
    out->body = new (std::nothrow) char[text.size() + 1];
    if (!out->body) return;
    memcpy(out->body, text.c_str(), text.size() + 1);
    out->length = static_cast<int>(text.size());
    strcpy(out->contentType, "text/plain");
    // A fixed page time, so that a client's cached copy stays good.
    out->lastModified = pageTime();
}

void serve(REQ_INPUTS* in, REQ_OUTPUTS* out, bool post) {
    pthread_mutex_lock(&csHTTPReq);
    PageMaker maker = g_maker.load();
    (maker ? maker : echoRequest)(in, out, post);
    pthread_mutex_unlock(&csHTTPReq);
}
}  // namespace

void SetPageMaker(PageMaker maker) { g_maker.store(maker); }
void GetURI(REQ_INPUTS* in, REQ_OUTPUTS* out) { serve(in, out, false); }
void PostURI(REQ_INPUTS* in, REQ_OUTPUTS* out) { serve(in, out, true); }
