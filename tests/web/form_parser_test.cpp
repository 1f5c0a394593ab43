// The form and query parsers on their own records.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "core/assoc_array.h"
#include "tests/support/work_folder.h"
#include "web/form_parser.h"
#include "web/http_text.h"
#include "web/query_parser.h"

namespace {
// Copies by size, so NUL bytes inside the text survive. The array comes from new[] because Request
// releases it with delete[].
char* copyOf(const std::string& s) {
    char* p = new char[s.size() + 1];
    memcpy(p, s.data(), s.size());
    p[s.size()] = 0;
    return p;
}

// Owns the query and body arrays that a parser is handed. Parsers may free them and put null or a
// new array in their place, so the destructor releases whatever is there at the end. Do not copy a
// Request: both copies would delete the same arrays.
struct Request {
    REQ_INPUTS in{};
    std::string type;
    Request(const char* query, const std::string& body, const std::string& contentType = "") : type(contentType) {
        if (query) in.query = copyOf(query);
        if (!body.empty()) {
            // Exactly the body's size with no terminator, so a parser must go by contentLength and
            // any read past the end leaves the allocation.
            in.body = new char[body.size()];
            memcpy(in.body, body.data(), body.size());
            in.contentLength = static_cast<int>(body.size());
        }
        // Points into this object's own string, so it is not deleted.
        in.contentType = type.empty() ? nullptr : &type[0];
    }
    ~Request() {
        delete[] in.query;
        delete[] in.body;
    }
    std::string query() const { return in.query ? in.query : "(null)"; }
};

// One form field with its opening boundary line. The caller has to add the closing "--B--" after
// the last field.
std::string field(const std::string& name, const std::string& value) {
    return "--B\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}
}  // namespace

// A malformed escape replaces only the '%' and keeps the characters after it: "%zz" becomes DEL
// followed by "zz". Text without a '=' produces no pair, which is why the final "z" of "k&j=v&z"
// disappears.
TEST(QueryParser, DecodesPairsAndEscapes) {
    struct Case {
        const char* query;
        const char* pairs;
    } cases[] = {
        {"a=1&b=2", "a=1;b=2;"},
        {"x=x+y%21", "x=x y!;"},
        {"a=1&a=2", "a=2;"},        // a later pair replaces an earlier one
        {"k&j=v&z", "k&j=v;"},      // a key runs to its '=', '&' included
        // A NUL and every malformed escape become DEL, which the store refuses.
        {"p=%4", "p=\x7f" "4;"},
        {"p=%", "p=\x7f;"},
        {"h=%zz", "h=\x7fzz;"},
        {"h=%G1&i=%1G", "h=\x7fG1;i=\x7f" "1G;"},
        {"n=e5%00nul", "n=e5\x7fnul;"},
        {"c=%01%1f%7F%09", "c=\x01\x1f\x7f\t;"},
        {"=e&n=", "=e;n=;"},
        {"none", ""},
    };
    for (const Case& c : cases) {
        Request r(c.query, "");
        AssocArray list;
        Parser::parseQueryString(list, &r.in);
        std::string got;
        for (PairNode* p = list.first; p; p = p->next) got += std::string(p->key.c_str()) + "=" + p->value.c_str() + ";";
        EXPECT_EQ(got, c.pairs) << c.query;
        // Parsing consumes the query, so a test that also wants its text must read it first.
        EXPECT_EQ(r.in.query, nullptr);
    }
    EXPECT_EQ(Parser::convertHex("4a"), 'J');
    EXPECT_STREQ(Parser::parseHex(nullptr), "");
}

TEST(QueryParser, BuildNewQueryStringMakesRoomForMorePairs) {
    struct Case {
        const char* query;
        bool more;
        const char* expect;
        // How far the size must grow when a missing '=' is added.
        unsigned long grown;
    } cases[] = {
        {"a=1", true, "a=1&", 0}, {"a", true, "a=&", 1}, {"a=1&", true, "a=1&", 0},
        {"a=1&b", false, "a=1&b=", 1}, {"", true, "=&", 1},
    };
    for (const Case& c : cases) {
        // Room for the text, one '&' and the terminator. For "a" that is 3, but "a=&" needs 4
        // bytes, so the call raises size by 1.
        unsigned long size = strlen(c.query) + 2;
        char* s = BuildNewQueryString(c.query, &size, c.more);
        EXPECT_STREQ(s, c.expect) << c.query;
        EXPECT_EQ(size, strlen(c.query) + 2 + c.grown);
        // The returned array belongs to the caller.
        delete[] s;
    }
}

// Only the query side is completed before joining: "a" becomes "a=&", while a body of "c" is
// appended as it stands. An empty body succeeds and leaves the query alone.
TEST(FormParser, UrlEncodedBodyMerges) {
    struct Case {
        const char* query;
        const char* body;
        const char* expect;
    } cases[] = {
        {"a=1&b=2", "c=3", "a=1&b=2&c=3"}, {"a", "c=3", "a=&c=3"}, {nullptr, "c=3", "c=3"},
        {nullptr, "", ""},                 {"a=1", "", "a=1"},     {"a=1&", "c", "a=1&c"},
    };
    for (const Case& c : cases) {
        Request r(c.query, c.body);
        EXPECT_EQ(GetURLEncodedPostInfo(&r.in), 0);
        EXPECT_EQ(r.query(), c.expect);
        EXPECT_EQ(r.in.body, nullptr);
        EXPECT_EQ(r.in.contentLength, 0);
    }
}

// Field values grow up to threefold when they join the query URL-encoded:
// the query must be sized by the encoded text, not by the body.
TEST(FormParser, EncodedFieldsFitTheQuery) {
    // 600 ampersands encode to 1800 characters, while the whole body is only about 700 bytes.
    std::string amps(600, '&');
    std::string content = field("v", amps) + field("w", "a=b") + "--B--\r\n";
    Request r("q=1", content, "multipart/form-data; boundary=B");
    ASSERT_EQ(GetMultiPartPostInfo(&r.in), 0);
    std::string encoded;
    for (int i = 0; i < 600; ++i) encoded += "%26";
    EXPECT_EQ(r.query(), "q=1&v=" + encoded + "&w=a%3Db");
    EXPECT_EQ(r.in.body, nullptr);
    AssocArray list;
    // Decoding the merged query must give back the original values, so '&' and '=' inside a value
    // do not split it.
    Parser::parseQueryString(list, &r.in);
    EXPECT_STREQ(list.get("v").c_str(), amps.c_str());
    EXPECT_STREQ(list.get("w").c_str(), "a=b");
}

TEST(FormParser, MultipartFileKeepsEveryByte) {
    // The explicit length is needed because the data holds NUL bytes; the twelfth byte is the
    // literal's own terminator. The "\r\n--C" and the trailing "\r\n-" start like a boundary but
    // are not one.
    std::string data("\0\r\n--C\0x\r\n-", 12);
    std::string content = field("n", "1") + "--B\r\nContent-Disposition: form-data; name=\"up\"; filename=\"a/b.c\"\r\n" +
                          "Content-Type: application/octet-stream\r\n\r\n" + data + "\r\n--B--";
    Request r(nullptr, content, "multipart/form-data; boundary=B");
    ASSERT_EQ(GetMultiPartPostInfo(&r.in), 0);
    // A file adds its name to the query under the field's name, with '/' and '.' encoded as well.
    EXPECT_EQ(r.query(), "n=1&up=a%2Fb%2Ec");
    // Body and length now describe the file alone, no longer the whole form.
    ASSERT_EQ(r.in.contentLength, 12);
    EXPECT_EQ(std::string(r.in.body, 12), data);
}

TEST(FormParser, MultipartRefusals) {
    // A complete file part; sent twice it gives the separate code -3, whereas forms that cannot be
    // interpreted give -1. The parameter name "boundary" is matched by case, so "Boundary=B" is
    // refused too.
    const std::string file = "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\"\r\n\r\nd\r\n";
    struct Case {
        std::string type, content;
        short rc;
    } cases[] = {
        {"multipart/form-data; boundary=B", file + file + "--B--", -3},
        {"multipart/form-data; boundary=B", "x" + field("a", "1") + "--B--", -1},
        {"multipart/form-data; boundary=B", field("a", "1"), -1},
        {"multipart/form-data; Boundary=B", field("a", "1") + "--B--", -1},
        {"multipart/form-data; boundary=B", "--B\r\nContent-Disposition: form-data; name=\"a", -1},
        {"multipart/form-data; boundary=B", "", -1},
        {"multipart/mixed; boundary=B", field("a", "1") + "--B--", -1},
    };
    for (const Case& c : cases) {
        Request r("q=1", c.content, c.type);
        EXPECT_EQ(GetMultiPartPostInfo(&r.in), c.rc) << c.content;
    }
}

TEST(FormParser, ABoundaryCutByTheEndOfTheBodyIsNoBoundary) {
    // The body ends inside its closing boundary, each body in an allocation
    // of its own size: a search that compared past the end would read
    // beyond it (the address-sanitizer copy of these tests sees that).
    const std::string full = field("a", "1") + "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\"\r\n\r\n" +
                             "data\r\n--B--";
    for (size_t cut = 1; cut <= 4; ++cut) {
        // Drops the final "--" and then 1 to 4 more bytes, so the body ends in "\r\n--", "\r\n-",
        // "\r\n" and "\r" in turn.
        Request r("q=1", full.substr(0, full.size() - 2 - cut), "multipart/form-data; boundary=B");
        EXPECT_EQ(GetMultiPartPostInfo(&r.in), -1) << cut;
    }
    // The uncut body is accepted, which shows that the cut alone caused the refusals above.
    Request whole("q=1", full, "multipart/form-data; boundary=B");
    EXPECT_EQ(GetMultiPartPostInfo(&whole.in), 0);
}

class UploadTest : public testsupport::WorkFolderTest {};

// The part after the last '/' decides: it must begin with "grex_", so "/x/grex_data.csv" is stored
// without its folder. The .so, .ini and .txt names, a backslash and a null path are refused.
TEST_F(UploadTest, StoresOnlySafeGrexNames) {
    struct Case {
        const char* path;
        int stored;
    } cases[] = {
        {"/x/grex_data.csv", 1}, {"/grex_a", 1},     {"/data.csv", 0},      {"/grex_plugin.so", 0},
        {"/grex_acf.ini", 0},    {"/grex_list.txt", 0}, {"/..grex_x", 0},   {"/a\\grex_b", 0},
        {"/", 0},                {nullptr, 0},
    };
    for (const Case& c : cases) {
        Request r(nullptr, "bytes");
        EXPECT_EQ(Parser::UploadOtherFiles(c.path, &r.in), c.stored) << (c.path ? c.path : "null");
    }
    EXPECT_EQ(file("upload/grex_data.csv"), "bytes");
    EXPECT_EQ(file("upload/grex_a"), "bytes");
    struct stat st;
    // A refusal must leave no file behind, not just return 0.
    EXPECT_NE(stat("upload/grex_plugin.so", &st), 0);
    // No body: nothing is stored, an earlier upload stays.
    Request empty(nullptr, "");
    EXPECT_EQ(Parser::UploadOtherFiles("/grex_a", &empty.in), 0);
    EXPECT_EQ(file("upload/grex_a"), "bytes");
}
