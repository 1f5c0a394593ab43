// A page maker that answers with the parsed request, so that the server's
// tests see what reached the request layer.
#pragma once
#include <cstring>
#include <new>
#include <string>

#include "core/assoc_array.h"
#include "platform/plat.h"
#include "web/query_parser.h"
#include "web/request_layer.h"

namespace webtest {

inline void EchoRequest(REQ_INPUTS* in, REQ_OUTPUTS* out, bool post) {
    // A fixed page time, so that a client's cached copy stays good.
    static const time_t pageTime = plat::time();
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
    out->lastModified = pageTime;
}

}  // namespace webtest
