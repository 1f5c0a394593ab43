#include "web/query_parser.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/assoc_array.h"
#include "web/http_text.h"

char Parser::convertHex(const char* two) {
    auto digit = [](char ch) {
        unsigned char c = static_cast<unsigned char>(ch);
        return c > 0x40 ? (c & 0x4F) - 0x37 : c - 0x30;
    };
    return static_cast<char>((digit(two[0]) * 16 + digit(two[1])) & 0xFF);
}

char* Parser::parseHex(char* text) {
    static char empty[1] = "";
    if (!text || !*text) return empty;
    char* to = text;
    for (char* p = text; *p; ++p) {
        if (*p == '+') {
            *to++ = ' ';
        } else if (*p == '%') {
            // A NUL would cut the value short unseen, and a malformed escape
            // would become other text: both become DEL, which every store
            // check refuses, so the value is refused as a whole.
            bool hex = isxdigit(static_cast<unsigned char>(p[1])) && isxdigit(static_cast<unsigned char>(p[2]));
            char c = hex ? convertHex(p + 1) : kRefusedByte;
            *to++ = c == 0 ? kRefusedByte : c;
            if (hex) p += 2;
        } else {
            *to++ = *p;
        }
    }
    *to = 0;
    return text;
}

void Parser::parseQueryString(AssocArray& list, REQ_INPUTS* in) {
    if (!in->query) return;
    char* p = in->query;
    for (;;) {
        char* eq = strchr(p, '=');
        if (!eq) break;
        *eq = 0;
        char* value = eq + 1;
        char* amp = strchr(value, '&');
        if (amp) *amp = 0;
        String key(parseHex(p));
        list.put(key, String(parseHex(value)));
        if (!amp) break;
        p = amp + 1;
    }
    delete[] in->query;
    in->query = nullptr;
}

namespace {
// An upload may never replace program code, configuration or a file list,
// nor reach outside the upload folder.
bool safeUploadName(const std::string& name) {
    if (name.empty() || name[0] == '.' || name.find('\\') != std::string::npos || name.find("..") != std::string::npos)
        return false;
    return !endsWith(name, ".so") && !endsWith(name, ".ini") && !endsWith(name, ".txt");
}
}  // namespace

int Parser::UploadOtherFiles(const char* path, REQ_INPUTS* in) {
    printf("Before %s\n", path ? path : "(null)");
    if (!path || strlen(path) <= 1 || !in->body) return 0;
    const char* slash = strrchr(path, '/');
    std::string name = slash ? slash + 1 : path;
    printf("After %s\n", name.c_str());
    if (name.find("grex_") == std::string::npos || !safeUploadName(name)) return 0;
    mkdir(kUploadFolder, 0755);
    std::string final = std::string(kUploadFolder) + "/" + name;
    std::string temp = final + ".part";
    // Written aside and renamed, so a failed write keeps the earlier upload.
    FILE* f = fopen(temp.c_str(), "wbe");
    if (!f) return 0;
    size_t n = in->contentLength > 0 ? static_cast<size_t>(in->contentLength) : 0;
    bool ok = fwrite(in->body, 1, n, f) == n;
    ok = (fclose(f) == 0) && ok;
    if (!ok || rename(temp.c_str(), final.c_str()) != 0) {
        unlink(temp.c_str());
        return 0;
    }
    return 1;
}
