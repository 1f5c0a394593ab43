// Fuzz target: the multipart and URL-encoded form parsers and the query
// split. The first byte picks the content type and whether a URL query is
// there.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/assoc_array.h"
#include "web/form_parser.h"
#include "web/query_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint8_t mode = data[0];
    std::string type = (mode & 1) ? "multipart/form-data; boundary=B" : "application/x-www-form-urlencoded";
    REQ_INPUTS in{};
    if (mode & 2) {
        in.query = new char[8];
        strcpy(in.query, (mode & 4) ? "q=1&z" : "q=%4&r");
    }
    in.contentLength = static_cast<int>(size - 1);
    if (in.contentLength > 0) {
        in.body = new char[in.contentLength];
        memcpy(in.body, data + 1, static_cast<size_t>(in.contentLength));
    }
    in.contentType = &type[0];
    short rc = (mode & 1) ? GetMultiPartPostInfo(&in) : GetURLEncodedPostInfo(&in);
    if (rc == 0) {
        AssocArray list;
        Parser::parseQueryString(list, &in);
    }
    delete[] in.query;
    delete[] in.body;
    return 0;
}
