// One request straight into the web application's dispatch, as the request
// layer hands it on after its session check: the query pairs, the
// session's level and the method.
#pragma once
#include <arpa/inet.h>

#include <cstring>
#include <string>

#include "core/assoc_array.h"
#include "web/network_data_manager.h"

namespace webtest {

struct NdmReply {
    std::string body, type;
};

inline NdmReply NdmRequest(const std::string& path, const std::string& query, const char* level = "2",
                           const char* method = "GET", const char* session = nullptr) {
    AssocArray q;
    q.addPair(String("SESSION_ID"), String(session ? session : "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"));
    q.addPair(String("ACCESS_LEVEL"), String(level));
    q.addPair(String("METHOD"), String(method));
    for (std::string rest = query; !rest.empty();) {
        size_t amp = rest.find('&');
        std::string pair = rest.substr(0, amp);
        size_t eq = pair.find('=');
        q.addPair(String(pair.substr(0, eq).c_str()),
                  String(eq == std::string::npos ? "" : pair.substr(eq + 1).c_str()));
        rest = amp == std::string::npos ? "" : rest.substr(amp + 1);
    }
    REQ_INPUTS in{};
    in.clientAddress.s_addr = htonl(INADDR_LOOPBACK);
    REQ_OUTPUTS out{};
    gNDM.serveURLRequest(in, out, q, path.c_str());
    NdmReply r;
    if (out.body) r.body.assign(out.body, out.length > 0 ? static_cast<size_t>(out.length) : strlen(out.body));
    r.type = out.contentType;
    if (!out.bodyIsStatic) delete[] out.body;
    return r;
}

}  // namespace webtest
